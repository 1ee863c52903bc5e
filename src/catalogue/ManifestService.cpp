#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "net/HttpHeader.h"
#include "net/HttpsClient.h"
#include "platform/BackgroundWork.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include "BinaryData.h"

#include <mutex>
#include <optional>
#include <utility>

namespace
{
constexpr int connectionTimeoutSeconds = 6;

/** A manifest file's bytes as they are on disk, through the strict reader. */
juce::var readManifestFile (const juce::File& file)
{
    return hubJson::parseFile (file);
}

/** A signature file's bytes as text, or empty when they are not UTF-8. */
juce::String signatureTextOf (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    if (!httpHeader::isValidUtf8 (data, bytes.getSize()))
        return {};
    return juce::String::fromUTF8 (data, (int)bytes.getSize());
}

/** Verified bytes through the strict reader as they arrived: a void var when they are not JSON. */
juce::var parseBytes (const juce::MemoryBlock& bytes)
{
    juce::var document;
    hubJson::parse (bytes.getData(), bytes.getSize(), document);
    return document;
}

juce::String utcText (juce::int64 unixSeconds)
{
    return juce::Time (unixSeconds * 1000).toISO8601 (true);
}

/** The bytes written to the target through a temporary file beside it: never seen half-written. */
bool writeBytesAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) &&
           temporary.overwriteTargetFileWithTemporary();
}

/** Two refreshes at once must not leave one's manifest beside the other's signature. */
std::mutex cacheWriteLock;

/** A manifest whose signature and age passed, read into its products. */
struct VerifiedManifest
{
    std::vector<Product> products;
    ManifestTrust::Check check;
};

/** The manifest's products when its signature and age pass and it lists any; otherwise nothing, with the reason a
    check refused it in `refusal` (empty when the document itself was unusable). */
std::optional<VerifiedManifest> verifyAndRead (const juce::MemoryBlock& bytes, const juce::String& signature,
                                               const ManifestTrust& trust, juce::String& refusal)
{
    const auto check = trust.check (bytes, signature);
    if (check.verdict != ManifestTrust::Verdict::accepted)
    {
        refusal = ManifestTrust::describe (check.verdict);
        return {};
    }

    auto products = ManifestService::parseManifestDocument (parseBytes (bytes));
    if (products.empty())
        return {};
    return VerifiedManifest{std::move (products), check};
}

/** The verified cache, or nothing (with a warning when it failed a check). */
std::optional<VerifiedManifest> loadVerifiedCache (const ManifestService::Locations& from, const ManifestTrust& trust)
{
    if (!from.cachedManifest.existsAsFile())
        return {};

    juce::MemoryBlock bytes;
    from.cachedManifest.loadFileAsData (bytes);
    const auto signatureFile = from.cachedSignature();
    const auto signature = signatureFile.existsAsFile() && signatureFile.getSize() <= ManifestService::maxSignatureBytes
                               ? signatureFile.loadFileAsString()
                               : juce::String();

    juce::String refusal;
    auto verified = verifyAndRead (bytes, signature, trust, refusal);
    if (refusal.isNotEmpty())
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] cached manifest refused: " + refusal);
    return verified;
}

/** A fetched manifest whose signature and age pass and that has products, taken into the cache. A refusal is logged
    and returns nothing with the reason in `refusal`. */
std::optional<VerifiedManifest> acceptRemoteManifest (const ManifestService::RemoteManifest& remote,
                                                      const ManifestService::Locations& to, const ManifestTrust& trust,
                                                      juce::String& refusal)
{
    auto verified = verifyAndRead (remote.manifest, remote.signature, trust, refusal);
    if (refusal.isNotEmpty())
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] remote manifest refused: " + refusal);
    if (!verified)
        return {};

    HubPaths::ensureDirectoriesExist();
    const std::lock_guard<std::mutex> guard (cacheWriteLock);
    const juce::MemoryBlock signatureBytes (remote.signature.toRawUTF8(), remote.signature.getNumBytesAsUTF8());
    if (writeBytesAtomically (to.cachedSignature(), signatureBytes) &&
        writeBytesAtomically (to.cachedManifest, remote.manifest))
        trust.rememberAccepted (verified->check.timestamp);
    return verified;
}

/** A verified manifest merged with the built-in one, saying where it came from and whether it is stale. */
ManifestService::Catalogue signedCatalogue (VerifiedManifest verified, const std::vector<Product>& builtIn)
{
    const auto& check = verified.check;
    ManifestService::Catalogue catalogue;
    catalogue.products = ManifestService::reconcileCachedAndBundled (std::move (verified.products), builtIn);
    catalogue.origin.source = ManifestService::Origin::Source::signedCache;
    catalogue.origin.keyId = check.keyId;
    catalogue.origin.timestamp = check.timestamp;
    catalogue.origin.expires = check.expires;
    catalogue.origin.stale = check.isExpiredAt (juce::Time::currentTimeMillis() / 1000);
    if (catalogue.origin.stale)
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] the catalogue expired on " + utcText (check.expires) +
                                  "; shown as stale");
    return catalogue;
}

/** The catalogue by precedence: a valid local override, then the signed manifest (the one a refresh has just
    verified, or else the verified cache), then the built-in manifest alone. */
ManifestService::Catalogue catalogueWithPrecedence (const ManifestService::Locations& from, const ManifestTrust& trust,
                                                    std::optional<VerifiedManifest> justVerified)
{
    ManifestService::Catalogue catalogue;
    if (from.localOverride.existsAsFile())
    {
        catalogue.products = ManifestService::parseManifestDocument (readManifestFile (from.localOverride));
        if (!catalogue.products.empty())
        {
            juce::Logger::writeToLog ("[HUB][MANIFEST] source=local-override products=" +
                                      juce::String ((int)catalogue.products.size()));
            catalogue.origin.source = ManifestService::Origin::Source::localOverride;
            return catalogue;
        }
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] invalid local override; falling through");
    }

    auto builtIn = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());

    if (auto verified = justVerified ? std::move (justVerified) : loadVerifiedCache (from, trust))
    {
        catalogue = signedCatalogue (std::move (*verified), builtIn);
        juce::Logger::writeToLog ("[HUB][MANIFEST] source=cached+bundled products=" +
                                  juce::String ((int)catalogue.products.size()));
        return catalogue;
    }

    juce::Logger::writeToLog ("[HUB][MANIFEST] source=bundled products=" + juce::String ((int)builtIn.size()));
    catalogue.products = std::move (builtIn);
    return catalogue;
}
} // namespace

//==============================================================================
ManifestService::Locations ManifestService::Locations::fromHubPaths()
{
    return {HubPaths::getCachedManifestFile(), HubPaths::getLocalManifestOverrideFile()};
}

juce::File ManifestService::Locations::cachedSignature() const
{
    return cachedManifest.getSiblingFile (cachedManifest.getFileName() + ".minisig");
}

ManifestService::ManifestService (HubSettings& settingsToUse, Locations locationsToUse, ManifestTrust trustToUse)
    : settings (settingsToUse)
    , locations (std::move (locationsToUse))
    , trust (std::move (trustToUse))
{
    if (settings.shouldClearManifestCacheOnStartup())
        clearCachedManifest();

    auto catalogue = loadCatalogueWithPrecedence (locations, trust);
    currentProducts = std::move (catalogue.products);
    origin = catalogue.origin;
}

ManifestService::~ManifestService()
{
    // The poster member goes first: completions still in flight find the service gone.
}

juce::String ManifestService::getBuiltInManifestText()
{
    return juce::String::fromUTF8 (BinaryData::FallbackManifest_json, BinaryData::FallbackManifest_jsonSize);
}

std::vector<Product> ManifestService::loadManifestWithPrecedence() const
{
    return loadManifestWithPrecedence (locations, trust);
}

std::vector<Product> ManifestService::loadManifestWithPrecedence (const Locations& from, const ManifestTrust& trusted)
{
    return loadCatalogueWithPrecedence (from, trusted).products;
}

ManifestService::Catalogue ManifestService::loadCatalogueWithPrecedence (const Locations& from,
                                                                         const ManifestTrust& trusted)
{
    return catalogueWithPrecedence (from, trusted, {});
}

std::vector<Product> ManifestService::reconcileCachedAndBundled (std::vector<Product> cached,
                                                                 const std::vector<Product>& builtIn)
{
    for (const auto& bundled : builtIn)
    {
        const auto key = bundled.id.toLowerCase();
        const auto found = std::find_if (cached.begin(), cached.end(),
                                         [&key] (const Product& p) { return p.id.toLowerCase() == key; });

        if (found == cached.end())
            cached.push_back (bundled);
        else if (compareProductVersions (found->version, bundled.version) < 0)
            *found = bundled;
    }
    return cached;
}

//==============================================================================
ManifestService::RemoteManifest ManifestService::fetchRemoteManifest (const juce::String& url)
{
    RemoteManifest remote;
    const auto trimmed = url.trim();
    if (trimmed.isEmpty() || !hubSecurity::isProductionHttpsUrl (trimmed))
        return remote;

    HttpsTransfer::ConnectionCache connections;
    HttpsClient::Request request;
    request.transfer.url = trimmed;
    request.transfer.connections = &connections;
    request.transfer.limits.connectSeconds = connectionTimeoutSeconds;
    request.maxBodyBytes = maxRemoteManifestBytes;

    auto response = HttpsClient::fetch (request);
    if (!response.isSuccess())
        return remote;
    remote.fetched = true;
    remote.manifest = std::move (response.body);

    // Right after the manifest and under the same rules; a missing one leaves the text empty.
    request.transfer.url = trimmed + ".minisig";
    request.maxBodyBytes = maxSignatureBytes;
    const auto signature = HttpsClient::fetch (request);
    if (signature.isSuccess())
        remote.signature = signatureTextOf (signature.body);
    return remote;
}

void ManifestService::refreshManifestAsync (RefreshCallback callback)
{
    const auto url = settings.getManifestUrl();
    const auto from = locations;
    const auto trusted = trust;

    // The launch result is not checked: with no thread there is no refresh, as with no network.
    backgroundWork::launch (
        "Manifest refresh",
        [self = this, owner = poster.handle(), url, from, trusted, callback = std::move (callback)]() mutable
        {
            const auto remote = fetchRemoteManifest (url);
            juce::String refusal;
            auto accepted = remote.fetched ? acceptRemoteManifest (remote, from, trusted, refusal) : std::nullopt;
            const bool fromServer = accepted.has_value();
            const auto hostRefused = refusal.isNotEmpty() ? juce::URL (url.trim()).getDomain() : juce::String();

            // What was just verified is used as it is, not read back from the cache and checked again.
            auto catalogue = catalogueWithPrecedence (from, trusted, std::move (accepted));

            // The completion runs whether or not the service still exists (the callback's owner guards itself); the
            // service is touched only while its poster, and so the service, is alive. The callback is called and
            // destroyed on the message thread.
            owner.postAnyway (
                [self, catalogue = std::move (catalogue), fromServer, hostRefused,
                 callback = std::move (callback)] (bool alive)
                {
                    if (alive)
                    {
                        self->currentProducts = catalogue.products;
                        self->origin = catalogue.origin;
                        self->online = fromServer;
                        if (hostRefused.isNotEmpty() && !self->refusalTold)
                            self->refusedHost = hostRefused;
                    }

                    if (callback)
                        callback ({catalogue.products, catalogue.origin, fromServer, hostRefused});
                });
        });
}

juce::String ManifestService::takeSignatureRefusalNotice()
{
    if (refusedHost.isEmpty())
        return {};
    refusalTold = true;
    return std::exchange (refusedHost, {});
}

void ManifestService::clearCachedManifest()
{
    locations.cachedManifest.deleteFile();
    locations.cachedSignature().deleteFile();
}

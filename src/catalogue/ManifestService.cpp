#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "net/HttpHeader.h"
#include "net/HttpsClient.h"
#include "platform/BackgroundWork.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include "BinaryData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace
{
constexpr int maxReleaseNotes = 8;
constexpr int maxReleaseNoteTitleLength = 80;
constexpr int maxReleaseNoteSummaryLength = 320;
constexpr int maxLicenseIdLength = 64;
constexpr int maxCreditLength = 240;
constexpr int connectionTimeoutSeconds = 6;

/** The names of the document's members, made once: an Identifier made from text looks the text up in JUCE's pool,
    under a lock, every time. */
struct ManifestKeys
{
    const juce::Identifier archiveRoot{"archiveRoot"};
    const juce::Identifier category{"category"};
    const juce::Identifier content{"content"};
    const juce::Identifier credit{"credit"};
    const juce::Identifier defaultPatch{"defaultPatch"};
    const juce::Identifier description{"description"};
    const juce::Identifier id{"id"};
    const juce::Identifier installType{"installType"};
    const juce::Identifier licenseFile{"licenseFile"};
    const juce::Identifier licenseId{"licenseId"};
    const juce::Identifier manifestVersion{"manifestVersion"};
    const juce::Identifier name{"name"};
    const juce::Identifier packId{"packId"};
    const juce::Identifier platforms{"platforms"};
    const juce::Identifier products{"products"};
    const juce::Identifier releaseDate{"releaseDate"};
    const juce::Identifier releaseNotes{"releaseNotes"};
    const juce::Identifier sha256{"sha256"};
    const juce::Identifier sizeBytes{"sizeBytes"};
    const juce::Identifier sourceUrl{"sourceUrl"};
    const juce::Identifier summary{"summary"};
    const juce::Identifier title{"title"};
    const juce::Identifier url{"url"};
    const juce::Identifier vendor{"vendor"};
    const juce::Identifier version{"version"};
};

const ManifestKeys& key()
{
    static const ManifestKeys keys;
    return keys;
}

juce::String readString (const juce::var& object, const juce::Identifier& key)
{
    return hubJson::textOf (object[key]);
}

juce::String readString (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return hubJson::textOf (object.getProperty (key));
}

// JUCE's integer conversions, except that a JSON number beyond the target range (1e30, say) reads as 0 rather than
// whatever an out-of-range float-to-integer cast happens to give. Every size and version check then refuses it.
template <typename Int>
Int readInteger (const juce::var& value)
{
    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        if (!std::isfinite (d) || d < static_cast<double> (std::numeric_limits<Int>::min()) ||
            d >= -static_cast<double> (std::numeric_limits<Int>::min()))
            return 0;
    }
    return static_cast<Int> (value);
}

juce::int64 readSize (const juce::var& object, const juce::Identifier& key)
{
    return readInteger<juce::int64> (object[key]);
}

juce::int64 readSize (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return readInteger<juce::int64> (object.getProperty (key));
}

/** The text in lower case; ASCII text (every id and digest) without JUCE's per-character locale lookup. */
juce::String lowercased (const juce::String& text)
{
    const std::string_view raw (text.toRawUTF8());
    if (std::none_of (raw.begin(), raw.end(),
                      [] (char c) { return (c >= 'A' && c <= 'Z') || (unsigned char)c >= 0x80; }))
        return text;
    if (std::any_of (raw.begin(), raw.end(), [] (char c) { return (unsigned char)c >= 0x80; }))
        return text.toLowerCase();

    std::string bytes (raw);

    for (auto& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}

bool isFileBelowArchiveRoot (const juce::String& path, const juce::String& archiveRoot)
{
    return hubContent::isSafeArchiveEntry (path) && !path.endsWithChar ('/') && path.startsWith (archiveRoot + "/");
}

// The content description of a factory-content product, read trimmed. False refuses the whole document.
bool readFactoryContent (const juce::var& element, const juce::String& productId, Product::FactoryContentSpec& spec)
{
    const auto& content = element[key().content];
    if (content.getDynamicObject() == nullptr)
        return false;

    spec.packId = readString (content, key().packId).trim();
    spec.archiveRoot = readString (content, key().archiveRoot).trim();
    spec.defaultPatch = readString (content, key().defaultPatch).trim();
    spec.licenseFile = readString (content, key().licenseFile).trim();
    spec.licenseId = readString (content, key().licenseId).trim();
    spec.credit = readString (content, key().credit).trim();
    spec.sourceUrl = readString (content, key().sourceUrl).trim();

    if (spec.packId != productId || !hubSecurity::isValidProductId (spec.packId))
        return false;
    if (!hubContent::isSafeArchiveEntry (spec.archiveRoot) || spec.archiveRoot.containsChar ('/'))
        return false;
    if (!isFileBelowArchiveRoot (spec.defaultPatch, spec.archiveRoot) ||
        !isFileBelowArchiveRoot (spec.licenseFile, spec.archiveRoot))
        return false;
    if (spec.licenseId.isEmpty() || spec.licenseId.length() > maxLicenseIdLength)
        return false;
    if (spec.credit.isEmpty() != spec.sourceUrl.isEmpty())
        return false;
    if (spec.credit.length() > maxCreditLength || spec.credit.containsAnyOf ("\r\n\t"))
        return false;
    if (spec.sourceUrl.isNotEmpty() && !hubSecurity::isProductionHttpsUrl (spec.sourceUrl))
        return false;
    return true;
}

// Notes that break the limits are dropped; only the first eight elements are ever looked at.
std::vector<Product::ReleaseNote> readReleaseNotes (const juce::var& element)
{
    std::vector<Product::ReleaseNote> notes;
    const auto* array = element[key().releaseNotes].getArray();
    if (array == nullptr)
        return notes;

    const auto count = juce::jmin (array->size(), maxReleaseNotes);
    for (int i = 0; i < count; ++i)
    {
        const auto& note = array->getReference (i);
        if (note.getDynamicObject() == nullptr)
            continue;

        Product::ReleaseNote parsed{readString (note, key().title).trim(), readString (note, key().summary).trim()};
        if (parsed.title.isNotEmpty() && parsed.summary.isNotEmpty() &&
            parsed.title.length() <= maxReleaseNoteTitleLength &&
            parsed.summary.length() <= maxReleaseNoteSummaryLength)
            notes.push_back (std::move (parsed));
    }
    return notes;
}

// False refuses the whole document.
bool readPlatforms (const juce::var& element, Product& product)
{
    auto* platforms = element[key().platforms].getDynamicObject();
    if (platforms == nullptr)
        return true;

    for (const auto& property : platforms->getProperties())
    {
        if (property.value.getDynamicObject() == nullptr)
            return false;

        Product::PlatformAsset asset;
        asset.url = readString (property.value, key().url);
        asset.sha256 = lowercased (readString (property.value, key().sha256));
        asset.sizeBytes = readSize (property.value, key().sizeBytes);

        if (!hubSecurity::isProductionHttpsUrl (asset.url) || asset.sizeBytes <= 0 ||
            !hubSecurity::isValidSha256Hex (asset.sha256))
            return false;

        product.platforms[property.name.toString().toStdString()] = std::move (asset);
    }
    return true;
}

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

/** The verified cache with the built-in manifest merged in, or nothing (with a warning when it failed a check). */
std::optional<ManifestService::Catalogue> loadVerifiedCache (const ManifestService::Locations& from,
                                                             const ManifestTrust& trust,
                                                             const std::vector<Product>& builtIn)
{
    if (!from.cachedManifest.existsAsFile())
        return {};

    juce::MemoryBlock bytes;
    from.cachedManifest.loadFileAsData (bytes);
    const auto signatureFile = from.cachedSignature();
    const auto signature = signatureFile.existsAsFile() && signatureFile.getSize() <= ManifestService::maxSignatureBytes
                               ? signatureFile.loadFileAsString()
                               : juce::String();

    const auto check = trust.check (bytes, signature);
    if (check.verdict != ManifestTrust::Verdict::accepted)
    {
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] cached manifest refused: " +
                                  ManifestTrust::describe (check.verdict));
        return {};
    }

    auto cached = ManifestService::parseManifestDocument (parseBytes (bytes));
    if (cached.empty())
        return {};

    ManifestService::Catalogue catalogue;
    catalogue.products = ManifestService::reconcileCachedAndBundled (std::move (cached), builtIn);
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

/** Takes a fetched manifest into the cache when its signature and age pass and it has products. A refusal is logged
    and returns false with the reason in `refusal`. */
bool acceptRemoteManifest (const ManifestService::RemoteManifest& remote, const ManifestService::Locations& to,
                           const ManifestTrust& trust, juce::String& refusal)
{
    const auto check = trust.check (remote.manifest, remote.signature);
    if (check.verdict != ManifestTrust::Verdict::accepted)
    {
        refusal = ManifestTrust::describe (check.verdict);
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] remote manifest refused: " + refusal);
        return false;
    }

    if (ManifestService::parseManifestDocument (parseBytes (remote.manifest)).empty())
        return false;

    HubPaths::ensureDirectoriesExist();
    const std::lock_guard<std::mutex> guard (cacheWriteLock);
    const juce::MemoryBlock signatureBytes (remote.signature.toRawUTF8(), remote.signature.getNumBytesAsUTF8());
    if (writeBytesAtomically (to.cachedSignature(), signatureBytes) &&
        writeBytesAtomically (to.cachedManifest, remote.manifest))
        trust.rememberAccepted (check.timestamp);
    return true;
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

//==============================================================================
std::vector<Product> ManifestService::parseManifest (const juce::String& text)
{
    return parseManifestDocument (hubJson::parse (text));
}

std::vector<Product> ManifestService::parseManifestDocument (const juce::var& document)
{
    if (document.getDynamicObject() == nullptr)
        return {};

    if (readInteger<int> (document[key().manifestVersion]) != 1)
        return {};

    const auto* elements = document[key().products].getArray();
    if (elements == nullptr)
        return {};

    std::vector<Product> products;
    products.reserve ((size_t)elements->size());
    std::unordered_set<std::string> seenKeys;

    for (const auto& element : *elements)
    {
        auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;

        Product product;
        product.id = readString (*object, key().id);
        product.name = readString (*object, key().name);
        product.vendor = readString (*object, key().vendor);
        product.version = readString (*object, key().version);
        product.description = readString (*object, key().description);
        product.category = readString (*object, key().category);
        product.releaseDate = readString (*object, key().releaseDate);
        product.sizeBytes = readSize (*object, key().sizeBytes);

        const auto installType =
            hubJson::textOf (object->getProperties().getWithDefault (key().installType, "application")).trim();

        if (installType == "factory-content")
        {
            product.installType = Product::InstallType::factoryContent;
            if (!readFactoryContent (element, product.id, product.content))
                return {};
        }
        else if (installType != "application")
        {
            return {};
        }

        product.releaseNotes = readReleaseNotes (element);

        // Ids are unique ignoring case: they name Vault folders on case-insensitive volumes. A skipped product
        // still claims its id.
        const auto idKey = hubSecurity::isValidProductId (product.id) ? lowercased (product.id) : juce::String();
        if (idKey.isEmpty() || !seenKeys.insert (idKey.toStdString()).second)
            return {};

        if (product.name.isEmpty() || product.version.isEmpty())
            continue;

        // The version becomes part of file and folder names in the Vault.
        if (!hubSecurity::isValidLeafFileName (product.version))
            return {};

        if (!readPlatforms (element, product))
            return {};

        if (product.sizeBytes < 1)
            if (const auto* asset = product.getAssetForCurrentPlatform())
                product.sizeBytes = asset->sizeBytes;

        products.push_back (std::move (product));
    }

    return products;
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
    Catalogue catalogue;
    if (from.localOverride.existsAsFile())
    {
        catalogue.products = parseManifestDocument (readManifestFile (from.localOverride));
        if (!catalogue.products.empty())
        {
            juce::Logger::writeToLog ("[HUB][MANIFEST] source=local-override products=" +
                                      juce::String ((int)catalogue.products.size()));
            catalogue.origin.source = Origin::Source::localOverride;
            return catalogue;
        }
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] invalid local override; falling through");
    }

    auto builtIn = parseManifest (getBuiltInManifestText());

    if (auto cached = loadVerifiedCache (from, trusted, builtIn))
    {
        juce::Logger::writeToLog ("[HUB][MANIFEST] source=cached+bundled products=" +
                                  juce::String ((int)cached->products.size()));
        return std::move (*cached);
    }

    juce::Logger::writeToLog ("[HUB][MANIFEST] source=bundled products=" + juce::String ((int)builtIn.size()));
    catalogue.products = std::move (builtIn);
    return catalogue;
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
            const bool fromServer = remote.fetched && acceptRemoteManifest (remote, from, trusted, refusal);
            const auto hostRefused = refusal.isNotEmpty() ? juce::URL (url.trim()).getDomain() : juce::String();

            auto catalogue = loadCatalogueWithPrecedence (from, trusted);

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
                        callback (catalogue.products, fromServer);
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

//==============================================================================
int compareProductVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray left, right;
    left.addTokens (a, ".", "");
    right.addTokens (b, ".", "");

    const auto count = juce::jmax (left.size(), right.size());
    for (int i = 0; i < count; ++i)
    {
        const auto x = i < left.size() ? left[i].getIntValue() : 0;
        const auto y = i < right.size() ? right[i].getIntValue() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

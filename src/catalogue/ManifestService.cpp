#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "catalogue/ManifestKeyring.h"
#include "net/HttpHeader.h"
#include "net/HttpsClient.h"
#include "net/MirrorSources.h"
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

/** Held around every read of the cache with the record of accepted manifests, and around the age check, the record
    and the cache write of an accepted manifest: a refresh never writes a manifest older than the record says, and a
    reader never sees one refresh's manifest beside another's signature. */
std::mutex trustLock;

/** The user's sentence for a record of accepted manifests that cannot be relied on. */
juce::String trustNoticeFor (const juce::String& problem)
{
    return "The record of the newest catalogue this hub accepted (manifest-trust.json) " + problem +
           ". The built-in catalogue is shown until a signed catalogue from the server can be recorded.";
}

/** A manifest whose signature and age passed, read into its products. */
struct VerifiedManifest
{
    std::vector<Product> products;
    ManifestTrust::Check check;
    juce::String hubLatestVersion;
};

/** The catalogue with what the hub should tell about the record of accepted manifests. */
struct LoadedCatalogue
{
    ManifestService::Catalogue catalogue;
    juce::String trustProblem; // "is missing", ... when the cache was not believed for the record's sake
};

/** The keyring kept in the data root, if any passes its checks (a warning when one is there and does not). */
std::optional<ManifestKeyring> keptKeyring (const ManifestTrust& trust)
{
    juce::String refusal;
    auto kept = trust.keptKeyring (refusal);
    if (refusal.isNotEmpty())
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] kept keyring refused: " + refusal);
    return kept;
}

/** The verified cache, or nothing (with a warning when it failed a check, and the record's problem when the record
    is what failed). */
std::optional<VerifiedManifest> loadVerifiedCache (const ManifestService::Locations& from, const ManifestTrust& trust,
                                                   juce::String& trustProblem)
{
    const std::lock_guard<std::mutex> guard (trustLock);
    if (!from.cachedManifest.existsAsFile())
        return {};

    // Never larger than a refresh takes in; the signature read as the bytes a refresh checks.
    juce::MemoryBlock bytes, signatureBytes;
    if (from.cachedManifest.getSize() <= ManifestService::maxRemoteManifestBytes)
        from.cachedManifest.loadFileAsData (bytes);
    const auto signatureFile = from.cachedSignature();
    if (signatureFile.existsAsFile() && signatureFile.getSize() <= ManifestService::maxSignatureBytes)
        signatureFile.loadFileAsData (signatureBytes);
    const auto signature = signatureTextOf (signatureBytes);

    const auto state = trust.readState();
    const auto kept = keptKeyring (trust);
    auto check = trust.check (bytes, signature, trust.catalogueKeys (kept ? &*kept : nullptr, state));
    if (check.verdict == ManifestTrust::Verdict::accepted)
    {
        auto reading = ManifestService::readManifest (bytes.getData(), bytes.getSize());
        if (reading.products.empty())
            return {};

        if (state.status != ManifestTrust::State::Status::ok)
        {
            trustProblem = ManifestTrust::describe (state.status);
            juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] cached manifest not trusted: manifest-trust.json " +
                                      trustProblem);
            return {};
        }
        if (!ManifestTrust::isRollback (check, state))
            return VerifiedManifest{std::move (reading.products), check, reading.hubLatestVersion};
        check.verdict = ManifestTrust::Verdict::rollback;
    }

    juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] cached manifest refused: " +
                              ManifestTrust::describe (check.verdict));
    return {};
}

/** Why a request of the refresh brought no usable answer, in the words the log and the window show. */
juce::String fetchFailureOf (const HttpsClient::Response& response)
{
    switch (response.outcome)
    {
        case HttpsClient::Outcome::complete:
            return "HTTP status " + juce::String (response.status);
        case HttpsClient::Outcome::refused:
            return "the catalogue URL is not an https URL";
        case HttpsClient::Outcome::tooLarge:
            return "the answer is larger than a catalogue can be";
        case HttpsClient::Outcome::cancelled:
            return "no answer in time";
        case HttpsClient::Outcome::failed:
            break;
    }
    return response.error.isNotEmpty() ? response.error : juce::String ("no connection");
}

/** A keyring as the server offered it beside the manifest. */
struct OfferedKeyring
{
    juce::MemoryBlock bytes;
    juce::String signatures;
};

/** What a refresh made of the manifest it fetched. */
struct Acceptance
{
    std::optional<VerifiedManifest> verified; // accepted, recorded and (as far as the disk allowed) cached
    juce::String refusal;                     // a check refused the manifest: the reason
    bool recordUnwritable = false;            // the record of accepted manifests could not be written
};

/** The offered keyring when it passes its checks and is newer than the kept one; nothing (with a warning when it was
    refused) otherwise. */
std::optional<ManifestKeyring> newerKeyring (const std::optional<OfferedKeyring>& offered,
                                             const std::optional<ManifestKeyring>& kept,
                                             const ManifestTrust::State& state, const ManifestTrust& trust)
{
    if (!offered)
        return {};

    juce::String refusal;
    auto keyring = trust.verifyKeyring (offered->bytes, offered->signatures, refusal);
    const auto floor = juce::jmax (state.keyringSerial, kept ? kept->serial : (juce::int64)0);
    if (keyring && keyring->serial < floor)
        refusal = "serial " + juce::String (keyring->serial) + " is lower than " + juce::String (floor);
    else if (keyring && kept && keyring->serial == kept->serial && keyring->bytes != kept->bytes)
        refusal = "serial " + juce::String (keyring->serial) + " reused for other keys";

    if (refusal.isNotEmpty())
    {
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] keyring refused: " + refusal);
        return {};
    }
    if (kept && keyring->serial == kept->serial)
        return {}; // the one already kept
    return keyring;
}

/** A fetched manifest whose signature, times and age pass and that has products, recorded and taken into the cache,
    together with a newer keyring offered beside it. The checks, the record and the writes happen under one lock, so
    two refreshes cannot interleave them. The record comes first: a cache or keyring written without it is refused as
    unverified, never believed as newer. */
Acceptance acceptRemoteManifest (const ManifestService::RemoteManifest& remote,
                                 const std::optional<OfferedKeyring>& offered, const ManifestService::Locations& to,
                                 const ManifestTrust& trust)
{
    Acceptance result;
    const auto refuse = [&result] (ManifestTrust::Verdict verdict)
    {
        result.refusal = ManifestTrust::describe (verdict);
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] remote manifest refused: " + result.refusal);
    };

    auto reading = ManifestService::readManifest (remote.manifest.getData(), remote.manifest.getSize());

    HubPaths::ensureDirectoriesExist();
    const std::lock_guard<std::mutex> guard (trustLock);
    const auto state = trust.readState();
    const auto kept = keptKeyring (trust);
    const auto fresh = newerKeyring (offered, kept, state, trust);
    const auto* keyring = fresh ? &*fresh : kept ? &*kept : nullptr;

    // With no record to rely on, a manifest from the network is what restores one.
    auto check = trust.check (remote.manifest, remote.signature, trust.catalogueKeys (keyring, state));
    if (check.verdict == ManifestTrust::Verdict::accepted && ManifestTrust::isRollback (check, state))
        check.verdict = ManifestTrust::Verdict::rollback;
    if (check.verdict != ManifestTrust::Verdict::accepted)
        refuse (check.verdict);
    const bool manifestAccepted = check.verdict == ManifestTrust::Verdict::accepted && !reading.products.empty();

    // A keyring alone moves an intact record on; a record that cannot be relied on waits for a manifest.
    const bool keyringAccepted =
        fresh.has_value() && (manifestAccepted || state.status == ManifestTrust::State::Status::ok);
    if (!manifestAccepted && !keyringAccepted)
        return result;

    if (!trust.remember (manifestAccepted ? check.timestamp : state.acceptedTimestamp,
                         keyringAccepted ? fresh->serial : state.keyringSerial, state))
    {
        result.recordUnwritable = true;
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] manifest-trust.json cannot be written; the catalogue is not "
                                  "trusted until it can be");
        return result;
    }

    if (keyringAccepted)
    {
        trust.keepKeyring (*fresh, offered->signatures);
        juce::Logger::writeToLog ("[HUB][MANIFEST] keyring serial=" + juce::String (fresh->serial) +
                                  " keys=" + juce::String ((int)fresh->keys.size()));
    }
    if (!manifestAccepted)
        return result;

    const juce::MemoryBlock signatureBytes (remote.signature.toRawUTF8(), remote.signature.getNumBytesAsUTF8());
    if (writeBytesAtomically (to.cachedSignature(), signatureBytes))
        writeBytesAtomically (to.cachedManifest, remote.manifest);
    result.verified = VerifiedManifest{std::move (reading.products), check, reading.hubLatestVersion};
    return result;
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
    catalogue.origin.hubLatestVersion = verified.hubLatestVersion;
    if (catalogue.origin.stale)
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] the catalogue expired on " + utcText (check.expires) +
                                  "; shown as stale");
    return catalogue;
}

/** How a catalogue is loaded: the manifest a refresh has just verified, if any, and whether the cache may be
    believed at all. */
struct LoadRequest
{
    std::optional<VerifiedManifest> justVerified;
    bool cacheDistrusted = false;
};

/** The catalogue by precedence: a valid local override, then the signed manifest (the one a refresh has just
    verified, or else the verified cache), then the built-in manifest alone. */
LoadedCatalogue catalogueWithPrecedence (const ManifestService::Locations& from, const ManifestTrust& trust,
                                         LoadRequest request)
{
    LoadedCatalogue loaded;
    auto& catalogue = loaded.catalogue;
    catalogue.origin.demoKey = trust.pinsDemoKey();
    if (from.localOverride.existsAsFile())
    {
        catalogue.products = ManifestService::parseManifestDocument (readManifestFile (from.localOverride));
        if (!catalogue.products.empty())
        {
            juce::Logger::writeToLog ("[HUB][MANIFEST] source=local-override products=" +
                                      juce::String ((int)catalogue.products.size()));
            catalogue.origin.source = ManifestService::Origin::Source::localOverride;
            return loaded;
        }
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] invalid local override; falling through");
    }

    auto builtIn = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());

    auto verified = std::move (request.justVerified);
    if (!verified && !request.cacheDistrusted)
        verified = loadVerifiedCache (from, trust, loaded.trustProblem);
    if (verified)
    {
        catalogue = signedCatalogue (std::move (*verified), builtIn);
        catalogue.origin.demoKey = trust.pinsDemoKey();
        juce::Logger::writeToLog ("[HUB][MANIFEST] source=cached+bundled products=" +
                                  juce::String ((int)catalogue.products.size()));
        return loaded;
    }

    juce::Logger::writeToLog ("[HUB][MANIFEST] source=bundled products=" + juce::String ((int)builtIn.size()));
    catalogue.products = std::move (builtIn);
    return loaded;
}

/** The keyring beside the manifest: the URL's last path segment replaced by "keyring.json". */
juce::String keyringUrlOf (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");
    const auto pathStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    auto end = url.length();
    for (const auto mark : {'?', '#'})
        if (const auto at = url.indexOfChar (pathStart, mark); at >= 0)
            end = juce::jmin (end, at);
    return url.substring (0, end).upToLastOccurrenceOf ("/", true, false) + "keyring.json";
}

/** The keyring and its signatures served beside the manifest, when both are there. */
std::optional<OfferedKeyring> fetchKeyring (const juce::String& manifestUrl, std::function<bool()> shouldStop,
                                            bool plainHttpMirror, HttpsTransfer::ConnectionCache& connections)
{
    HttpsClient::Request request;
    request.transfer.url = keyringUrlOf (manifestUrl.trim());
    request.transfer.plainHttpMirror = plainHttpMirror;
    request.transfer.connections = &connections;
    request.transfer.limits.connectSeconds = connectionTimeoutSeconds;
    request.maxBodyBytes = ManifestKeyring::maxBytes;
    request.shouldStop = std::move (shouldStop);

    auto keyring = HttpsClient::fetch (request);
    if (!keyring.isSuccess())
        return {};
    request.transfer.url = request.transfer.url + ".minisig";
    request.maxBodyBytes = ManifestKeyring::maxSignatureBytes;
    const auto signatures = HttpsClient::fetch (request);
    if (!signatures.isSuccess())
        return {};
    return OfferedKeyring{std::move (keyring.body), signatureTextOf (signatures.body)};
}

/** ".minisig" appended to the URL's path: a query stays after it, a fragment (never sent) is dropped. */
juce::String signatureUrlOf (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");
    const auto pathStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    auto fragment = url.indexOfChar (pathStart, '#');
    if (fragment < 0)
        fragment = url.length();
    auto query = url.substring (0, fragment).indexOfChar (pathStart, '?');
    if (query < 0)
        query = fragment;
    return url.substring (0, query) + ".minisig" + url.substring (query, fragment);
}

int refreshDeadlineMs()
{
#if ORVEN_TEST_HOOKS
    if (const auto hook = ManifestService::ScopedRefreshDeadlineHook::current())
        return (*hook)();
#endif
    return ManifestService::refreshDeadlineSeconds * 1000;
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

    auto loaded = catalogueWithPrecedence (locations, trust, {});
    currentProducts = std::move (loaded.catalogue.products);
    origin = loaded.catalogue.origin;
    noteTrustProblem (loaded.trustProblem);
}

ManifestService::~ManifestService()
{
    // A refresh in flight stops at once; its completion, and those of requests that never started, find the service
    // gone (the poster member goes first) but still reach their callbacks.
    stopRefresh->store (true);
    for (auto& callback : queuedCallbacks)
        if (callback)
            poster.handle().postAnyway (
                [callback = std::move (callback), products = currentProducts, shown = origin] (bool) {
                    callback ({products, shown, false, {}});
                });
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
    return catalogueWithPrecedence (from, trusted, {}).catalogue;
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

namespace
{
/** Why a refresh did not take the server's catalogue: the request's failure, the check that refused it, or what
    was wrong with a manifest that passed its checks. */
juce::String refreshFailureOf (const ManifestService::RemoteManifest& remote, const Acceptance& accepted)
{
    if (!remote.fetched)
        return remote.failure.isNotEmpty() ? remote.failure : juce::String ("no connection");
    if (accepted.refusal.isNotEmpty())
        return "signature: " + accepted.refusal;
    if (accepted.recordUnwritable)
        return "manifest-trust.json cannot be written";
    return "the manifest lists no valid product";
}
} // namespace

//==============================================================================
ManifestService::RemoteManifest ManifestService::fetchRemoteManifest (const juce::String& url,
                                                                      std::function<bool()> shouldStop,
                                                                      bool plainHttpMirror,
                                                                      HttpsTransfer::ConnectionCache* connections)
{
    RemoteManifest remote;
    const auto trimmed = url.trim();
    if (trimmed.isEmpty() || (!hubSecurity::isProductionHttpsUrl (trimmed) && !plainHttpMirror))
    {
        remote.failure = "the catalogue URL is not an https URL";
        return remote;
    }

    std::optional<HttpsTransfer::ConnectionCache> ownConnections;
    if (connections == nullptr)
        connections = &ownConnections.emplace();
    HttpsClient::Request request;
    request.transfer.url = trimmed;
    request.transfer.plainHttpMirror = plainHttpMirror;
    request.transfer.connections = connections;
    request.transfer.limits.connectSeconds = connectionTimeoutSeconds;
    request.maxBodyBytes = maxRemoteManifestBytes;
    request.shouldStop = std::move (shouldStop);

    auto response = HttpsClient::fetch (request);
    if (!response.isSuccess())
    {
        remote.failure = fetchFailureOf (response);
        return remote;
    }
    remote.fetched = true;
    remote.manifest = std::move (response.body);

    // Right after the manifest and under the same rules; a missing one leaves the text empty.
    request.transfer.url = signatureUrlOf (trimmed);
    request.maxBodyBytes = maxSignatureBytes;
    const auto signature = HttpsClient::fetch (request);
    if (signature.isSuccess())
        remote.signature = signatureTextOf (signature.body);
    else if (signature.outcome == HttpsClient::Outcome::cancelled)
    {
        remote.fetched = false;
        remote.failure = fetchFailureOf (signature);
    }
    return remote;
}

/** What a refresh worker hands back to the message thread. */
struct ManifestService::RefreshOutcome
{
    Catalogue catalogue;
    bool fromServer = false;
    juce::String hostRefused;
    juce::String failure;          // why the server's catalogue was not taken, empty when it was
    juce::String url;              // the URL fetched
    juce::String servedBy;         // the URL of the manifest taken in, when one was
    juce::String trustProblem;     // what to tell about the record of accepted manifests
    bool recordUnwritable = false; // a valid manifest came, but its timestamp could not be written
    bool recorded = false;         // a manifest from the network was accepted and its timestamp written
    std::vector<RefreshCallback> callbacks;
};

void ManifestService::refreshManifestAsync (RefreshCallback callback)
{
    const auto url = settings.getManifestUrl();
    if (refreshing)
    {
        // Waits for the one in flight; the last URL asked for is the one fetched.
        refreshQueued = true;
        queuedUrl = url;
        queuedCallbacks.push_back (std::move (callback));
        return;
    }
    startRefresh (url, {std::move (callback)});
}

void ManifestService::startRefresh (const juce::String& url, std::vector<RefreshCallback> callbacks)
{
    refreshing = true;
    auto outcome = std::make_shared<RefreshOutcome>();
    outcome->callbacks = std::move (callbacks);
    const auto deadlineMs = refreshDeadlineMs();

    const bool launched = backgroundWork::launch (
        "Manifest refresh",
        [self = this, owner = poster.handle(), url, from = locations, trusted = trust, outcome, deadlineMs,
         stop = stopRefresh, distrust = cacheDistrusted, mirrorList = mirrors, connectionCache = connections]
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + deadlineMs;
            const auto timedOut = [deadline] { return juce::Time::getMillisecondCounterHiRes() > deadline; };
            const auto shouldStop = [stop, timedOut] { return stop->load() || timedOut(); };

            // Each mirror, then the vendor: the first manifest that passes every check is the one taken in. A mirror
            // whose answer is missing or refused is left out for the rest of the run.
            Acceptance accepted;
            RemoteManifest remote; // the last source's answer, which a failed refresh is reported by
            const auto sources = mirrorList != nullptr ? mirrorList->sourcesFor (url)
                                                       : std::vector<MirrorSources::Source>{{url.trim(), {}}};
            for (const auto& source : sources)
            {
                remote = fetchRemoteManifest (source.url, shouldStop, source.isPlainHttp(), connectionCache.get());
                const auto offered = remote.fetched
                                         ? fetchKeyring (source.url, shouldStop, source.isPlainHttp(), *connectionCache)
                                         : std::nullopt;
                if (stop->load())
                    remote = {}; // the service has gone: nothing more is taken in
                if (!remote.fetched && timedOut() && !stop->load())
                    juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] refresh gave up after " +
                                              juce::String (deadlineMs / 1000.0, 1) + " s");

                accepted = remote.fetched ? acceptRemoteManifest (remote, offered, from, trusted) : Acceptance{};
                if (accepted.refusal.isNotEmpty())
                    outcome->hostRefused = source.host();
                if (accepted.verified.has_value())
                {
                    outcome->hostRefused = {};
                    outcome->servedBy = source.url;
                    if (mirrorList != nullptr && mirrorList->hasMirrors())
                        juce::Logger::writeToLog ("[HUB][MANIFEST] served by " + MirrorSources::describe (source) +
                                                  " (" + source.url + ")");
                    break;
                }
                if (stop->load() || timedOut() || accepted.recordUnwritable || !source.isMirror())
                    break;
                mirrorList->markFailed (source, remote.fetched ? "manifest refused: " + accepted.refusal
                                                               : juce::String ("no manifest served"));
            }

            outcome->fromServer = accepted.verified.has_value();
            outcome->recorded = outcome->fromServer;
            outcome->recordUnwritable = accepted.recordUnwritable;
            outcome->url = url.trim();
            if (!stop->load() && !outcome->fromServer)
            {
                outcome->failure = refreshFailureOf (remote, accepted);
                juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] refresh failed: " + outcome->failure + " (" +
                                          outcome->url + ")");
            }

            // What was just verified is used as it is, not read back from the cache and checked again. A record that
            // could not be written leaves the cache unbelieved.
            auto loaded = catalogueWithPrecedence (
                from, trusted, {std::move (accepted.verified), distrust || accepted.recordUnwritable});
            outcome->catalogue = std::move (loaded.catalogue);
            outcome->trustProblem =
                accepted.recordUnwritable ? juce::String ("cannot be written") : loaded.trustProblem;

            // The completion runs whether or not the service still exists (the callbacks' owners guard themselves);
            // the service is touched only while its poster, and so the service, is alive. The callbacks are called
            // and destroyed on the message thread.
            owner.postAnyway (
                [self, outcome] (bool alive)
                {
                    if (alive)
                        self->finishRefresh (*outcome);
                    for (auto& callback : outcome->callbacks)
                        if (callback)
                            callback ({outcome->catalogue.products, outcome->catalogue.origin, outcome->fromServer,
                                       outcome->hostRefused, outcome->failure, outcome->url, outcome->servedBy});
                    outcome->callbacks.clear();
                });
        });

    if (!launched)
    {
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] refresh failed: the refresh could not be started");
        // No thread, no refresh, as with no network: the callers still hear back.
        refreshing = false;
        outcome->catalogue = {currentProducts, origin};
        poster.handle().postAnyway (
            [outcome, url] (bool)
            {
                for (auto& callback : outcome->callbacks)
                    if (callback)
                        callback ({outcome->catalogue.products, outcome->catalogue.origin, false, juce::String(),
                                   juce::String ("the refresh could not be started"), url.trim()});
            });
    }
}

namespace
{
/** A plain file (not a link) of at most maxBytes, read whole; nothing otherwise. */
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || file.isSymbolicLink() || file.getSize() > maxBytes || !file.loadFileAsData (bytes) ||
        (juce::int64)bytes.getSize() > maxBytes)
        return {};
    return bytes;
}

bool copySmallFile (const juce::File& from, const juce::File& to, juce::int64 maxBytes)
{
    const auto bytes = readSmallFile (from, maxBytes);
    return bytes.has_value() && to.replaceWithData (bytes->getData(), bytes->getSize());
}
} // namespace

bool ManifestService::exportSignedCatalogue (const juce::File& folder, juce::String& error) const
{
    juce::String problem;
    if (!loadVerifiedCache (locations, trust, problem).has_value())
    {
        error = "There is no verified catalogue to export. Refresh the catalogue while online first.";
        return false;
    }

    if (!copySmallFile (locations.cachedManifest, folder.getChildFile ("manifest.json"), maxRemoteManifestBytes) ||
        !copySmallFile (locations.cachedSignature(), folder.getChildFile ("manifest.json.minisig"), maxSignatureBytes))
    {
        error = "The catalogue could not be written to " + folder.getFullPathName() + ".";
        return false;
    }

    // The keys that sign the catalogue, when they came in a keyring rather than with the build.
    if (trust.keyringFile().existsAsFile() &&
        (!copySmallFile (trust.keyringFile(), folder.getChildFile ("keyring.json"), ManifestKeyring::maxBytes) ||
         !copySmallFile (trust.keyringSignatureFile(), folder.getChildFile ("keyring.json.minisig"),
                         ManifestKeyring::maxSignatureBytes)))
    {
        error = "The keyring could not be written to " + folder.getFullPathName() + ".";
        return false;
    }
    return true;
}

ManifestService::ImportResult ManifestService::importSignedCatalogue (const juce::File& folder)
{
    ImportResult result;
    const auto manifest = readSmallFile (folder.getChildFile ("manifest.json"), maxRemoteManifestBytes);
    if (!manifest)
    {
        result.refusal = "The folder holds no catalogue (manifest.json).";
        return result;
    }

    RemoteManifest offered;
    offered.fetched = true;
    offered.manifest = *manifest;
    if (const auto signature = readSmallFile (folder.getChildFile ("manifest.json.minisig"), maxSignatureBytes))
        offered.signature = signatureTextOf (*signature);

    std::optional<OfferedKeyring> keyring;
    const auto keyringBytes = readSmallFile (folder.getChildFile ("keyring.json"), ManifestKeyring::maxBytes);
    const auto keyringSignatures =
        readSmallFile (folder.getChildFile ("keyring.json.minisig"), ManifestKeyring::maxSignatureBytes);
    if (keyringBytes && keyringSignatures)
        keyring = OfferedKeyring{*keyringBytes, signatureTextOf (*keyringSignatures)};

    auto accepted = acceptRemoteManifest (offered, keyring, locations, trust);
    if (!accepted.verified)
    {
        result.refusal = accepted.recordUnwritable
                             ? juce::String ("The record of accepted catalogues could not be written.")
                             : "The folder's catalogue was refused: " +
                                   (accepted.refusal.isNotEmpty() ? accepted.refusal : juce::String ("no products")) +
                                   ".";
        return result;
    }

    auto loaded = catalogueWithPrecedence (locations, trust, {std::move (accepted.verified), false});
    currentProducts = loaded.catalogue.products;
    origin = loaded.catalogue.origin;
    cacheDistrusted = false;
    juce::Logger::writeToLog ("[HUB][MANIFEST] taken in from the folder " + folder.getFullPathName());
    result.accepted = true;
    return result;
}

void ManifestService::useMirrors (std::shared_ptr<MirrorSources> sources)
{
    mirrors = std::move (sources);
}

void ManifestService::finishRefresh (RefreshOutcome& outcome)
{
    refreshing = false;

    // A catalogue older than the one shown is never published: the callbacks get the one shown.
    const auto& next = outcome.catalogue.origin;
    const bool older = next.source == Origin::Source::signedCache && origin.source == Origin::Source::signedCache &&
                       next.timestamp < origin.timestamp;
    if (older)
    {
        juce::Logger::writeToLog ("[HUB][MANIFEST][WARN] a refresh ended with a catalogue older than the one shown; "
                                  "the shown one stays");
        outcome.catalogue = {currentProducts, origin};
    }
    else
    {
        currentProducts = outcome.catalogue.products;
        origin = outcome.catalogue.origin;
    }

    online = outcome.fromServer;
    if (outcome.recordUnwritable)
        cacheDistrusted = true;
    else if (outcome.recorded)
        cacheDistrusted = false;
    noteTrustProblem (outcome.trustProblem);
    if (outcome.hostRefused.isNotEmpty() && !refusalTold)
        refusedHost = outcome.hostRefused;

    // Requests made meanwhile become the next refresh, started before any callback can destroy the service.
    if (std::exchange (refreshQueued, false))
        startRefresh (std::exchange (queuedUrl, {}), std::exchange (queuedCallbacks, {}));
}

void ManifestService::noteTrustProblem (const juce::String& problem)
{
    if (problem.isNotEmpty() && !trustNoticeTold)
        trustNotice = trustNoticeFor (problem);
}

juce::String ManifestService::takeTrustStateNotice()
{
    if (trustNotice.isEmpty())
        return {};
    trustNoticeTold = true;
    return std::exchange (trustNotice, {});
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

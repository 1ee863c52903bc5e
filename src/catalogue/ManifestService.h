#pragma once

#include "catalogue/ManifestTrust.h"
#include "catalogue/Product.h"
#include "net/HttpsTransfer.h"
#include "platform/OwnerScopedPoster.h"

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class HubSettings;
class MirrorSources;

/** Decides which catalogue the hub shows, by a fixed precedence: a valid hand-placed override file alone, else the
    cache of the last good remote manifest merged with the built-in manifest, else the built-in manifest. Refreshes
    the cache from the vendor's server on a background thread.

    A manifest from the network, and the cache at every read, counts only with a valid signature by a pinned vendor
    key and when it is not older than the last one accepted (ManifestTrust); otherwise it is an invalid document,
    with a "[HUB][MANIFEST][WARN]" line that says why. The cache is kept with its signature file beside it. The
    hand-placed override is the user's own choice and is not checked; the built-in manifest is part of the program.

    One refresh runs at a time: a refresh asked for while one runs waits for it (several such requests become one,
    with the URL of the last), and every caller's callback is called. A refresh gives up after refreshDeadlineSeconds
    for the manifest and its signature together, and at once when the service is destroyed. The age check, the cache
    write and the remembered timestamp happen under one lock, and a catalogue older than the one shown is never
    published.

    Public operations run on the message thread unless noted. The refresh worker never touches the service: it
    calls static functions only, and its completion reaches the service through the service's poster.
*/
class ManifestService
{
public:
    /** Where the cache and the override live. */
    struct Locations
    {
        juce::File cachedManifest;
        juce::File localOverride;

        /** The cached manifest's signature: its name + ".minisig". */
        juce::File cachedSignature() const;

        /** HubPaths::getCachedManifestFile() and HubPaths::getLocalManifestOverrideFile(). */
        static Locations fromHubPaths();
    };

    /** The most the refresh reads of a response body. A larger body is refused like an invalid manifest. */
    static constexpr juce::int64 maxRemoteManifestBytes = 4 * 1024 * 1024;

    /** The most the refresh reads of a signature file (a minisign signature is a few hundred bytes). */
    static constexpr juce::int64 maxSignatureBytes = 4096;

    /** How long one refresh may take for the manifest and its signature together. */
    static constexpr int refreshDeadlineSeconds = 60;

    /** Where the catalogue in force came from. */
    struct Origin
    {
        enum class Source
        {
            builtIn,
            signedCache, // the verified cache, merged with the built-in manifest
            localOverride
        };

        Source source = Source::builtIn;
        juce::String keyId;            // signedCache: the vendor key that signed it
        juce::int64 timestamp = 0;     // signedCache: when it was signed (Unix seconds)
        juce::int64 expires = 0;       // signedCache: when it goes stale (Unix seconds), 0 for never
        bool stale = false;            // signedCache: past its expiry when it was loaded
        bool demoKey = false;          // the build trusts a throw-away demo key instead of the vendor's
        juce::String hubLatestVersion; // signedCache: the hub's own newest version, as the vendor names it
    };

    struct Catalogue
    {
        std::vector<Product> products;
        Origin origin;
    };

    /** What one refresh ended with: the catalogue now in force and where it came from, whether the vendor's server
        gave it, the host whose manifest was refused for its signature or its age (empty when none was), why the
        server's catalogue was not taken (empty when it was: "name not found", "HTTP status 404", "signature: bad
        signature", …) and the URL the refresh fetched. */
    struct RefreshResult
    {
        std::vector<Product> products;
        Origin origin;
        bool online = false;
        juce::String refusal;
        juce::String failure;
        juce::String url;
        juce::String servedBy; // the URL (a mirror's or the vendor's) whose manifest was taken in, when one was
    };

    using RefreshCallback = std::function<void (const RefreshResult& result)>;

    /** Deletes the cache first when the settings ask for it, then loads the catalogue by precedence. */
    explicit ManifestService (HubSettings& settings, Locations locations = Locations::fromHubPaths(),
                              ManifestTrust trust = ManifestTrust::fromBuild());
    ~ManifestService();

    /** The catalogue by precedence, with one "[HUB][MANIFEST]" log line (and a warning before it for a cache that
        fails its checks or is stale). Reads files only; safe on any thread. */
    std::vector<Product> loadManifestWithPrecedence() const;
    static std::vector<Product> loadManifestWithPrecedence (const Locations& locations,
                                                            const ManifestTrust& trust = ManifestTrust::fromBuild());
    static Catalogue loadCatalogueWithPrecedence (const Locations& locations, const ManifestTrust& trust);

    /** Fetches the manifest URL from the settings (read now) on a worker; a valid remote manifest replaces the cache.
        Then reloads by precedence and, on the message thread, updates the service (if it still exists) and calls the
        callback (whether or not it does). While a refresh runs, the request waits for it (see the class comment). */
    void refreshManifestAsync (RefreshCallback callback);

    /** Refreshes try these mirrors before the vendor's own URL (none when never called). */
    void useMirrors (std::shared_ptr<MirrorSources> sources);

    std::vector<Product> getCurrentProducts() const { return currentProducts; }
    bool isOnline() const noexcept { return online; }

    /** Where the current products came from. */
    Origin getCatalogueOrigin() const { return origin; }

    /** The host whose manifest a refresh refused for its signature (or its age), the first time only: afterwards
        empty, so that the user is told once, not at every refresh. */
    juce::String takeSignatureRefusalNotice();

    /** One sentence for the user when the record of accepted manifests (manifest-trust.json) is missing beside a
        cache, cannot be read, is damaged or cannot be written, so that the cache is not believed: given once, then
        empty. */
    juce::String takeTrustStateNotice();

    /** Copies the verified cache and its signature into the folder as "manifest.json" and "manifest.json.minisig",
        with the kept keyring and its signatures ("keyring.json", "keyring.json.minisig") when there is one. False with
        the reason when the cache does not pass its checks or a copy fails. */
    bool exportSignedCatalogue (const juce::File& folder, juce::String& error) const;

    struct ImportResult
    {
        bool accepted = false;
        juce::String refusal; // why it was not, in words for the user
    };

    /** Takes in the signed manifest in the folder (the names exportSignedCatalogue writes) under exactly the rules of
        a refresh: signed by a pinned key (or one of an accepted keyring), not older than the last accepted. Accepted,
        it replaces the cache and the catalogue in force. Reads a few small files; message thread. */
    ImportResult importSignedCatalogue (const juce::File& folder);

    /** Deletes the cache file. The current products stay as they are until the owner reloads. */
    void clearCachedManifest();

    /** A manifest and its signature as served. */
    struct RemoteManifest
    {
        bool fetched = false;       // a 2xx answer with the whole body
        juce::MemoryBlock manifest; // its bytes
        juce::String signature;     // the text at the URL + ".minisig", empty when there is none
        juce::String failure;       // why the manifest was not fetched, in plain words; empty when it was
    };

    /** The manifest served at an https URL and its signature (the URL's path + ".minisig", its query kept): nothing
        fetched for a refused URL, no connection (6 s connection timeout), an answer other than 2xx, a body above
        maxRemoteManifestBytes, or when shouldStop (asked every 100 ms) says so. A plain-http mirror's URL is taken
        when plainHttpMirror says so (its redirects are not followed). Both requests go over one connection, kept
        in `connections` when given (so that a later refresh reuses it, or at least its TLS session and name
        look-up), else in a cache of this call's own. Blocking; call from a worker. */
    static RemoteManifest fetchRemoteManifest (const juce::String& url, std::function<bool()> shouldStop = {},
                                               bool plainHttpMirror = false,
                                               HttpsTransfer::ConnectionCache* connections = nullptr);

    /** The manifest's products in document order, or none when the document is invalid. All-or-nothing: one bad
        product refuses the whole document. No side effects, no logging. */
    static std::vector<Product> parseManifest (const juce::String& text);

    /** The same for a document already read by hubJson (a manifest file read as bytes). */
    static std::vector<Product> parseManifestDocument (const juce::var& document);

    /** What a manifest's bytes hold: its products (as parseManifestDocument reads them) and the hub's newest version
        it names (as readHubLatestVersion reads it). */
    struct ManifestReading
    {
        std::vector<Product> products;
        juce::String hubLatestVersion;
    };

    /** Reads a manifest's bytes through the strict reader, the products where they lie in the parsed document: the
        same answer as parseManifestDocument of the document's tree, without building the tree. No products when the
        bytes are refused. */
    static ManifestReading readManifest (const void* data, size_t size);

    /** The hub's own newest version a manifest names ({"hub": {"latestVersion": "13.1.0"}}): one to four dot-separated
        numbers, else empty. A hub that does not know the field ignores it. */
    static juce::String readHubLatestVersion (const juce::var& document);

    /** The cached list with each built-in product merged in: a newer built-in record replaces the cached one with
        the same id (ignoring case) in place, an unknown one is appended. */
    static std::vector<Product> reconcileCachedAndBundled (std::vector<Product> cached,
                                                           const std::vector<Product>& builtIn);

    /** The built-in manifest's text. */
    static juce::String getBuiltInManifestText();

#if ORVEN_TEST_HOOKS
    /** Replaces the refresh deadline, in milliseconds, for refreshes started while installed. */
    using ScopedRefreshDeadlineHook = platformHooks::ScopedTestHook<int(), struct RefreshDeadlineTag>;
#endif

private:
    HubSettings& settings;
    std::vector<Product> currentProducts;
    bool online = false;
    const Locations locations;
    const ManifestTrust trust;
    Origin origin;
    juce::String refusedHost; // a refusal not yet told to the user
    bool refusalTold = false;
    juce::String trustNotice; // a problem with the record of accepted manifests not yet told to the user
    bool trustNoticeTold = false;

    // One refresh at a time; requests made meanwhile are gathered into the next one.
    bool refreshing = false;
    bool refreshQueued = false;
    juce::String queuedUrl;
    std::vector<RefreshCallback> queuedCallbacks;
    bool cacheDistrusted = false; // the record could not be written: the cache is not believed until it can
    std::shared_ptr<std::atomic<bool>> stopRefresh = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<MirrorSources> mirrors;
    // The connections, TLS sessions and name look-ups of every refresh, one refresh (and so one thread) at a time:
    // the manifest, its signature and the keyring go over one connection, and a later refresh resumes it.
    std::shared_ptr<HttpsTransfer::ConnectionCache> connections = std::make_shared<HttpsTransfer::ConnectionCache>();

    struct RefreshOutcome;
    void startRefresh (const juce::String& url, std::vector<RefreshCallback> callbacks);
    void finishRefresh (RefreshOutcome& outcome);
    void noteTrustProblem (const juce::String& problem);

    OwnerScopedPoster poster; // last member: cancels pending completions first

    JUCE_DECLARE_NON_COPYABLE (ManifestService)
};

/** -1, 0 or 1 as version a is older than, equal to or newer than b. Dot-separated components compared as integers
    (String::getIntValue), a missing component counting as 0: 13.10 > 13.9, 2 == 2.0.0, 13.0.1-beta == 13.0.1. */
int compareProductVersions (const juce::String& a, const juce::String& b);

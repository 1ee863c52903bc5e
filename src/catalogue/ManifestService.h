#pragma once

#include "catalogue/ManifestTrust.h"
#include "catalogue/Product.h"
#include "platform/OwnerScopedPoster.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

class HubSettings;

/** Decides which catalogue the hub shows, by a fixed precedence: a valid hand-placed override file alone, else the
    cache of the last good remote manifest merged with the built-in manifest, else the built-in manifest. Refreshes
    the cache from the vendor's server on a background thread.

    A manifest from the network, and the cache at every read, counts only with a valid signature by a pinned vendor
    key and when it is not older than the last one accepted (ManifestTrust); otherwise it is an invalid document,
    with a "[HUB][MANIFEST][WARN]" line that says why. The cache is kept with its signature file beside it. The
    hand-placed override is the user's own choice and is not checked; the built-in manifest is part of the program.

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
        juce::String keyId;        // signedCache: the vendor key that signed it
        juce::int64 timestamp = 0; // signedCache: when it was signed (Unix seconds)
        juce::int64 expires = 0;   // signedCache: when it goes stale (Unix seconds), 0 for never
        bool stale = false;        // signedCache: past its expiry when it was loaded
    };

    struct Catalogue
    {
        std::vector<Product> products;
        Origin origin;
    };

    /** What one refresh ended with: the catalogue now in force and where it came from, whether the vendor's server
        gave it, and the host whose manifest was refused for its signature or its age (empty when none was). */
    struct RefreshResult
    {
        std::vector<Product> products;
        Origin origin;
        bool online = false;
        juce::String refusal;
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

    /** Fetches the manifest URL from the settings (read now) on a detached worker; a valid remote manifest replaces
        the cache. Then reloads by precedence and, on the message thread, updates the service (if it still exists)
        and calls the callback (whether or not it does). */
    void refreshManifestAsync (RefreshCallback callback);

    std::vector<Product> getCurrentProducts() const { return currentProducts; }
    bool isOnline() const noexcept { return online; }

    /** Where the current products came from. */
    Origin getCatalogueOrigin() const { return origin; }

    /** The host whose manifest a refresh refused for its signature (or its age), the first time only: afterwards
        empty, so that the user is told once, not at every refresh. */
    juce::String takeSignatureRefusalNotice();

    /** Deletes the cache file. The current products stay as they are until the owner reloads. */
    void clearCachedManifest();

    /** A manifest and its signature as served. */
    struct RemoteManifest
    {
        bool fetched = false;       // a 2xx answer with the whole body
        juce::MemoryBlock manifest; // its bytes
        juce::String signature;     // the text at the URL + ".minisig", empty when there is none
    };

    /** The manifest served at an https URL and its signature: nothing fetched for a refused URL, no connection (6 s
        connection timeout), an answer other than 2xx or a body above maxRemoteManifestBytes. Blocking; call from a
        worker. */
    static RemoteManifest fetchRemoteManifest (const juce::String& url);

    /** The manifest's products in document order, or none when the document is invalid. All-or-nothing: one bad
        product refuses the whole document. No side effects, no logging. */
    static std::vector<Product> parseManifest (const juce::String& text);

    /** The same for a document already read by hubJson (a manifest file read as bytes). */
    static std::vector<Product> parseManifestDocument (const juce::var& document);

    /** The cached list with each built-in product merged in: a newer built-in record replaces the cached one with
        the same id (ignoring case) in place, an unknown one is appended. */
    static std::vector<Product> reconcileCachedAndBundled (std::vector<Product> cached,
                                                           const std::vector<Product>& builtIn);

    /** The built-in manifest's text. */
    static juce::String getBuiltInManifestText();

private:
    HubSettings& settings;
    std::vector<Product> currentProducts;
    bool online = false;
    const Locations locations;
    const ManifestTrust trust;
    Origin origin;
    juce::String refusedHost; // a refusal not yet told to the user
    bool refusalTold = false;

    OwnerScopedPoster poster; // last member: cancels pending completions first

    JUCE_DECLARE_NON_COPYABLE (ManifestService)
};

/** -1, 0 or 1 as version a is older than, equal to or newer than b. Dot-separated components compared as integers
    (String::getIntValue), a missing component counting as 0: 13.10 > 13.9, 2 == 2.0.0, 13.0.1-beta == 13.0.1. */
int compareProductVersions (const juce::String& a, const juce::String& b);

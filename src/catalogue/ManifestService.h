#pragma once

#include "catalogue/Product.h"
#include "platform/OwnerScopedPoster.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

class HubSettings;

/** Decides which catalogue the hub shows, by a fixed precedence: a valid hand-placed override file alone, else the
    cache of the last good remote manifest merged with the built-in manifest, else the built-in manifest. Refreshes
    the cache from the vendor's server on a background thread.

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

        /** HubPaths::getCachedManifestFile() and HubPaths::getLocalManifestOverrideFile(). */
        static Locations fromHubPaths();
    };

    using RefreshCallback = std::function<void (const std::vector<Product>& products, bool online)>;

    /** The most the refresh reads of a response body. A larger body is refused like an invalid manifest. */
    static constexpr juce::int64 maxRemoteManifestBytes = 4 * 1024 * 1024;

    /** Deletes the cache first when the settings ask for it, then loads the catalogue by precedence. */
    explicit ManifestService (HubSettings& settings, Locations locations = Locations::fromHubPaths());
    ~ManifestService();

    /** The catalogue by precedence, with one "[HUB][MANIFEST]" log line. Reads files only; safe on any thread. */
    std::vector<Product> loadManifestWithPrecedence() const;
    static std::vector<Product> loadManifestWithPrecedence (const Locations& locations);

    /** Fetches the manifest URL from the settings (read now) on a detached worker; a valid remote manifest replaces
        the cache. Then reloads by precedence and, on the message thread, updates the service (if it still exists)
        and calls the callback (whether or not it does). */
    void refreshManifestAsync (RefreshCallback callback);

    std::vector<Product> getCurrentProducts() const { return currentProducts; }
    bool isOnline() const noexcept { return online; }

    /** Deletes the cache file. The current products stay as they are until the owner reloads. */
    void clearCachedManifest();

    /** The body served at an https URL, or the empty string: refused URL, no connection (6 s connection timeout),
        or a body above maxRemoteManifestBytes. Blocking; call from a worker. */
    static juce::String fetchRemoteManifest (const juce::String& url);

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

    OwnerScopedPoster poster; // last member: cancels pending completions first

    JUCE_DECLARE_NON_COPYABLE (ManifestService)
};

/** -1, 0 or 1 as version a is older than, equal to or newer than b. Dot-separated components compared as integers
    (String::getIntValue), a missing component counting as 0: 13.10 > 13.9, 2 == 2.0.0, 13.0.1-beta == 13.0.1. */
int compareProductVersions (const juce::String& a, const juce::String& b);

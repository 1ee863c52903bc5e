#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <set>
#include <vector>

/** Where a published file (the manifest, its signature, an installer) may be fetched from in one run of the hub:
    each mirror's base URL followed by the vendor URL's path, in the order given, then the vendor's own URL.

    A mirror is only transport: whatever it serves is admitted by the same checks as the vendor's answer (the
    catalogue's signature, the installer's size and SHA-256). A mirror that fails once (no connection, a status other
    than the one asked for, wrong bytes, a refused signature) is logged by host and left out for the rest of the run.
    A plain-http mirror is allowed (a LAN cache has no certificate), and its redirects are never followed.

    Thread-safe: the catalogue refresh and the download worker ask it from their own threads. */
class MirrorSources
{
public:
    struct Source
    {
        juce::String url;    // what to fetch
        juce::String mirror; // the mirror's base URL as configured; empty for the vendor's own URL

        bool isMirror() const noexcept { return mirror.isNotEmpty(); }
        /** A mirror's plain-http URL; the vendor's own URL never counts as one. */
        bool isPlainHttp() const { return isMirror() && url.startsWithIgnoreCase ("http://"); }

        /** The host that serves it, for the log. */
        juce::String host() const;
    };

    explicit MirrorSources (juce::StringArray baseUrls = {});

    /** Whether any mirror is configured (failed or not). */
    bool hasMirrors() const noexcept { return !mirrors.isEmpty(); }

    /** The mirrors still usable in this run, each with the vendor URL's path, then the vendor URL itself. */
    std::vector<Source> sourcesFor (const juce::String& vendorUrl) const;

    /** Leaves the mirror out for the rest of the run, with a warning line naming its host and why. */
    void markFailed (const Source& source, const juce::String& reason);

    /** The mirror's base URL with the vendor URL's path and query appended (a fragment is never sent); empty when
        either is not an http(s) URL with a host. */
    static juce::String mirrorUrlFor (const juce::String& baseUrl, const juce::String& vendorUrl);

    /** What a log line and `orven-hub list --json` call the source: "vendor" or the mirror's host. */
    static juce::String describe (const Source& source);

private:
    const juce::StringArray mirrors;
    mutable std::mutex lock;
    std::set<juce::String> failed;

    JUCE_DECLARE_NON_COPYABLE (MirrorSources)
};

/*
 * Turns a vendor download URL into candidate sources. sourcesFor() puts each configured mirror's
 * base URL, joined to the vendor URL's path and query, ahead of the vendor URL, which always comes
 * last. markFailed() drops a mirror for the rest of the run and logs this once. The mirror list
 * and the failed set are read under one mutex.
 */
#include "net/MirrorSources.h"

namespace
{
/** The index just after "scheme://", or -1 for anything but http and https. */
int afterScheme (const juce::String& url)
{
    if (url.startsWithIgnoreCase ("https://"))
        return 8;
    if (url.startsWithIgnoreCase ("http://"))
        return 7;
    return -1;
}

/** Everything from the path's first slash, without the fragment; empty when the URL has no host. */
juce::String pathAndQueryOf (const juce::String& url)
{
    const auto start = afterScheme (url);
    if (start < 0)
        return {};
    // The fragment is cut off; a mirror never receives it.
    auto end = url.indexOfChar (start, '#');
    if (end < 0)
        end = url.length();
    auto pathStart = start;
    while (pathStart < end && url[pathStart] != '/' && url[pathStart] != '?')
        ++pathStart;
    if (pathStart == start)
        return {};
    const auto rest = url.substring (pathStart, end);
    return rest.startsWithChar ('/') ? rest : "/" + rest;
}

juce::String hostOf (const juce::String& url)
{
    const auto start = afterScheme (url);
    if (start < 0)
        return {};
    auto end = start;
    while (end < url.length() && url[end] != '/' && url[end] != '?' && url[end] != '#')
        ++end;
    return url.substring (start, end);
}
} // namespace

juce::String MirrorSources::Source::host() const
{
    return hostOf (url);
}

MirrorSources::MirrorSources (juce::StringArray baseUrls)
    : mirrors (std::move (baseUrls))
{
}

juce::String MirrorSources::mirrorUrlFor (const juce::String& baseUrl, const juce::String& vendorUrl)
{
    const auto base = baseUrl.trim();
    const auto path = pathAndQueryOf (vendorUrl.trim());
    if (path.isEmpty() || hostOf (base).isEmpty() || base.containsAnyOf ("?#") || base.containsAnyOf (" \t\r\n"))
        return {};
    return base.trimCharactersAtEnd ("/") + path;
}

std::vector<MirrorSources::Source> MirrorSources::sourcesFor (const juce::String& vendorUrl) const
{
    std::vector<Source> sources;
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto& mirror : mirrors)
            if (failed.count (mirror) == 0)
                if (const auto url = mirrorUrlFor (mirror, vendorUrl); url.isNotEmpty())
                    sources.push_back ({url, mirror});
    }
    // The vendor URL is appended unchecked and has no mirror set, so it is never skipped.
    sources.push_back ({vendorUrl.trim(), {}});
    return sources;
}

void MirrorSources::markFailed (const Source& source, const juce::String& reason)
{
    if (!source.isMirror())
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A second insert of the same mirror reports false, so the warning is logged only once.
        if (!failed.insert (source.mirror).second)
            return;
    }
    // Logged outside the lock.
    juce::Logger::writeToLog ("[HUB][MIRROR][WARN] " + source.host() + " failed (" + reason +
                              "); skipped for the rest of this run");
}

juce::String MirrorSources::describe (const Source& source)
{
    // Names the vendor source plainly, since it has no mirror host.
    return source.isMirror() ? source.host() : juce::String ("vendor");
}

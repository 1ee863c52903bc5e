#pragma once

#include "vault/DownloadService.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace vaultTest
{
/** A crash helper's one download, run to its end on the helper's message loop; prints "completed" or "failed" with
    the message. The exit status: 0 for a success without notes. */
inline int runHelperDownload (const Product& product)
{
    DownloadService service;
    bool done = false, ok = false;
    juce::String message;
    service.downloadProduct (product, {},
                             [&] (const juce::String&, bool success, const juce::String& text)
                             {
                                 done = true;
                                 ok = success;
                                 message = text;
                             });

    auto* mm = juce::MessageManager::getInstance();
    while (!done)
        mm->runDispatchLoopUntil (20);

    std::printf ("%s %s\n", ok ? "completed" : "failed", message.toRawUTF8());
    std::fflush (stdout);
    return ok && message.isEmpty() ? 0 : 1;
}
} // namespace vaultTest

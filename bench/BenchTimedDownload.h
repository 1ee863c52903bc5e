#pragma once

// One download through the hub's download service, timed as the benchmarks time it.

#include "vault/DownloadService.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace benchTimedDownload
{
inline double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** One download through verification and promotion, timed from the request to the completion. Negative on failure. */
inline double timeHubDownload (const Product& product)
{
    DownloadService service;
    bool done = false, ok = false;
    const auto start = nowSeconds();
    double finished = 0.0;
    service.downloadProduct (product, {},
                             [&] (const juce::String&, bool success, const juce::String& message)
                             {
                                 finished = nowSeconds();
                                 done = true;
                                 ok = success && message.isEmpty();
                                 if (!ok)
                                     std::fprintf (stderr, "download: %s\n", message.toRawUTF8());
                             });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return ok ? finished - start : -1.0;
}
} // namespace benchTimedDownload

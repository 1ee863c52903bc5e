/*
 * Runs one wait on a private thread: run() blocks on wakeEvent for the timeout and calls the
 * callback only when nothing signalled it first; finish() signals and joins.
 */
#include "ai/HubCancellationDeadline.h"

HubCancellationDeadline::HubCancellationDeadline (int milliseconds, std::function<void()> callback)
    : juce::Thread ("ORVEN Hub request deadline")
    , timeoutMs (milliseconds < 2 ? 1 : milliseconds)
    , onDeadline (std::move (callback))
{
}

HubCancellationDeadline::~HubCancellationDeadline()
{
    finish();
}

void HubCancellationDeadline::start()
{
    startThread();
}

void HubCancellationDeadline::run()
{
    if (wakeEvent.wait (timeoutMs))
        return;

    // exchange lets only the first timeout fire the callback.
    if (!fired.exchange (true) && onDeadline != nullptr)
        onDeadline();
}

void HubCancellationDeadline::finish()
{
    wakeEvent.signal();
    waitForThreadToExit (-1);
}

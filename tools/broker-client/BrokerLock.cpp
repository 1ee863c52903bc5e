#include "BrokerLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// flock cannot wait with a deadline, so a waiting client asks again: soon at first, then at most every 0.2 ms while
// the queue moves (a holder's exchange takes a fraction of a millisecond, and the hand-over waits for the next look),
// and every 2 ms once it has waited longer than a quick queue takes (a holder may wait half a minute for a completion).
constexpr std::chrono::microseconds firstPause{50};
constexpr std::chrono::microseconds queuePause{200};
constexpr std::chrono::microseconds longWaitPause{2000};
constexpr double longWaitAfterMs = 250.0;
} // namespace

BrokerLock::BrokerLock (juce::File lockFile)
    : file (std::move (lockFile))
{
}

BrokerLock::~BrokerLock()
{
    release();
}

BrokerLock::Result BrokerLock::acquire (double deadlineMs)
{
    release();

    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Result::missing : Result::refused;

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        release();
        return Result::refused;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto pause = firstPause;
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return Result::acquired;
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            release();
            return Result::refused;
        }
        if (juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
        {
            release();
            return Result::timedOut;
        }
        std::this_thread::sleep_for (pause);
        const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
        pause = std::min (pause * 2, waited < longWaitAfterMs ? queuePause : longWaitPause);
    }
}

void BrokerLock::release()
{
    // Closing the only descriptor of this open file drops its lock.
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

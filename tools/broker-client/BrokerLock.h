#pragma once

#include <juce_core/juce_core.h>

/** A client's turn at the broker: an exclusive flock on the lock file the hub keeps beside its descriptor
    ("ai-broker.lock", in the owner-only broker folder). Every client that holds it from reading the descriptor to
    reading its answer is alone in its pipe cycle. flock locks belong to an open file, so two objects exclude each
    other even in one process. Released when the object goes.
*/
class BrokerLock
{
public:
    enum class Result
    {
        acquired,
        missing,  // no lock file (yet): the hub has not run
        refused,  // something other than a regular file of this user at the path
        timedOut, // another client kept its turn past the deadline
    };

    explicit BrokerLock (juce::File lockFile);
    ~BrokerLock();

    /** Opens the lock file (never following a link) and waits for the lock until the deadline, a value of
        juce::Time::getMillisecondCounterHiRes(). */
    Result acquire (double deadlineMs);

    void release();

    bool isHeld() const { return fd >= 0; }

private:
    const juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (BrokerLock)
};

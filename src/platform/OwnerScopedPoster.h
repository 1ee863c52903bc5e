#pragma once

#include <atomic>
#include <functional>
#include <memory>

/** Hands results from any thread back to the message thread on behalf of one owner.

    The owner (a service) holds a poster as a member and gives its workers a Handle, never a pointer to itself. A call
    posted with Handle::post runs on the message thread only while the poster exists: the poster's destructor cancels
    every call still pending, so no result reaches an owner that has gone. Handle::postAnyway is for contracts where
    the caller's callback must run whatever happened to the owner; it is told whether the owner is still there.

    Posted calls run in the order they were posted. Create and destroy the poster on the message thread.
*/
class OwnerScopedPoster
{
public:
    class Handle
    {
    public:
        Handle() = default;

        /** Runs the call on the message thread later, if the owner still exists then. False when the message loop
            is gone (the call is destroyed without running). */
        bool post (std::function<void()> call) const;

        /** Runs the call on the message thread later whether or not the owner still exists, and tells it which. */
        bool postAnyway (std::function<void (bool ownerAlive)> call) const;

    private:
        friend class OwnerScopedPoster;
        explicit Handle (std::shared_ptr<const std::atomic<bool>> aliveFlag)
            : alive (std::move (aliveFlag))
        {
        }
        std::shared_ptr<const std::atomic<bool>> alive;
    };

    OwnerScopedPoster();
    ~OwnerScopedPoster();

    /** A copyable handle for workers; it stays valid (and harmless) after the poster has gone. */
    Handle handle() const;

    /** Shorthand for handle().post (call). */
    bool post (std::function<void()> call) const;

private:
    std::shared_ptr<std::atomic<bool>> alive;

    OwnerScopedPoster (const OwnerScopedPoster&) = delete;
    OwnerScopedPoster& operator= (const OwnerScopedPoster&) = delete;
};

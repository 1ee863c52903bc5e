#include "platform/OwnerScopedPoster.h"

#include <juce_events/juce_events.h>

bool OwnerScopedPoster::Handle::post (std::function<void()> call) const
{
    return postAnyway (
        [call = std::move (call)] (bool ownerAlive)
        {
            if (ownerAlive && call)
                call();
        });
}

bool OwnerScopedPoster::Handle::postAnyway (std::function<void (bool ownerAlive)> call) const
{
    if (alive == nullptr || call == nullptr)
        return false;

    // The flag is read on the message thread, where the owner is destroyed, so it cannot change under the call.
    return juce::MessageManager::callAsync (
        [flag = alive, call = std::move (call)]() mutable
        {
            call (flag->load());
            call = nullptr; // captured state is released on the message thread, where it was meant to live
        });
}

OwnerScopedPoster::OwnerScopedPoster()
    : alive (std::make_shared<std::atomic<bool>> (true))
{
}

OwnerScopedPoster::~OwnerScopedPoster()
{
    alive->store (false);
}

OwnerScopedPoster::Handle OwnerScopedPoster::handle() const
{
    return Handle (alive);
}

bool OwnerScopedPoster::post (std::function<void()> call) const
{
    return handle().post (std::move (call));
}

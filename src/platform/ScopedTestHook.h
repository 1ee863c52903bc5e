#pragma once

#if ORVEN_TEST_HOOKS

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platformHooks
{
/** A test hook installed for the whole process while the object lives; the previous one comes back afterwards.

    Signature is the hook's function type; Tag only tells hooks of the same signature apart, so that each seam keeps
    a slot of its own. Installing and reading are thread-safe: a reader holds its own reference, so a hook removed
    meanwhile stays alive until the call it is making returns. Compiled only into test builds.
*/
template <typename Signature, typename Tag>
class ScopedTestHook
{
public:
    using Hook = std::function<Signature>;

    explicit ScopedTestHook (Hook hook)
    {
        auto installed = std::make_shared<const Hook> (std::move (hook));
        const std::lock_guard<std::mutex> lock (getLock());
        previous = std::exchange (getSlot(), std::move (installed));
    }

    ~ScopedTestHook()
    {
        const std::lock_guard<std::mutex> lock (getLock());
        getSlot() = std::move (previous);
    }

    /** The hook installed now, or null. */
    static std::shared_ptr<const Hook> current()
    {
        const std::lock_guard<std::mutex> lock (getLock());
        return getSlot();
    }

private:
    static std::mutex& getLock()
    {
        static std::mutex lock;
        return lock;
    }

    static std::shared_ptr<const Hook>& getSlot()
    {
        static std::shared_ptr<const Hook> slot;
        return slot;
    }

    std::shared_ptr<const Hook> previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedTestHook)
};
} // namespace platformHooks

#endif

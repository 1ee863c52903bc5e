/*
 * Detached std::thread creation, with the system_error the constructor throws turned into a false
 * result.
 */
#include "platform/DetachedThread.h"

#include <system_error>
#include <thread>

namespace detachedThread
{
bool launch (std::function<void()> function)
{
    try
    {
        std::thread (std::move (function)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace detachedThread

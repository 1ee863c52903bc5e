/*
 * Runs each job on a detached thread and keeps a process-wide count of the jobs that shutdown
 * waits for. launch raises the count before the thread starts, and the thread lowers it after the
 * job and its captures are released. waitForAllJobs waits on the condition variable for the count
 * to reach zero.
 */
#include "platform/BackgroundWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>

namespace backgroundWork
{
namespace
{
struct JobCount
{
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
};

/** Never destroyed: a job may still end after static destruction has begun at exit. */
JobCount& jobCount()
{
    static auto* count = new JobCount();
    return *count;
}

void changeCount (int delta)
{
    auto& count = jobCount();
    const std::lock_guard<std::mutex> guard (count.lock);
    count.running += delta;
    count.changed.notify_all();
}

void nameThisThread (const std::string& name)
{
#if defined(__APPLE__)
    pthread_setname_np (name.c_str());
#elif defined(__linux__)
    // Cut to 15 bytes, the most Linux allows a thread name.
    pthread_setname_np (pthread_self(), name.substr (0, 15).c_str());
#else
    (void)name;
#endif
}
} // namespace

bool launch (const char* threadName, std::function<void()> job, AtShutdown atShutdown)
{
    // Raised before the thread exists, so a job that ends at once never drives the count below
    // zero.
    const bool counted = atShutdown == AtShutdown::waitForJob;
    if (counted)
        changeCount (+1);

    try
    {
        std::thread (
            [name = std::string (threadName != nullptr ? threadName : ""), job = std::move (job), counted]() mutable
            {
                nameThisThread (name);
                job();
                job = nullptr; // whatever the job holds is released before it counts as done

                if (counted)
                    changeCount (-1);
            })
            .detach();
        return true;
    }
    catch (const std::system_error&)
    {
        // The job never runs, so its increment is undone.
        if (counted)
            changeCount (-1);
        return false;
    }
}

int runningJobCount()
{
    auto& count = jobCount();
    const std::lock_guard<std::mutex> guard (count.lock);
    return count.running;
}

bool waitForAllJobs (int timeoutMs)
{
    auto& count = jobCount();
    std::unique_lock<std::mutex> guard (count.lock);
    // The predicate is checked under the lock, so a job ending just before the wait is not missed.
    return count.changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                   [&count] { return count.running == 0; });
}
} // namespace backgroundWork

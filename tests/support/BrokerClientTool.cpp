/*
 * Starts orven-broker-client processes with posix_spawn, giving each its own stdout and stderr
 * pipes. A worker thread then collects their output with poll until every pipe has closed or the
 * deadline passes. Each child is then reaped, and any that still held a pipe open is killed first.
 * Meanwhile the calling thread keeps pumping the message loop until the worker reports it is done,
 * and the results keep the order of the argument lists.
 */
#include "support/BrokerClientTool.h"

#include "support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so each client inherits this test's environment.
extern char** environ;

namespace orvenTest
{
namespace
{
using Clock = std::chrono::steady_clock;

/** One client process with its stdout and stderr on pipes of their own. */
struct RunningClient
{
    pid_t pid = -1;
    // Read ends of the pipes; -1 once closed, or when they were never opened.
    int out = -1, err = -1;
    std::string outBytes, errBytes;
    Clock::time_point started;
};

RunningClient startClient (const juce::StringArray& arguments)
{
    RunningClient client;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps these pipe ends out of other spawned children. The dup2 copies onto stdout
    // and stderr do not carry the flag, so only this child writes to them, and EOF arrives when it
    // exits.
    if (::pipe2 (outPipe, O_CLOEXEC) != 0)
        return client;
    if (::pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        ::close (outPipe[0]);
        ::close (outPipe[1]);
        return client;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);

    // The strings are kept in storage so the char pointers in argv stay valid through the spawn.
    // argv[0] is the full path because posix_spawn does no PATH search.
    std::vector<std::string> storage{brokerClientExecutable().getFullPathName().toStdString()};
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    client.started = Clock::now();
    // If the spawn fails, the write ends are still closed below, so the read ends report EOF at
    // once.
    if (posix_spawn (&client.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        client.pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    ::close (outPipe[1]);
    ::close (errPipe[1]);
    client.out = outPipe[0];
    client.err = errPipe[0];
    return client;
}

/** Reads every client's output until all have closed it or the time is up, then reaps them (killing the late). */
std::vector<BrokerClientRun> finishClients (std::vector<RunningClient>& clients, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    std::vector<BrokerClientRun> runs (clients.size());

    for (;;)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, bool>> owners; // client index, stdout?
        for (size_t i = 0; i < clients.size(); ++i)
        {
            if (clients[i].out >= 0)
            {
                fds.push_back ({clients[i].out, POLLIN, 0});
                owners.push_back ({i, true});
            }
            if (clients[i].err >= 0)
            {
                fds.push_back ({clients[i].err, POLLIN, 0});
                owners.push_back ({i, false});
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        if (fds.empty() || left <= 0)
            break;
        // Each wait is capped at 200 ms, so the deadline is rechecked often. A failed poll, such
        // as one interrupted by a signal, just loops again.
        if (::poll (fds.data(), fds.size(), (int)std::min<long long> (left, 200)) < 0)
            continue;

        for (size_t k = 0; k < fds.size(); ++k)
        {
            if (fds[k].revents == 0)
                continue;
            auto& client = clients[owners[k].first];
            auto& fd = owners[k].second ? client.out : client.err;
            char chunk[4096];
            // A single read per ready descriptor. A hang-up reads 0 and an error reads below 0,
            // and both close that pipe.
            const auto n = ::read (fd, chunk, sizeof (chunk));
            if (n > 0)
                (owners[k].second ? client.outBytes : client.errBytes).append (chunk, (size_t)n);
            else
            {
                ::close (fd);
                fd = -1;
                // Elapsed time is stored here only when stderr closes after stdout has already
                // closed. In other cases it is filled in at reap time.
                if (!owners[k].second && client.out < 0)
                    runs[owners[k].first].milliseconds =
                        std::chrono::duration<double, std::milli> (Clock::now() - client.started).count();
            }
        }
    }

    for (size_t i = 0; i < clients.size(); ++i)
    {
        auto& client = clients[i];
        auto& run = runs[i];
        // Both pipes at EOF counts as done. A client still holding either pipe open is killed
        // before waitpid, so reaping never blocks past the deadline.
        const bool finished = client.out < 0 && client.err < 0;
        for (auto* fd : {&client.out, &client.err})
            if (*fd >= 0)
                ::close (*fd);

        if (client.pid > 0)
        {
            if (!finished)
                ::kill (client.pid, SIGKILL);
            int status = 0;
            ::waitpid (client.pid, &status, 0);
            // Only a normal exit sets the code; a killed or signalled client keeps -1.
            if (finished && WIFEXITED (status))
                run.exitCode = WEXITSTATUS (status);
        }
        if (run.milliseconds == 0)
            run.milliseconds = std::chrono::duration<double, std::milli> (Clock::now() - client.started).count();

        run.output = juce::String::fromUTF8 (client.outBytes.data(), (int)client.outBytes.size());
        run.errorOutput = juce::String::fromUTF8 (client.errBytes.data(), (int)client.errBytes.size());
        run.response = juce::JSON::parse (run.output);
    }
    return runs;
}
} // namespace

juce::File brokerClientExecutable()
{
    const auto fromBuild = juce::SystemStats::getEnvironmentVariable ("ORVEN_BIN_DIR", {});
    // $ORVEN_BIN_DIR wins when set and non-empty. Otherwise the directory two levels above the
    // test executable is used.
    const auto binDir = fromBuild.isNotEmpty() ? juce::File (fromBuild)
                                               : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                     .getParentDirectory()
                                                     .getParentDirectory();
    return binDir.getChildFile ("orven-broker-client");
}

BrokerClientRun runBrokerClient (const juce::StringArray& arguments, int timeoutMs)
{
    // front() is safe because exactly one argument list is passed.
    return runBrokerClientsTogether ({arguments}, timeoutMs).front();
}

std::vector<BrokerClientRun> runBrokerClientsTogether (const std::vector<juce::StringArray>& argumentLists,
                                                       int timeoutMs)
{
    std::vector<RunningClient> clients;
    for (const auto& arguments : argumentLists)
        clients.push_back (startClient (arguments));

    std::vector<BrokerClientRun> runs;
    std::atomic<bool> finished{false};
    // Collection blocks in the worker so this thread can keep the message loop running. runs is
    // only read after join.
    std::thread worker (
        [&]
        {
            runs = finishClients (clients, timeoutMs);
            finished = true;
        });
    // The extra 10 s lets finishClients hit its own deadline, kill and reap before pumping gives
    // up.
    pumpUntil ([&] { return finished.load(); }, timeoutMs + 10000);
    worker.join();
    return runs;
}
} // namespace orvenTest

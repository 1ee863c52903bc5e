/*
 * Starts a test program from beside the test executable with posix_spawn, feeding its stdout
 * through a pipe that readLine polls and splits into lines; pid and reaped decide whether the
 * destructor must still kill and collect the child.
 */
#include "support/HelperProcess.h"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace orvenTest
{
HelperProcess::HelperProcess (const juce::String& programName, const juce::StringArray& arguments)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child the write end becomes stdout and both original descriptors close, so only
    // stdout holds the pipe there.
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, fds[0]);
    posix_spawn_file_actions_addclose (&actions, fds[1]);

    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getSiblingFile (programName)
                             .getFullPathName();
    // The strings stay in storage through the spawn, since argv points into them.
    std::vector<std::string> storage{program.toStdString()};
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    if (posix_spawn (&pid, program.toRawUTF8(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    readEnd = fds[0];
}

HelperProcess::~HelperProcess()
{
    if (pid > 0 && !reaped)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    if (readEnd >= 0)
        ::close (readEnd);
}

void HelperProcess::sendSignal (int signalNumber)
{
    if (pid > 0 && !reaped)
        ::kill (pid, signalNumber);
}

std::string HelperProcess::readLine (int timeoutMs)
{
    for (;;)
    {
        const auto newline = buffer.find ('\n');
        if (newline != std::string::npos)
        {
            auto line = buffer.substr (0, newline);
            buffer.erase (0, newline + 1);
            return line;
        }

        // The timeout applies to each wait for data, so a slow trickle can run longer; an empty
        // output line also returns an empty string.
        pollfd p{readEnd, POLLIN, 0};
        if (::poll (&p, 1, timeoutMs) <= 0)
            return {};
        char chunk[512];
        const auto n = ::read (readEnd, chunk, sizeof (chunk));
        if (n <= 0)
            return {};
        buffer.append (chunk, (size_t)n);
    }
}

void HelperProcess::killHard()
{
    ::kill (pid, SIGKILL);
}

int HelperProcess::wait()
{
    int status = 0;
    ::waitpid (pid, &status, 0);
    // Marking the child reaped stops the destructor from signalling a process id that may now
    // belong to another process.
    reaped = true;
    return status;
}
} // namespace orvenTest

#include "support/BrokerClientTool.h"

#include "support/MessagePump.h"

#include <atomic>
#include <thread>

namespace orvenTest
{
juce::File brokerClientExecutable()
{
    const auto fromBuild = juce::SystemStats::getEnvironmentVariable ("ORVEN_BIN_DIR", {});
    const auto binDir = fromBuild.isNotEmpty() ? juce::File (fromBuild)
                                               : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                     .getParentDirectory()
                                                     .getParentDirectory();
    return binDir.getChildFile ("orven-broker-client");
}

BrokerClientRun runBrokerClient (const juce::StringArray& arguments, int timeoutMs)
{
    juce::StringArray command{brokerClientExecutable().getFullPathName()};
    command.addArray (arguments);

    BrokerClientRun run;
    std::atomic<bool> finished{false};
    std::thread worker (
        [&]
        {
            juce::ChildProcess process;
            if (process.start (command, juce::ChildProcess::wantStdOut))
            {
                run.output = process.readAllProcessOutput();
                if (process.waitForProcessToFinish (timeoutMs))
                    run.exitCode = (int)process.getExitCode();
                else
                    process.kill();
            }
            finished = true;
        });
    pumpUntil ([&] { return finished.load(); }, timeoutMs + 10000);
    worker.join();
    run.response = juce::JSON::parse (run.output);
    return run;
}
} // namespace orvenTest

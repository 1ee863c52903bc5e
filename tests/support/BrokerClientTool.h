#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvenTest
{
/** What one run of orven-broker-client gave: its exit code (-1 when it could not start or did not end in time), what
    it printed (stdout, and stderr apart) and the stdout parsed as JSON, and how long it ran. */
struct BrokerClientRun
{
    int exitCode = -1;
    juce::String output;
    juce::String errorOutput;
    juce::var response;
    double milliseconds = 0;
};

/** The built orven-broker-client: in $ORVEN_BIN_DIR, else beside the tests' folder. */
juce::File brokerClientExecutable();

/** Runs orven-broker-client with the arguments in its own process, as the DAW would, with the test's environment
    (its temporary home, so the descriptor a broker published there is found). The message loop keeps running while
    it waits, as it does in the application. */
BrokerClientRun runBrokerClient (const juce::StringArray& arguments, int timeoutMs = 60000);

/** Starts one orven-broker-client per argument list, all at once (each process is started before any is waited for),
    and waits for them all; the runs in the same order. */
std::vector<BrokerClientRun> runBrokerClientsTogether (const std::vector<juce::StringArray>& argumentLists,
                                                       int timeoutMs = 90000);
} // namespace orvenTest

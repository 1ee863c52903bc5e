#pragma once

#include <juce_core/juce_core.h>

namespace orvenTest
{
/** What one run of orven-broker-client gave: its exit code (-1 when it could not start or did not end in time), what
    it printed and that parsed as JSON. */
struct BrokerClientRun
{
    int exitCode = -1;
    juce::String output;
    juce::var response;
};

/** The built orven-broker-client: in $ORVEN_BIN_DIR, else beside the tests' folder. */
juce::File brokerClientExecutable();

/** Runs orven-broker-client with the arguments in its own process, as the DAW would, with the test's environment
    (its temporary home, so the descriptor a broker published there is found). The message loop keeps running while
    it waits, as it does in the application. */
BrokerClientRun runBrokerClient (const juce::StringArray& arguments, int timeoutMs = 60000);
} // namespace orvenTest

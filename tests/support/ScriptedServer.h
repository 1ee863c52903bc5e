#pragma once

#include <juce_core/juce_core.h>

namespace orvenTest
{
/** The misbehaving vendor server of the test world (tests/support/testworld/scripted_server.py) on 127.0.0.3:443,
    reached as https://scripted.orven.example. It serves the files written under docroot(); the first segment of a
    URL's path chooses how: "full", "truncated", "no-length", "stall", "slow", "ranged", "cut", "hold", "redirect",
    "redirect-http", or "status/<code>" (see tests/support/README.md); port 8443 never completes a TLS handshake. Runs
    while the object lives; only meaningful inside netns-run. */
class ScriptedServer
{
public:
    /** Starts the server and waits until it accepts connections. */
    ScriptedServer();
    ~ScriptedServer();

    bool isRunning() const { return running; }

    /** The folder it serves. */
    static juce::File docroot();

    /** Writes the bytes at the relative path under the docroot and returns "https://scripted.orven.example/" +
        mode + "/" + path. */
    static juce::String serve (const juce::String& mode, const juce::String& path, const juce::MemoryBlock& bytes);

    /** The URL of a file already in the docroot, sent the given way. */
    static juce::String url (const juce::String& mode, const juce::String& path);

private:
    juce::ChildProcess process;
    bool running = false;
};
} // namespace orvenTest

#include "support/ScriptedServer.h"

#include "support/TestWorld.h"

namespace orvenTest
{
ScriptedServer::ScriptedServer()
{
    const auto script = juce::File (ORVEN_TEST_SUPPORT_DIR).getChildFile ("testworld/scripted_server.py");
    // Outside the test world, or without the script, the object stays with running false and no
    // process.
    if (!testWorld::isActive() || !script.existsAsFile())
        return;

    docroot().createDirectory();
    if (!process.start (juce::StringArray{"python3", script.getFullPathName()}, 0))
        return;

    // Ready once it accepts a connection.
    for (int attempt = 0; attempt < 200 && !running; ++attempt)
    {
        juce::StreamingSocket socket;
        running = socket.connect ("127.0.0.3", 443, 100);
        if (!running)
            juce::Thread::sleep (25);
    }
}

ScriptedServer::~ScriptedServer()
{
    if (process.isRunning())
    {
        process.kill();
        // Waits up to 5 seconds for the killed process to exit.
        process.waitForProcessToFinish (5000);
    }
}

juce::File ScriptedServer::docroot()
{
    return testWorld::root().getChildFile ("www").getChildFile (testWorld::scriptedHost);
}

juce::String ScriptedServer::url (const juce::String& mode, const juce::String& path)
{
    return testWorld::url (testWorld::scriptedHost, "/" + mode + "/" + path);
}

juce::String ScriptedServer::serve (const juce::String& mode, const juce::String& path, const juce::MemoryBlock& bytes)
{
    const auto file = docroot().getChildFile (path);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return url (mode, path);
}
} // namespace orvenTest

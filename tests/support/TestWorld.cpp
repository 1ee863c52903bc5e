/*
 * Locates the per-run test world from ORVEN_TESTWORLD and writes the files the test servers serve.
 * Every serve helper maps a '/'-rooted path onto the host's docroot, writes there, and returns the
 * URL that reaches it. clearServedFiles empties the docroots between tests, because the world
 * outlives any single test.
 */
#include "support/TestWorld.h"

namespace orvenTest::testWorld
{
bool isActive()
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("ORVEN_TESTWORLD", {});
    // Both conditions are needed: the variable must be set and must name an existing directory.
    return dir.isNotEmpty() && juce::File (dir).isDirectory();
}

juce::File root()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("ORVEN_TESTWORLD", {}));
}

juce::File caCertificate()
{
    return root().getChildFile ("ca/ca.crt");
}
juce::File serverCertificate()
{
    return root().getChildFile ("ca/server.crt");
}
juce::File serverKey()
{
    return root().getChildFile ("ca/server.key");
}

juce::File docroot (const juce::String& host)
{
    return root().getChildFile ("www").getChildFile (host);
}

juce::String url (const juce::String& host, const juce::String& path)
{
    return (host == mirrorHost ? "http://" : "https://") + host + path;
}

namespace
{
juce::File servedFile (const juce::String& host, const juce::String& path)
{
    // The path must start with '/' and contain no "..", which keeps it inside the docroot. The
    // check runs in debug builds only.
    jassert (path.startsWithChar ('/') && !path.contains (".."));
    // The leading '/' is dropped so the file lands under the docroot, e.g. "/x/y.bin" becomes
    // docroot/x/y.bin.
    return docroot (host).getChildFile (path.substring (1));
}
} // namespace

juce::String serveText (const juce::String& host, const juce::String& path, const juce::String& text)
{
    const auto file = servedFile (host, path);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, nullptr);
    return url (host, path);
}

juce::String serveBytes (const juce::String& host, const juce::String& path, const juce::MemoryBlock& bytes)
{
    const auto file = servedFile (host, path);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return url (host, path);
}

juce::String serveFile (const juce::String& host, const juce::String& path, const juce::File& file)
{
    const auto served = servedFile (host, path);
    served.getParentDirectory().createDirectory();
    // An existing file at the served path is removed first so the new link takes its place.
    served.deleteFile();
    file.createSymbolicLink (served, true);
    return url (host, path);
}

void stopServing (const juce::String& host, const juce::String& path)
{
    servedFile (host, path).deleteFile();
}

void clearServedFiles()
{
    // The scripted server's docroot is emptied too, since it lives under the same www tree.
    for (const auto* host : {hubHost, downloadsHost, scriptedHost, mirrorHost})
    {
        const auto dir = docroot (host);
        // Only the docroot's contents are deleted; the docroot folder itself stays for the server.
        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto child = entry.getFile();
            if (child.isDirectory())
                child.deleteRecursively (false);
            else
                child.deleteFile();
        }
    }
}

juce::String htmlErrorUrl (const juce::String& host, int status)
{
    return url (host, "/status/" + juce::String (status));
}

juce::String refusedUrl (const juce::String& path)
{
    // The refused host always gets an https URL through url().
    return url (downHost, path);
}
} // namespace orvenTest::testWorld

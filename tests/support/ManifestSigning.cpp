/*
 * Signs manifest text with the minisign command-line tool and serves it in the test network world.
 * A key comes either from the file the build names in ORVEN_MANIFEST_SIGNING_KEY or from a pair
 * made fresh with minisign -G. Either way, the public line is read from the .pub file. signBytes
 * signs a temporary manifest.json under a trusted comment from trustedComment, and
 * serveSignedManifest publishes the signature and the manifest on the hub host.
 */
#include "ManifestSigning.h"

#include "TestWorld.h"

#include <gtest/gtest.h>

#ifndef ORVEN_MANIFEST_SIGNING_KEY
#define ORVEN_MANIFEST_SIGNING_KEY ""
#endif

namespace
{
// Returns the first line starting with "RW", trimmed, or empty when there is none or the file
// cannot be read.
juce::String publicKeyLineOf (const juce::File& publicKeyFile)
{
    juce::StringArray lines;
    lines.addLines (publicKeyFile.loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("RW"))
            return line.trim();
    return {};
}

// Output is read before waiting so the tool cannot stall on a full pipe. A failed start returns
// false without a report, while a nonzero exit or a 30-second timeout fails the current test with
// the tool's output.
bool runMinisign (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command ("minisign");
    command.addArray (arguments);
    if (!process.start (command))
        return false;
    const auto output = process.readAllProcessOutput();
    const bool ok = process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "minisign failed: " << output;
    return ok;
}
} // namespace

namespace orvenTest
{
SigningKey demoSigningKey()
{
    const juce::File secret (juce::String (ORVEN_MANIFEST_SIGNING_KEY));
    // EXPECT_TRUE lets the test continue, so a missing key yields a SigningKey with an empty
    // public line.
    EXPECT_TRUE (secret.existsAsFile()) << "the build has no demo manifest key (ORVEN_MANIFEST_PUBLIC_KEYS was given)";
    return {secret, publicKeyLineOf (secret.withFileExtension ("pub"))};
}

SigningKey makeSigningKey (const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    const auto secret = folder.getChildFile (name + ".key");
    const auto pub = folder.getChildFile (name + ".pub");
    // Old files are removed first; -W makes a secret key without a password, so later signing
    // needs no prompt.
    secret.deleteFile();
    pub.deleteFile();
    runMinisign ({"-G", "-W", "-p", pub.getFullPathName(), "-s", secret.getFullPathName()});
    return {secret, publicKeyLineOf (pub)};
}

// For example, timestamp 1000 and expires 2000 give
// "timestamp:1000\tfile:manifest.json\texpires:2000"; an expires of 0 or below leaves that field
// out.
juce::String trustedComment (juce::int64 timestamp, juce::int64 expires)
{
    auto comment = "timestamp:" + juce::String (timestamp) + "\tfile:manifest.json";
    if (expires > 0)
        comment << "\texpires:" << juce::String (expires);
    return comment;
}

juce::int64 unixNow()
{
    return juce::Time::currentTimeMillis() / 1000;
}

juce::String signBytes (const juce::MemoryBlock& bytes, const SigningKey& key, const juce::String& comment, bool legacy)
{
    const juce::TemporaryFile data ("manifest.json");
    // replaceWithData deletes the file for no bytes, and an empty manifest is signed too.
    data.getFile().create();
    if (bytes.getSize() > 0)
        data.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    const auto signature = data.getFile().withFileExtension ("minisig");

    juce::StringArray arguments{"-S",
                                "-s",
                                key.secretKey.getFullPathName(),
                                "-m",
                                data.getFile().getFullPathName(),
                                "-x",
                                signature.getFullPathName(),
                                "-t",
                                comment};
    if (legacy)
        arguments.add ("-l");
    const bool ok = runMinisign (arguments);
    const auto text = ok ? signature.loadFileAsString() : juce::String();
    // Only the signature file is removed here; the data file goes when the TemporaryFile is
    // destroyed.
    signature.deleteFile();
    return text;
}

juce::String signText (const juce::String& text, const SigningKey& key, const juce::String& comment, bool legacy)
{
    return signBytes (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), key, comment, legacy);
}
} // namespace orvenTest

namespace orvenTest::testWorld
{
juce::String serveSignedManifest (const juce::String& text, juce::int64 timestamp, juce::int64 expires)
{
    return serveSignedManifest (text, demoSigningKey(), timestamp, expires);
}

juce::String serveSignedManifest (const juce::String& text, const SigningKey& key, juce::int64 timestamp,
                                  juce::int64 expires)
{
    // A timestamp of 0 or below means now. The signature is served first, and the manifest's URL
    // from serveText is what gets returned.
    const auto comment = trustedComment (timestamp > 0 ? timestamp : unixNow(), expires);
    serveText (hubHost, "/manifest.json.minisig", signText (text, key, comment));
    return serveText (hubHost, "/manifest.json", text);
}
} // namespace orvenTest::testWorld

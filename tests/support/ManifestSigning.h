#pragma once

#include <juce_core/juce_core.h>

/** Manifest signatures made by the real minisign, with the build's demo key or with keys made for one test. */
namespace orvenTest
{
struct SigningKey
{
    juce::File secretKey;
    juce::String publicKeyLine; // the base64 line the hub pins
};

/** The demo key pair the build made and pinned (cmake/OrvenManifestKeys.cmake). */
SigningKey demoSigningKey();

/** A fresh key pair in the folder (minisign -G -W). */
SigningKey makeSigningKey (const juce::File& folder, const juce::String& name);

/** "timestamp:<seconds>\tfile:manifest.json", with "\texpires:<seconds>" when expires is above 0. */
juce::String trustedComment (juce::int64 timestamp, juce::int64 expires = 0);

/** The Unix time now, in seconds. */
juce::int64 unixNow();

/** The text of a minisign signature of the bytes: pre-hashed ("ED"), or the legacy form ("Ed"). Fails the current
    test (and returns empty) when minisign fails. */
juce::String signBytes (const juce::MemoryBlock& bytes, const SigningKey& key, const juce::String& comment,
                        bool legacy = false);
juce::String signText (const juce::String& text, const SigningKey& key, const juce::String& comment,
                       bool legacy = false);
} // namespace orvenTest

namespace orvenTest::testWorld
{
/** Serves the manifest at https://hub.orven.example/manifest.json with its signature beside it, signed by the key
    (the demo key by default) with the timestamp (now by default). Returns the manifest's URL. */
juce::String serveSignedManifest (const juce::String& text, juce::int64 timestamp = 0, juce::int64 expires = 0);
juce::String serveSignedManifest (const juce::String& text, const SigningKey& key, juce::int64 timestamp,
                                  juce::int64 expires = 0);
} // namespace orvenTest::testWorld

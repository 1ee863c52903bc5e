#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

/** The network test world that tests/support/netns-run sets up (see tests/support/README.md): nginx serving the
    vendor's hosts over HTTPS from docroots the tests write into, a host with nothing listening, and fixed HTML
    error answers. Only meaningful inside netns-run. */
namespace orvenTest::testWorld
{
inline constexpr const char* hubHost = "hub.orven.example";             // 127.0.0.1, nginx
inline constexpr const char* downloadsHost = "downloads.orven.example"; // 127.0.0.1, nginx
inline constexpr const char* scriptedHost = "scripted.orven.example";   // 127.0.0.3, free for a test's own server
inline constexpr const char* downHost = "down.orven.example";           // 127.0.0.4, connection refused
inline constexpr const char* mirrorHost = "mirror.orven.example";       // 127.0.0.5, nginx, plain http on port 80

/** True when running inside netns-run (ORVEN_TESTWORLD names an existing directory). */
bool isActive();

/** The per-run directory ($ORVEN_TESTWORLD). */
juce::File root();

/** The test CA's certificate and the server certificate and key for a test's own TLS server. */
juce::File caCertificate();
juce::File serverCertificate();
juce::File serverKey();

/** The folder nginx serves for a vendor host. */
juce::File docroot (const juce::String& host);

/** "https://" + host + path ("http://" for the plain-http mirror host); path starts with '/'. */
juce::String url (const juce::String& host, const juce::String& path);

/** Writes the text (exact bytes, UTF-8, no conversion) under the host's docroot and returns its URL. */
juce::String serveText (const juce::String& host, const juce::String& path, const juce::String& text);

/** Writes the bytes under the host's docroot and returns its URL. */
juce::String serveBytes (const juce::String& host, const juce::String& path, const juce::MemoryBlock& bytes);

/** Serves an existing file (a large build output, say) under the host's docroot through a symbolic link, without
    copying it, and returns its URL. */
juce::String serveFile (const juce::String& host, const juce::String& path, const juce::File& file);

/** Removes a served file; its URL then answers nginx's HTML 404 page. */
void stopServing (const juce::String& host, const juce::String& path);

/** Empties both vendor docroots (and the scripted server's, see ScriptedServer.h). The world lives for one netns-run
   (one test executable), so a fixture that wants a clean server calls this in SetUp. */
void clearServedFiles();

/** A URL on the host that answers the status (500 or 503) with an HTML body. */
juce::String htmlErrorUrl (const juce::String& host, int status);

/** A URL on the host where nothing listens (connection refused). */
juce::String refusedUrl (const juce::String& path);
} // namespace orvenTest::testWorld

/** Fails the current test (and returns from it) unless it runs inside netns-run. */
#define ORVEN_REQUIRE_TESTWORLD()                                                                                      \
    ASSERT_TRUE (::orvenTest::testWorld::isActive())                                                                   \
        << "this test needs the network test world: run it through tests/support/netns-run"

#pragma once

#include <curl/curl.h>

/** The system's trust store, parsed once per process and shared by every TLS connection the hub makes, on any thread.

    libcurl reads the CA bundle again for every request made through a fresh handle, which costs about as much as the
    rest of a small request; the hub is a long-running process, so it reads the bundle once and again only when the
    file changes (an update of the system's certificates). The bundle is the one libcurl was built to use.
*/
namespace trustStore
{
/** Points a request at the shared store instead of libcurl's own reading of the bundle. False when libcurl refused. */
bool useFor (CURL* handle);

/** Starts reading the bundle (and readying OpenSSL's TLS algorithms) on a background job and returns at once, so
    that a process about to make its first connection (the command line) finds both ready instead of waiting for
    them in its first handshake. */
void preload();
} // namespace trustStore

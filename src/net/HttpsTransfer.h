#pragma once

#include "net/HttpHeader.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** One request of the hub over HTTPS, on libcurl: HTTPS only (a mirror the user configured may be plain http, and then
    no redirect is followed), redirects only to HTTPS (a few, or none), TLS checked
    against the system's trust store, the proxy environment honoured as libcurl honours it, a connection timeout and
    a minimum speed. Header lines reach the receiver parsed as bytes (httpHeader), never as unchecked text.

    perform() blocks the calling thread (never the message thread) and looks at the receiver's keepGoing() about ten
    times a second in every phase: resolving, connecting, the TLS handshake, a silent server.
*/
class HttpsTransfer
{
public:
    struct Limits
    {
        int connectSeconds = 30; // the connection and its TLS handshake
        int slowSeconds = 60;    // moving fewer than minimumBytesPerSecond for this long fails the request
        long minimumBytesPerSecond = 1024;
        long maxRedirects = 5; // 0 follows none: the redirect itself is the answer
    };

    /** Lets requests made one after another reuse a connection to the same host, its TLS session and its name
        look-up, instead of a fresh handshake each (the manifest, its signature, the keyring, the next refresh).
        One request at a time: threads may take turns with it, never use it at once. */
    class ConnectionCache
    {
    public:
        ConnectionCache() = default;
        ~ConnectionCache();

        /** libcurl's share handle, made when the first request asks for it (so that a service holding a cache costs
            nothing until it makes a request); null when libcurl could not make one. */
        void* handle();

    private:
        void* share = nullptr;
        bool made = false;

        JUCE_DECLARE_NON_COPYABLE (ConnectionCache)
    };

    struct Request
    {
        juce::String url;
        ConnectionCache* connections = nullptr; // reuse connections kept here; a fresh one each when null
        Limits limits;
        const juce::MemoryBlock* postBody = nullptr; // a POST of these bytes when set, a GET otherwise
        std::vector<std::string> headerLines;        // "Name: value", sent as they are
        juce::int64 rangeFrom = 0;                   // above 0: asks for the bytes from here on
        bool plainHttpMirror = false;                // an http:// mirror: plain http allowed, no redirect followed
    };

    /** Receives one request's answer, on the thread that called perform(). */
    class Receiver
    {
    public:
        virtual ~Receiver() = default;

        /** A status line: what the earlier headers said belonged to a redirect or an interim answer. */
        virtual void answerStarted() {}

        virtual void headerReceived (const httpHeader::Field&) {}

        /** Called once with the final answer's status and Content-Length (-1 when none) before its first body bytes,
            or at the end of a successful answer that had none. False stops the transfer. */
        virtual bool answerReceived (int status, juce::int64 contentLength) = 0;

        /** False stops the transfer. */
        virtual bool bodyReceived (const char* data, size_t size) = 0;

        /** Asked about every 100 ms while the request runs; false cancels it. */
        virtual bool keepGoing() = 0;
    };

    enum class Ending
    {
        complete,          // the whole answer arrived
        stoppedByReceiver, // a callback said no
        cancelled,         // keepGoing() said no
        failed             // no connection, TLS, a timeout, too slow, cut short, a refused redirect
    };

    struct Result
    {
        Ending ending = Ending::failed;
        int status = 0;     // of the final answer, 0 when none arrived
        juce::String error; // a failure in plain words ("name not found", "connection refused", "TLS: …")
        bool timedOut = false;
        int connectionsOpened = 0; // new connections the request made (0: it reused one a cache kept)
    };

    /** Runs the request to its end. */
    static Result perform (const Request& request, Receiver& receiver);

    /** libcurl's global set-up, once; false when it failed. Called by perform(); call it before starting the first
        thread that transfers. */
    static bool initialiseLibrary();
};

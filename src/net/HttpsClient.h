#pragma once

#include "net/HttpsTransfer.h"

#include <functional>

/** Requests whose answers are small enough to hold in memory (the manifest, its signature, an OpenAI completion),
    over HttpsTransfer: the body is capped, and a request can be cancelled from any thread through its stop test.
    Blocking; call from a worker thread. */
class HttpsClient
{
public:
    struct Request
    {
        HttpsTransfer::Request transfer;
        juce::int64 maxBodyBytes = 0;     // a longer body ends the request as tooLarge
        std::function<bool()> shouldStop; // asked about every 100 ms; true cancels
    };

    enum class Outcome
    {
        complete,  // the whole answer, whatever its status
        refused,   // the URL is not https (nor a plain-http mirror's): nothing was sent
        tooLarge,  // the body passed maxBodyBytes (or its announced length did)
        cancelled, // shouldStop said so
        failed     // no connection, TLS, a timeout, too slow, cut short, a refused redirect
    };

    struct Response
    {
        Outcome outcome = Outcome::failed;
        int status = 0;                         // of the final answer, 0 when none arrived
        std::vector<httpHeader::Field> headers; // of the final answer, in the order received
        juce::MemoryBlock body;                 // what arrived, up to the cap
        juce::String error;                     // a failure in plain words (HttpsTransfer::Result::error)
        int connectionsOpened = 0;              // new connections made (0: one kept in the cache was reused)

        /** The value of the first header with this name (ignoring case), or empty. */
        juce::String header (const juce::String& name) const;

        /** 2xx and the whole body. */
        bool isSuccess() const noexcept { return outcome == Outcome::complete && status >= 200 && status <= 299; }
    };

    static Response fetch (const Request& request);
};

#pragma once

#include "net/HttpsTransfer.h"

#include <curl/curl.h>

#include <memory>

/** One request's libcurl handles and the state its callbacks share: the engine under HttpsTransfer::perform. The
    easy handle runs in a multi handle of its own, so that the receiver's keepGoing() is asked between waits of at
    most pollMs in every phase of the request. */
class CurlSession
{
public:
    CurlSession (const HttpsTransfer::Request& requestToRun, HttpsTransfer::Receiver& receiverToCall);

    /** Performs the request to its end, a failure, or a stop by the receiver. */
    HttpsTransfer::Result run();

    /** How often the loop asks the receiver whether to go on while libcurl waits. */
    static constexpr int pollMs = 100;

private:
    /** Header lists may carry a secret (an API key): their bytes are overwritten before they are freed. */
    struct HeaderListDeleter
    {
        void operator() (curl_slist* list) const;
    };

    using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

    bool configure (CURL* e);

    bool setHeaderLines (CURL* e);

    /** False for a line that would end early (a line break read from anywhere must not start a header of its own). */
    bool appendHeaderLine (const char* line);

    /** False when the receiver cancelled. */
    bool runToEnd (CURLM* multi);

    long statusNow() const;

    bool takeAnswer();

    size_t body (const char* data, size_t size);

    void header (const char* data, size_t size);

    static size_t bodyCallback (char* data, size_t size, size_t count, void* user);

    static size_t headerCallback (char* data, size_t size, size_t count, void* user);

    const HttpsTransfer::Request& request;
    HttpsTransfer::Receiver& receiver;
    HeaderList headerList;
    CURL* handle = nullptr;
    bool answerSeen = false, refusedByReceiver = false;

    JUCE_DECLARE_NON_COPYABLE (CurlSession)
};

#pragma once

#include "ai/HubCredentialStore.h"
#include "net/HttpsClient.h"
#include "platform/OwnerScopedPoster.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** Sends one text prompt at a time to the OpenAI Responses API with the user's key and returns the model's output
    text or a classified failure with a sentence for the user.

    Requests run one at a time under a deadline that cancels the transfer; cancel() may come from any thread. The key
    is read from the store for each request and wiped as soon as it sits in the request's header text. Nothing here
    writes to the log: keys, inputs and answers never reach it.
*/
class HubOpenAiClient
{
public:
    /** Fixed numbers: the names are the error codes the broker sends to the DAW. */
    enum class ErrorClass
    {
        none = 0,
        missingKey = 1,
        invalidKey = 2,
        billing = 3,
        rateLimited = 4,
        badRequest = 5,
        serviceUnavailable = 6,
        timeout = 7,
        network = 8,
        responseTooLarge = 9,
        invalidResponse = 10,
        internal = 11
    };

    struct Result
    {
        bool ok = false;                // a non-empty output text from a 2xx response
        juce::String text;              // the model's output text, empty on failure
        juce::String upstreamRequestId; // OpenAI's request id from the response headers, trimmed
        juce::String message;           // the sentence for the user, empty on success
        ErrorClass errorClass = ErrorClass::internal;
        int httpStatus = 0; // 0 when no status was received
    };

    using ResultCallback = std::function<void (const Result&)>;

    static constexpr const char* modelName = "gpt-5.6-terra";
    static constexpr const char* endpointUrl = "https://api.openai.com/v1/responses";
    static constexpr int defaultDeadlineMs = 30000;
    /** How far the transfer's own limits (connecting, a silent server) sit above the deadline. A completion may
        rightly be silent for most of the deadline; so the deadline alone ends a request, classed as "timeout", and
        these limits only back it up. */
    static constexpr int transferLimitMarginMs = 5000;
    static constexpr int maximumInputBytes = 262144;
    static constexpr int maximumResponseBytes = 393216;
    static constexpr int minimumOutputTokens = 1;
    static constexpr int maximumOutputTokens = 4096;

    /** The store must outlive the client. The deadline is only shortened by tests. */
    explicit HubOpenAiClient (HubCredentialStore& store, int deadlineMs = defaultDeadlineMs);

    /** Cancels a request in flight and waits (up to 33 s) for a running key test; queued test callbacks are dropped. */
    ~HubOpenAiClient();

    /** A blocking request with the stored key. Refused on the message thread. */
    Result complete (const juce::String& input, int maxOutputTokens);

    /** Aborts the request in flight, or the next one to reach the network if none is. Safe from any thread. */
    void cancel();

    /** Tests the stored key on a background thread; the callback runs on the message thread unless the client has
        gone by then. Cancels any earlier test (whose callback still arrives first, with its cancelled outcome). Call
        on the message thread. */
    void testStoredKeyAsync (ResultCallback callback);

    /** The same with a key the user has typed but not stored. */
    void testEnteredKeyAsync (const juce::String& key, ResultCallback callback);

    static juce::String errorClassName (ErrorClass errorClass);

private:
    Result completeWithKey (const juce::String& input, int maxOutputTokens, const juce::MemoryBlock* keyBytes);
    Result performRequest (const juce::String& input, int maxOutputTokens, const juce::MemoryBlock* keyBytes);

    /** The outcome of a request that reached the transfer: the output text of a 2xx answer, or its failure. */
    static Result resultOf (const HttpsClient::Response& response);

    static Result classifyFailure (int httpStatus, const juce::String& body, bool connected,
                                   const juce::String& upstreamRequestId);
    static juce::String extractOutputText (const juce::String& body);
    void dispatchTestAsync (juce::MemoryBlock keyBytes, bool useKeyBytes, ResultCallback callback);

    HubCredentialStore& credentialStore;
    const int deadlineMs;
    juce::CriticalSection requestLock;
    std::atomic<bool> cancelled{false};
    std::unique_ptr<juce::Thread> testThread;

    OwnerScopedPoster poster; // key test results
    JUCE_DECLARE_NON_COPYABLE (HubOpenAiClient)
};

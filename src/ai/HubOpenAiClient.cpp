#include "ai/HubOpenAiClient.h"

#include "ai/HubCancellationDeadline.h"
#include "net/HttpsClient.h"
#include "platform/HubJsonFile.h"

#include <juce_events/juce_events.h>

#include <cstring>

namespace
{
constexpr const char* keyTestInput = "Reply with OK.";
constexpr int keyTestOutputTokens = 128;
constexpr int keyTestJoinTimeoutMs = 33000;

using Result = HubOpenAiClient::Result;
using ErrorClass = HubOpenAiClient::ErrorClass;

Result failure (ErrorClass errorClass, const juce::String& message, int httpStatus = 0,
                const juce::String& upstreamRequestId = {})
{
    Result result;
    result.ok = false;
    result.errorClass = errorClass;
    result.message = message;
    result.httpStatus = httpStatus;
    result.upstreamRequestId = upstreamRequestId;
    return result;
}

/** Overwrites a text's bytes before letting it go. Only for texts made here from the key bytes and never copied,
    whose buffer therefore belongs to that one object. */
void wipeText (juce::String& text) noexcept
{
    const auto size = text.getNumBytesAsUTF8();
    auto* bytes = const_cast<volatile char*> (text.toRawUTF8());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = 0;
    text.clear();
}

juce::String findUpstreamRequestId (const HttpsClient::Response& response)
{
    for (const auto& field : response.headers)
        if (field.name.equalsIgnoreCase ("x-request-id") || field.name.equalsIgnoreCase ("openai-request-id"))
            return field.value;
    return {};
}

/** The deadline alone ends a request (classed as "timeout"): a completion may rightly be silent for most of it, so
    the transfer's own limits sit a margin above it and only back it up. */
HttpsTransfer::Limits transferLimits (int deadlineMs)
{
    HttpsTransfer::Limits limits;
    const auto seconds = (deadlineMs + HubOpenAiClient::transferLimitMarginMs + 999) / 1000;
    limits.connectSeconds = seconds;
    limits.slowSeconds = seconds;
    limits.minimumBytesPerSecond = 1;
    limits.maxRedirects = 0;
    return limits;
}

/** "Authorization: Bearer <key>", built in one buffer reserved up front, so that no reallocation leaves a stray copy
    of the key behind. */
std::string authorizationLine (const juce::String& keyText, size_t keyBytes)
{
    static constexpr const char* prefix = "Authorization: Bearer ";
    std::string line;
    line.reserve (std::strlen (prefix) + keyBytes + 1);
    line += prefix;
    line += keyText.toRawUTF8();
    return line;
}

/** The Responses API request: the model, the input, nothing stored, the output tokens clamped. */
juce::MemoryBlock requestBody (const juce::String& input, int maxOutputTokens)
{
    juce::DynamicObject::Ptr request (new juce::DynamicObject());
    request->setProperty ("model", HubOpenAiClient::modelName);
    request->setProperty ("input", input);
    request->setProperty ("store", false);
    request->setProperty ("max_output_tokens", juce::jlimit (HubOpenAiClient::minimumOutputTokens,
                                                             HubOpenAiClient::maximumOutputTokens, maxOutputTokens));
    const auto body = hubJson::toJsonText (juce::var (request.get()), false);
    return {body.toRawUTF8(), body.getNumBytesAsUTF8()};
}

void wipeHeaderLines (std::vector<std::string>& lines) noexcept
{
    for (auto& line : lines)
    {
        auto* bytes = const_cast<volatile char*> (line.data());
        for (size_t i = 0; i < line.size(); ++i)
            bytes[i] = 0;
    }
    lines.clear();
}

/** The background thread of one key test. Never killed: its owner waits for it to end. */
class FunctionThread final : public juce::Thread
{
public:
    explicit FunctionThread (std::function<void()> functionToRun)
        : juce::Thread ("ORVEN Hub OpenAI test")
        , function (std::move (functionToRun))
    {
    }

    ~FunctionThread() override
    {
        signalThreadShouldExit();
        // Its request is cancelled and bounded by the deadline, so 33 s is ample. Should it still run, killing it
        // would leave the client's locks held; waiting on is the only safe course.
        if (!waitForThreadToExit (keyTestJoinTimeoutMs))
            waitForThreadToExit (-1);
    }

    void run() override { function(); }

private:
    std::function<void()> function;
};
} // namespace

HubOpenAiClient::HubOpenAiClient (HubCredentialStore& store, int deadline)
    : credentialStore (store)
    , deadlineMs (deadline)
{
}

HubOpenAiClient::~HubOpenAiClient()
{
    // Told to exit before the cancel, so that a test still queued for the request lock gives up instead of starting
    // a fresh request after the cancel has been spent.
    if (testThread != nullptr)
        testThread->signalThreadShouldExit();

    cancel();
    testThread.reset();
}

HubOpenAiClient::Result HubOpenAiClient::complete (const juce::String& input, int maxOutputTokens)
{
    return completeWithKey (input, maxOutputTokens, nullptr);
}

void HubOpenAiClient::cancel()
{
    // The request in flight looks at the flag about ten times a second.
    cancelled = true;
}

void HubOpenAiClient::testStoredKeyAsync (ResultCallback callback)
{
    dispatchTestAsync ({}, false, std::move (callback));
}

void HubOpenAiClient::testEnteredKeyAsync (const juce::String& key, ResultCallback callback)
{
    juce::MemoryBlock bytes (key.toRawUTF8(), key.getNumBytesAsUTF8());
    dispatchTestAsync (std::move (bytes), true, std::move (callback));
}

juce::String HubOpenAiClient::errorClassName (ErrorClass errorClass)
{
    switch (errorClass)
    {
        case ErrorClass::none:
            return "none";
        case ErrorClass::missingKey:
            return "missing_key";
        case ErrorClass::invalidKey:
            return "invalid_key";
        case ErrorClass::billing:
            return "billing";
        case ErrorClass::rateLimited:
            return "rate_limited";
        case ErrorClass::badRequest:
            return "bad_request";
        case ErrorClass::serviceUnavailable:
            return "service_unavailable";
        case ErrorClass::timeout:
            return "timeout";
        case ErrorClass::network:
            return "network";
        case ErrorClass::responseTooLarge:
            return "response_too_large";
        case ErrorClass::invalidResponse:
            return "invalid_response";
        case ErrorClass::internal:
            break;
    }
    return "internal";
}

HubOpenAiClient::Result HubOpenAiClient::completeWithKey (const juce::String& input, int maxOutputTokens,
                                                          const juce::MemoryBlock* keyBytes)
{
    // Refused before the lock: the message thread must never wait behind a request in flight.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return failure (ErrorClass::internal, "The AI request must run on a Hub worker thread.");

    const juce::ScopedLock requestScope (requestLock);

    const auto inputBytes = input.getNumBytesAsUTF8();
    if (inputBytes == 0 || inputBytes > (size_t)maximumInputBytes)
        return failure (ErrorClass::badRequest, "The AI request is empty or exceeds the 256 KB limit.");

    cancelled = false;

    // A thread told to exit while it queued for the lock (broker stop, a newer key test, the client going away) gives
    // up here: the cancel meant for it was cleared above. Its outcome is that of a transfer cancelled before it began.
    if (juce::Thread::currentThreadShouldExit())
        return classifyFailure (0, {}, false, {});

    HubCancellationDeadline deadline (deadlineMs, [this] { cancel(); });
    deadline.start();

    auto result = performRequest (input, maxOutputTokens, keyBytes);

    deadline.finish();
    if (deadline.hasFired())
        result = failure (ErrorClass::timeout, "The OpenAI request timed out. Try again.");

    return result;
}

HubOpenAiClient::Result HubOpenAiClient::performRequest (const juce::String& input, int maxOutputTokens,
                                                         const juce::MemoryBlock* keyBytes)
{
    juce::MemoryBlock key;
    if (keyBytes != nullptr)
    {
        key = *keyBytes;
    }
    else
    {
        juce::String ignored;
        if (!credentialStore.loadOpenAiKey (key, ignored))
        {
            HubCredentialStore::wipe (key);
            return failure (ErrorClass::missingKey, "No OpenAI API key is stored in ORVEN Hub.");
        }
    }

    if (key.getSize() == 0 || key.getSize() > (size_t)HubCredentialStore::maximumKeyBytes)
    {
        HubCredentialStore::wipe (key);
        return failure (ErrorClass::invalidKey, "The stored API key is invalid.");
    }

    const auto bodyBytes = requestBody (input, maxOutputTokens);

    auto keyText = juce::String::fromUTF8 (static_cast<const char*> (key.getData()), (int)key.getSize());
    if (!HubCredentialStore::isValidOpenAiKey (keyText))
    {
        wipeText (keyText);
        HubCredentialStore::wipe (key);
        return failure (ErrorClass::invalidKey, "The stored API key is invalid.");
    }

    HttpsClient::Request https;
    https.transfer.url = endpointUrl;
    https.transfer.postBody = &bodyBytes;
    https.transfer.limits = transferLimits (deadlineMs);
    https.maxBodyBytes = maximumResponseBytes;
    https.shouldStop = [this] { return cancelled.load(); };
    https.transfer.headerLines.emplace_back ("Content-Type: application/json");
    https.transfer.headerLines.push_back (authorizationLine (keyText, key.getSize()));
    wipeText (keyText);
    HubCredentialStore::wipe (key);

    const auto response = HttpsClient::fetch (https);
    wipeHeaderLines (https.transfer.headerLines);

    return resultOf (response);
}

HubOpenAiClient::Result HubOpenAiClient::resultOf (const HttpsClient::Response& response)
{
    const int status = response.status;
    const bool connected = status > 0;
    const auto upstreamRequestId = findUpstreamRequestId (response);

    if (response.outcome == HttpsClient::Outcome::tooLarge)
        return failure (ErrorClass::responseTooLarge, "The OpenAI response exceeded the 384 KB safety limit.", status,
                        upstreamRequestId);

    const auto& received = response.body;
    const auto responseText =
        juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int)received.getSize());

    if (connected && status >= 200 && status <= 299)
    {
        const auto text = extractOutputText (responseText);
        if (text.isEmpty())
            return failure (ErrorClass::invalidResponse, "OpenAI returned an empty or unsupported response.", status,
                            upstreamRequestId);

        Result result;
        result.ok = true;
        result.text = text;
        result.errorClass = ErrorClass::none;
        result.httpStatus = status;
        result.upstreamRequestId = upstreamRequestId;
        return result;
    }

    return classifyFailure (status, responseText, connected, upstreamRequestId);
}

HubOpenAiClient::Result HubOpenAiClient::classifyFailure (int httpStatus, const juce::String& body, bool connected,
                                                          const juce::String& upstreamRequestId)
{
    const auto make = [&] (ErrorClass errorClass, const char* message)
    { return failure (errorClass, message, httpStatus, upstreamRequestId); };

    if (!connected || httpStatus == 0)
        return make (ErrorClass::network, "ORVEN Hub could not reach OpenAI. Check your connection.");

    if (httpStatus == 401 || httpStatus == 403)
        return make (ErrorClass::invalidKey, "OpenAI rejected the API key. Replace it in ORVEN Hub Settings.");

    if (httpStatus == 400 || httpStatus == 404 || httpStatus == 422)
        return make (ErrorClass::badRequest, "OpenAI rejected the pilot request configuration.");

    if (httpStatus == 429)
    {
        const auto lower = body.toLowerCase();
        if (lower.contains ("quota") || lower.contains ("billing") || lower.contains ("insufficient"))
            return make (ErrorClass::billing, "The OpenAI API account has no available credit or quota.");

        return make (ErrorClass::rateLimited, "OpenAI rate-limited the request. Wait briefly and try again.");
    }

    if (httpStatus == 402)
        return make (ErrorClass::billing, "The OpenAI API account has no available credit or quota.");

    if (httpStatus < 500)
        return make (ErrorClass::internal, "The OpenAI request failed.");

    return make (ErrorClass::serviceUnavailable, "OpenAI is temporarily unavailable. Try again later.");
}

juce::String HubOpenAiClient::extractOutputText (const juce::String& body)
{
    const auto parsed = hubJson::parse (body);
    if (!parsed.isObject())
        return {};

    const auto direct = parsed.getProperty ("output_text", {}).toString();
    if (direct.isNotEmpty())
        return direct;

    if (const auto* output = parsed.getProperty ("output", {}).getArray())
    {
        for (const auto& item : *output)
        {
            if (!item.isObject())
                continue;

            if (const auto* content = item.getProperty ("content", {}).getArray())
                for (const auto& part : *content)
                    if (part.isObject() && part.getProperty ("type", {}).toString() == "output_text")
                        return part.getProperty ("text", {}).toString();
        }
    }

    return {};
}

void HubOpenAiClient::dispatchTestAsync (juce::MemoryBlock keyBytes, bool useKeyBytes, ResultCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The earlier test is told to exit before the cancel (see the destructor), then waited for, so its callback is
    // posted before this one's can be.
    if (testThread != nullptr)
        testThread->signalThreadShouldExit();

    cancel();
    testThread.reset();

    // `this` stays valid on the thread: the client waits for the thread before it is destroyed.
    auto function = [this, owner = poster.handle(), keyBytes = std::move (keyBytes), useKeyBytes,
                     callback = std::move (callback)]() mutable
    {
        auto result = completeWithKey (keyTestInput, keyTestOutputTokens, useKeyBytes ? &keyBytes : nullptr);
        HubCredentialStore::wipe (keyBytes);

        owner.post (
            [callback = std::move (callback), result]
            {
                if (callback != nullptr)
                    callback (result);
            });
    };

    testThread = std::make_unique<FunctionThread> (std::move (function));
    testThread->startThread();
}

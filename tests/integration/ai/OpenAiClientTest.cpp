// The OpenAI client over real HTTPS inside the network test world: api.openai.com resolves to the OpenAI mock
// (tests/support/openai-mock.py), which answers as each test scripts it and records what it received.

#include "ai/HubOpenAiClient.h"

#include "support/CapturingLogger.h"
#include "support/HostileJson.h"
#include "support/MemoryKeyStore.h"
#include "support/MessagePump.h"
#include "support/OpenAiMock.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <thread>

namespace
{
using orvenTest::OpenAiMock;
using Result = HubOpenAiClient::Result;
using EC = HubOpenAiClient::ErrorClass;

// Put in the in-memory store before each test. Its "sk-" prefix is what TearDown and expectNoKeyIn
// search for in logs and results.
const juce::String storedKey = "sk-proj_Stored.Key-0123456789";

using orvenTest::MemoryKeyStore;

/** Runs a request on a worker thread, as the broker does, and returns its result. */
Result completeOnWorker (HubOpenAiClient& client, const juce::String& input, int maxOutputTokens)
{
    Result result;
    // The request runs on its own thread because the client refuses the message thread. Joining at
    // once makes the call synchronous for the test.
    std::thread worker ([&] { result = client.complete (input, maxOutputTokens); });
    worker.join();
    return result;
}

// The exact body the client must send, compared byte for byte. The model name, "store": false and
// the field order are all part of the comparison. For example, requestJson ("x", 1) ends with
// "\"max_output_tokens\": 1\r\n}".
juce::String requestJson (const juce::String& input, int maxOutputTokens)
{
    // JUCE's multi-line JSON: two-space indents, CR LF line ends.
    return "{\r\n  \"model\": \"gpt-5.6-terra\",\r\n  \"input\": " + juce::JSON::toString (input) +
           ",\r\n  \"store\": false,\r\n  \"max_output_tokens\": " + juce::String (maxOutputTokens) + "\r\n}";
}

// Fixture: each test gets a fresh mock server, an in-memory key store already holding storedKey,
// and a logger whose lines are scanned for keys on teardown.
class OpenAiClientTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Skips the test outside the network test world, before any server is started.
        ORVEN_REQUIRE_TESTWORLD();
        mock = std::make_unique<OpenAiMock>();
        // On failure the server's own log is printed, since the reason lies there.
        ASSERT_TRUE (mock->isRunning()) << mock->folder().getChildFile ("server.log").loadFileAsString();
        juce::String error;
        // Storing does not count as a load: tests expect keys.loads to be 1 after a single
        // request.
        keys.storeOpenAiKey (storedKey, error);
    }

    void TearDown() override
    {
        // Every captured log line is checked for "sk-", so a stored or typed key that reached the
        // log fails the test that logged it.
        for (const auto& line : logger.lines())
            EXPECT_FALSE (line.contains ("sk-")) << "a key reached the log: " << line;

        // The server is destroyed before the temporary home is torn down.
        mock.reset();
        TempHomeTest::TearDown();
    }

    /** Every request carried the key in its Authorization header and nowhere else. */
    void expectKeyOnlyInAuthorization (const juce::String& key)
    {
        // For each recorded request, exactly one Authorization header must carry "Bearer " plus
        // the key. No other header value, the body or the path may contain it.
        for (const auto& request : mock->requests())
        {
            EXPECT_EQ (request.countHeaders ("Authorization"), 1);
            EXPECT_EQ (request.header ("Authorization"), "Bearer " + key);
            for (const auto& [name, value] : request.headers)
            {
                if (!name.equalsIgnoreCase ("Authorization"))
                {
                    EXPECT_FALSE (value.contains (key)) << name;
                }
            }
            EXPECT_FALSE (request.bodyText().contains (key));
            EXPECT_FALSE (request.path.contains (key));
        }
    }

    static void expectNoKeyIn (const Result& result)
    {
        // These are the result fields a caller may show or log, so none may contain a key prefix.
        for (const auto& text : {result.text, result.message, result.upstreamRequestId})
            EXPECT_FALSE (text.contains ("sk-")) << text;
    }

    orvenTest::CapturingLogger logger;
    MemoryKeyStore keys;
    std::unique_ptr<OpenAiMock> mock;
};

TEST_F (OpenAiClientTest, SendsTheExactRequestAndReturnsTheOutputText)
{
    // The request-id value is padded with spaces and a tab; the result must carry it trimmed, as
    // "req_0123abc".
    mock->script (OpenAiMock::Response::outputText (juce::String::fromUTF8 ("Hello \xe2\x80\x94 from the model"))
                      .withHeader ("X-Request-ID", "  req_0123abc \t"));

    HubOpenAiClient client (keys);
    // A newline, quotes, a two-byte and a four-byte UTF-8 character, so the escaping checks below
    // cover each kind.
    const auto input = juce::String::fromUTF8 ("Name a chord.\n\"Quoted\" \xc3\xa9 \xf0\x9f\x8e\xb9");
    const auto result = completeOnWorker (client, input, 300);

    EXPECT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.errorClass, EC::none);
    EXPECT_EQ (result.text, juce::String::fromUTF8 ("Hello \xe2\x80\x94 from the model"));
    EXPECT_EQ (result.message, "");
    EXPECT_EQ (result.httpStatus, 200);
    EXPECT_EQ (result.upstreamRequestId, "req_0123abc");

    const auto requests = mock->requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/v1/responses");
    EXPECT_EQ (request.header ("Host"), "api.openai.com");
    EXPECT_EQ (request.countHeaders ("Content-Type"), 1);
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
    // Content-Length must equal the number of body bytes the server actually received.
    EXPECT_EQ (request.header ("Content-Length"), juce::String ((int)request.body.getSize()));
    EXPECT_EQ (request.bodyText(), requestJson (input, 300));

    EXPECT_TRUE (request.bodyText().contains ("\\n\\\"Quoted\\\" \\u00e9 \\ud83c\\udfb9\""))
        << "escaped as JSON, astral characters as surrogate pairs";
    EXPECT_TRUE (juce::JSON::parse (request.bodyText())["store"].isBool());

    expectKeyOnlyInAuthorization (storedKey);
    expectNoKeyIn (result);
    // One load for one request: the key is read when the request is made, not when the client is
    // constructed.
    EXPECT_EQ (keys.loads.load(), 1);
}

// JUCE's JSON writer puts BEL as "\a" and a lone UTF-16 surrogate as an escape of its own, neither of which JSON
// has. The server must read the body as JSON all the same; a lone surrogate, which is no character, arrives as
// U+FFFD.
TEST_F (OpenAiClientTest, ControlCharactersAndLoneSurrogatesGoOutAsValidJson)
{
    const auto bell = juce::String::charToString (7);
    const auto loneHalf = juce::String::charToString (0xd800);
    const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));

    // Pairs of text sent and text the server must parse back. A bell arrives as a bell, and a lone
    // surrogate as U+FFFD. The third case adds a literal backslash-a, which must stay two
    // characters rather than turn into a bell.
    const std::pair<juce::String, juce::String> cases[] = {
        {"ring" + bell + "bell", "ring" + bell + "bell"},
        {"half" + loneHalf + "way", "half" + replacement + "way"},
        {bell + loneHalf + "\\a" + bell, bell + replacement + "\\a" + bell},
    };

    HubOpenAiClient client (keys);
    for (const auto& [sent, expected] : cases)
    {
        // Scripted once per case. Each iteration expects exactly one recorded request, so
        // requests() reports only what arrived since the last script.
        mock->script (OpenAiMock::Response::outputText ("ok"));
        ASSERT_TRUE (completeOnWorker (client, sent, 10).ok);

        const auto requests = mock->requests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (requests[0].bodyIsJson) << requests[0].bodyText();
        EXPECT_EQ (requests[0].parsedInput, expected) << requests[0].bodyText();
    }
}

TEST_F (OpenAiClientTest, ClampsTheOutputTokensTo1Through4096)
{
    mock->script (OpenAiMock::Response::outputText ("ok"));
    HubOpenAiClient client (keys);

    // Pairs of tokens asked for and tokens sent. 0 and negatives rise to 1, values inside the
    // range pass unchanged, and 5000 falls to 4096.
    const std::pair<int, int> cases[] = {{0, 1}, {-7, 1}, {1, 1}, {2048, 2048}, {4096, 4096}, {5000, 4096}};
    for (const auto& [asked, sent] : cases)
    {
        mock->script (OpenAiMock::Response::outputText ("ok"));
        ASSERT_TRUE (completeOnWorker (client, "x", asked).ok);
        const auto requests = mock->requests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].bodyText(), requestJson ("x", sent)) << asked;
    }
}

TEST_F (OpenAiClientTest, InputSizeIsCheckedInBytesBeforeAnyTraffic)
{
    mock->script (OpenAiMock::Response::outputText ("ok"));
    HubOpenAiClient client (keys);

    // The limit is 262144 bytes. That fits 262144 ASCII characters or 131072 two-byte characters.
    // One byte more in either form is refused, and so is the empty input.
    const auto twoByteChar = juce::String::fromUTF8 ("\xc3\xa9");
    const juce::String atLimit[] = {juce::String::repeatedString ("a", 262144),
                                    juce::String::repeatedString (twoByteChar, 131072)};
    const juce::String overLimit[] = {juce::String::repeatedString ("a", 262145),
                                      juce::String::repeatedString (twoByteChar, 131072) + "a", ""};

    for (const auto& input : overLimit)
    {
        const auto result = completeOnWorker (client, input, 10);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.errorClass, EC::badRequest);
        EXPECT_EQ (result.message, "The AI request is empty or exceeds the 256 KB limit.");
        EXPECT_EQ (result.httpStatus, 0);
    }
    EXPECT_TRUE (mock->requests().empty());
    // The size check comes before the key is loaded, so keys.loads stays at 0.
    EXPECT_EQ (keys.loads.load(), 0) << "the key is not even read";

    for (const auto& input : atLimit)
    {
        mock->script (OpenAiMock::Response::outputText ("ok"));
        const auto result = completeOnWorker (client, input, 10);
        EXPECT_TRUE (result.ok) << result.message;
        const auto requests = mock->requests();
        ASSERT_EQ (requests.size(), 1u);
        // Parsing the accepted body gives back the input unchanged, even at the full size.
        EXPECT_EQ (juce::JSON::parse (requests[0].bodyText())["input"].toString(), input);
    }
}

TEST_F (OpenAiClientTest, RefusedOnTheMessageThreadAtOnceWithoutTraffic)
{
    HubOpenAiClient client (keys);

    // Even while a worker's request holds the client, the message thread is refused at once, not queued.
    OpenAiMock::Response slow = OpenAiMock::Response::outputText ("late");
    // The worker's answer is delayed by 1.5 s, so the client stays busy while the message-thread
    // call below is made.
    slow.delayMs = 1500;
    mock->script (slow);
    std::thread worker ([&] { client.complete ("busy", 10); });
    // The message loop is pumped until the server has the worker's request, which proves the
    // client is busy before the second call.
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return !mock->requests().empty(); }, 5000));

    const auto started = juce::Time::getMillisecondCounter();
    // Called on the test's own thread, which runs the message loop here. It must be refused within
    // 200 ms instead of waiting for the worker.
    const auto result = client.complete ("hello", 10);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 200u);
    worker.join();

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.errorClass, EC::internal);
    EXPECT_EQ (HubOpenAiClient::errorClassName (result.errorClass), "internal");
    EXPECT_EQ (result.message, "The AI request must run on a Hub worker thread.");
    EXPECT_EQ (result.httpStatus, 0);
    EXPECT_EQ (mock->requests().size(), 1u) << "only the worker's request reached the server";
    EXPECT_EQ (keys.loads.load(), 1);
}

TEST_F (OpenAiClientTest, ClassifiesFailureStatusesAndKeepsTheRequestId)
{
    struct Case
    {
        int status;
        const char* body;
        EC errorClass;
        const char* message;
    };

    const char* const rejectedKey = "OpenAI rejected the API key. Replace it in ORVEN Hub Settings.";
    const char* const badRequest = "OpenAI rejected the pilot request configuration.";
    const char* const billing = "The OpenAI API account has no available credit or quota.";
    const char* const rateLimited = "OpenAI rate-limited the request. Wait briefly and try again.";
    const char* const failed = "The OpenAI request failed.";
    const char* const unavailable = "OpenAI is temporarily unavailable. Try again later.";

    // Expected classes: 401 and 403 reject the key; 400, 404 and 422 are bad requests; 402 is
    // billing. A 429 counts as billing when its body mentions quota, billing or insufficient in
    // any letter case, and otherwise as a rate limit. Other 4xx codes are internal and 5xx codes
    // are unavailable.
    const Case cases[] = {
        {401, "{\"error\":{\"code\":\"invalid_api_key\"}}", EC::invalidKey, rejectedKey},
        {403, "", EC::invalidKey, rejectedKey},
        {400, "{\"error\":{}}", EC::badRequest, badRequest},
        {404, "", EC::badRequest, badRequest},
        {422, "", EC::badRequest, badRequest},
        {429, "{\"error\":{\"code\":\"INSUFFICIENT_quota\"}}", EC::billing, billing},
        {429, "You exceeded your current Quota.", EC::billing, billing},
        {429, "check your BiLLiNg details", EC::billing, billing},
        {429, "Insufficient funds", EC::billing, billing},
        {429, "{\"error\":{\"code\":\"rate_limit_exceeded\"}}", EC::rateLimited, rateLimited},
        {429, "", EC::rateLimited, rateLimited},
        {402, "", EC::billing, billing},
        {418, "I'm a teapot", EC::internal, failed},
        {409, "", EC::internal, failed},
        {500, "", EC::serviceUnavailable, unavailable},
        {503, "<html>busy</html>", EC::serviceUnavailable, unavailable},
    };

    HubOpenAiClient client (keys);
    // The request id must be found under either header name in any letter case. Case n uses
    // idHeaders[n % 4], so case 5 sends "X-REQUEST-ID".
    const char* const idHeaders[] = {"x-request-id", "X-REQUEST-ID", "x-ReQuEsT-iD", "openai-request-id"};
    int n = 0;

    for (const auto& c : cases)
    {
        const auto id = "req_" + juce::String (n);
        mock->script (OpenAiMock::Response::withStatus (c.status, c.body).withHeader (idHeaders[n % 4], id));
        ++n;

        const auto result = completeOnWorker (client, "hello", 16);
        const auto label = juce::String (c.status) + " " + c.body;
        EXPECT_FALSE (result.ok) << label;
        EXPECT_EQ (result.errorClass, c.errorClass) << label;
        EXPECT_EQ (result.message, c.message) << label;
        EXPECT_EQ (result.httpStatus, c.status) << label;
        EXPECT_EQ (result.upstreamRequestId, id) << label;
        EXPECT_EQ (result.text, "") << label;
        expectNoKeyIn (result);
    }

    expectKeyOnlyInAuthorization (storedKey);
}

TEST_F (OpenAiClientTest, RedirectsAreNotFollowed)
{
    // The second response would only be asked for if the client followed the redirect. The single
    // recorded request shows it did not, and the 301 is reported as a failure.
    mock->script ({OpenAiMock::Response::withStatus (301)
                       .withHeader ("Location", "https://api.openai.com/v1/elsewhere")
                       .withHeader ("x-request-id", "req_moved"),
                   OpenAiMock::Response::outputText ("followed")});

    HubOpenAiClient client (keys);
    const auto result = completeOnWorker (client, "hello", 16);

    EXPECT_EQ (result.errorClass, EC::internal);
    EXPECT_EQ (result.message, "The OpenAI request failed.");
    EXPECT_EQ (result.httpStatus, 301);
    EXPECT_EQ (result.upstreamRequestId, "req_moved");
    EXPECT_EQ (mock->requests().size(), 1u);
}

TEST_F (OpenAiClientTest, FindsTheTextInOutputItemsAndRejectsUnusableSuccessBodies)
{
    struct Case
    {
        int status;
        juce::String body;
        juce::String text; // empty: class 10
    };

    // In the first case output_text is empty, so the text comes from the first output_text part of
    // an output item. Non-object entries, a reasoning item and a refusal are skipped on the way.
    // The later failing cases are: empty body, non-JSON, a top-level array, an empty output_text,
    // an empty first part (the later "later" is not used) and a refusal alone. A 201 status with
    // text succeeds.
    const Case cases[] = {
        {200,
         R"({"output_text": "", "output": [
                {"type": "reasoning", "summary": []},
                "not an object",
                {"type": "message", "content": [{"type": "refusal", "refusal": "no"}, "x",
                                                {"type": "output_text", "text": "From the item"},
                                                {"type": "output_text", "text": "Second item"}]}]})",
         "From the item"},
        {200, R"({"output": [{"type": "message", "content": [{"type": "output_text", "text": "Only here"}]}]})",
         "Only here"},
        {201, R"({"output_text": "Created"})", "Created"},
        {200, "", ""},
        {200, "not json", ""},
        {200, "[{\"output_text\": \"in an array\"}]", ""},
        {200, R"({"output_text": ""})", ""},
        {200,
         R"({"output": [{"content": [{"type": "output_text", "text": ""}, {"type": "output_text", "text": "later"}]}]})",
         ""},
        {200, R"({"output": [{"content": [{"type": "refusal", "refusal": "I cannot"}]}]})", ""},
    };

    HubOpenAiClient client (keys);

    for (const auto& c : cases)
    {
        mock->script (OpenAiMock::Response::withStatus (c.status, c.body).withHeader ("X-Request-Id", "req_body"));
        const auto result = completeOnWorker (client, "hello", 16);

        EXPECT_EQ (result.httpStatus, c.status) << c.body;
        EXPECT_EQ (result.upstreamRequestId, "req_body") << c.body;

        if (c.text.isNotEmpty())
        {
            EXPECT_TRUE (result.ok) << c.body;
            EXPECT_EQ (result.text, c.text) << c.body;
            EXPECT_EQ (result.errorClass, EC::none) << c.body;
        }
        else
        {
            EXPECT_FALSE (result.ok) << c.body;
            EXPECT_EQ (result.errorClass, EC::invalidResponse) << c.body;
            EXPECT_EQ (result.message, "OpenAI returned an empty or unsupported response.") << c.body;
            EXPECT_EQ (result.text, "") << c.body;
        }
    }
}

// Success bodies built to walk around a depth limit are refused by the strict reader like any other unusable body,
// and the client goes on.
TEST_F (OpenAiClientTest, DepthWalkingBodiesAreUnsupportedResponses)
{
    HubOpenAiClient client (keys);

    // Only the first 24 characters of each document are printed on failure, to keep the output
    // short.
    for (const auto& document : orvenTest::depthWalkingSample())
    {
        mock->script (OpenAiMock::Response::withStatus (200, orvenTest::asText (document)));
        const auto result = completeOnWorker (client, "hello", 16);
        EXPECT_FALSE (result.ok) << document.substr (0, 24);
        EXPECT_EQ (result.errorClass, EC::invalidResponse) << document.substr (0, 24);
        EXPECT_EQ (result.message, "OpenAI returned an empty or unsupported response.") << document.substr (0, 24);
    }

    // A normal answer still works after the refused documents, so none of them left state in the
    // client.
    mock->script (OpenAiMock::Response::outputText ("Still here"));
    EXPECT_EQ (completeOnWorker (client, "hello", 16).text, "Still here");
}

TEST_F (OpenAiClientTest, BodiesAreCappedAt384KiB)
{
    HubOpenAiClient client (keys);

    // Exactly at the cap: a valid answer padded with spaces to 393216 bytes is read whole.
    const juce::String head = "{\"output_text\": \"fits\"}";
    // The cap is 393216 bytes (384 × 1024). The padding is 393216 minus the head's length, and
    // characters equal bytes because the head is ASCII.
    mock->script (
        OpenAiMock::Response::withStatus (200, head + juce::String::repeatedString (" ", 393216 - head.length())));
    auto result = completeOnWorker (client, "hello", 16);
    EXPECT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.text, "fits");

    // One byte more, and a body far larger, stop at the cap.
    for (const juce::int64 size : {(juce::int64)393217, (juce::int64)20 * 1024 * 1024})
    {
        // fillBytes sets the size of the body the server sends: one byte over the cap, then 20
        // MiB. The 5-second bound shows the client stops at the cap instead of reading the whole
        // body.
        OpenAiMock::Response huge;
        huge.fillBytes = size;
        huge.headers.emplace_back ("x-request-id", "req_huge");
        mock->script (huge);

        const auto started = juce::Time::getMillisecondCounter();
        result = completeOnWorker (client, "hello", 16);
        EXPECT_FALSE (result.ok) << size;
        EXPECT_EQ (result.errorClass, EC::responseTooLarge) << size;
        EXPECT_EQ (result.message, "The OpenAI response exceeded the 384 KB safety limit.") << size;
        EXPECT_EQ (result.httpStatus, 200) << size;
        EXPECT_EQ (result.upstreamRequestId, "req_huge") << size;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << "stops reading at the cap";
    }
}

TEST_F (OpenAiClientTest, NoConnectionOrNoAnswerIsANetworkFailure)
{
    HubOpenAiClient client (keys);

    // The server drops the connection without answering. The request is still recorded, but the
    // result has no status and no id.
    OpenAiMock::Response closed;
    closed.close = true;
    mock->script (closed);
    auto result = completeOnWorker (client, "hello", 16);
    EXPECT_EQ (result.errorClass, EC::network);
    EXPECT_EQ (result.message, "ORVEN Hub could not reach OpenAI. Check your connection.");
    EXPECT_EQ (result.httpStatus, 0);
    EXPECT_EQ (result.upstreamRequestId, "");
    EXPECT_EQ (mock->requests().size(), 1u);

    // Nothing listening at all.
    mock.reset();
    const auto started = juce::Time::getMillisecondCounter();
    result = completeOnWorker (client, "hello", 16);
    EXPECT_EQ (result.errorClass, EC::network);
    EXPECT_EQ (result.httpStatus, 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    mock = std::make_unique<OpenAiMock>();
}

TEST_F (OpenAiClientTest, TheDeadlineEndsARequestThatNeverFinishesAsTimeout)
{
    constexpr int deadlineMs = 1500;
    // A 1.5 s deadline replaces the default to keep the test short.
    HubOpenAiClient client (keys, deadlineMs);

    // Two ways never to finish: no answer at all, and headers with an id followed by nothing. Both
    // must end as a timeout at the deadline, and the stalled response's id is not reported.
    OpenAiMock::Response silent;
    silent.hang = true;
    OpenAiMock::Response headersOnly = OpenAiMock::Response::outputText ("never sent");
    headersOnly.stallAfterHeaders = true;
    headersOnly.headers.emplace_back ("x-request-id", "req_stalled");

    for (const auto& response : {silent, headersOnly})
    {
        mock->script (response);
        const auto started = juce::Time::getMillisecondCounter();
        const auto result = completeOnWorker (client, "hello", 16);
        const auto elapsed = juce::Time::getMillisecondCounter() - started;

        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.errorClass, EC::timeout);
        EXPECT_EQ (HubOpenAiClient::errorClassName (result.errorClass), "timeout");
        EXPECT_EQ (result.message, "The OpenAI request timed out. Try again.");
        EXPECT_EQ (result.httpStatus, 0);
        EXPECT_EQ (result.upstreamRequestId, "");
        // The deadline must be reached, allowing 50 ms of timer slack, and overshot by less than 3
        // s.
        EXPECT_GE (elapsed, (juce::uint32)deadlineMs - 50);
        EXPECT_LT (elapsed, (juce::uint32)deadlineMs + 3000);
    }

    // The deadline belongs to one request: the next one succeeds.
    mock->script (OpenAiMock::Response::outputText ("after"));
    EXPECT_TRUE (completeOnWorker (client, "hello", 16).ok);
}

// Slow (about 30 s): the client's own 30-second deadline, with nothing shortened. A completion may take longer than
// any connection or stall limit of the transfer; only the deadline may end it.
TEST_F (OpenAiClientTest, AtDefaultSettingsOnlyTheThirtySecondDeadlineEndsARequest)
{
    OpenAiMock::Response silent;
    silent.hang = true;
    OpenAiMock::Response late = OpenAiMock::Response::outputText ("worth the wait");
    late.delayMs = 14000;
    // The two responses go to the two requests in order: the silent one first, then the one that
    // answers after 14 s.
    mock->script ({silent, late});

    // Two clients side by side, so that both cases share the half minute: the silent server first.
    HubOpenAiClient silentClient (keys), lateClient (keys);
    Result silentResult, lateResult;
    juce::uint32 silentElapsed = 0, lateElapsed = 0;

    std::thread silentWorker (
        [&]
        {
            const auto started = juce::Time::getMillisecondCounter();
            silentResult = silentClient.complete ("hello", 16);
            silentElapsed = juce::Time::getMillisecondCounter() - started;
        });
    // The late client starts only after the first request is recorded, so the silent response is
    // certain to go to silentClient.
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return mock->requests().size() == 1; }, 5000));

    std::thread lateWorker (
        [&]
        {
            const auto started = juce::Time::getMillisecondCounter();
            lateResult = lateClient.complete ("hello", 16);
            lateElapsed = juce::Time::getMillisecondCounter() - started;
        });
    lateWorker.join();
    silentWorker.join();

    EXPECT_TRUE (lateResult.ok) << lateResult.message;
    EXPECT_EQ (lateResult.text, "worth the wait");
    // The 14-second answer succeeds, so no connection or stall limit shorter than the deadline
    // ended it.
    EXPECT_GE (lateElapsed, 14000u);

    EXPECT_EQ (silentResult.errorClass, EC::timeout) << silentResult.message;
    EXPECT_EQ (silentResult.message, "The OpenAI request timed out. Try again.");
    EXPECT_EQ (silentResult.httpStatus, 0);
    // Checked with the same slack and margin as the shortened deadline, against defaultDeadlineMs.
    EXPECT_GE (silentElapsed, (juce::uint32)HubOpenAiClient::defaultDeadlineMs - 50);
    EXPECT_LT (silentElapsed, (juce::uint32)HubOpenAiClient::defaultDeadlineMs + 3000);
}

TEST_F (OpenAiClientTest, CancelEndsTheRequestInFlightAndIsClearedByTheNext)
{
    HubOpenAiClient client (keys);
    OpenAiMock::Response silent;
    silent.hang = true;
    mock->script (silent);

    Result result;
    // Set by the worker after complete returns, so pumpUntil can wait on it while the message loop
    // keeps running.
    std::atomic<bool> done{false};
    std::thread worker (
        [&]
        {
            result = client.complete ("hello", 16);
            done = true;
        });

    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return !mock->requests().empty(); }, 5000));
    const auto started = juce::Time::getMillisecondCounter();
    // Called from the message thread while the worker is inside complete. The result must be a
    // network failure within 2 s.
    client.cancel();
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return done.load(); }, 5000));
    worker.join();

    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.errorClass, EC::network);
    EXPECT_EQ (result.httpStatus, 0);

    // A cancel with nothing in flight does not spoil the next request.
    client.cancel();
    // The earlier cancel, made with nothing in flight, must not carry over to this fresh request.
    mock->script (OpenAiMock::Response::outputText ("fresh"));
    const auto next = completeOnWorker (client, "hello", 16);
    EXPECT_TRUE (next.ok) << next.message;
}

TEST_F (OpenAiClientTest, RequestsRunOneAtATime)
{
    OpenAiMock::Response slow = OpenAiMock::Response::outputText ("slow");
    // Each answer takes 400 ms. Requests arriving at least 380 ms apart (20 ms of slack) show that
    // each worker waited for the previous answer.
    slow.delayMs = 400;
    mock->script (slow);

    HubOpenAiClient client (keys);
    std::atomic<int> succeeded{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back (
            [&]
            {
                if (client.complete ("hello", 16).ok)
                    ++succeeded;
            });
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ (succeeded.load(), 3);
    auto requests = mock->requests();
    ASSERT_EQ (requests.size(), 3u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE (requests[i].receivedAtMs - requests[i - 1].receivedAtMs, 380.0)
            << "a request reached the server before the previous one had its answer";
}

TEST_F (OpenAiClientTest, MissingOrMalformedKeysFailWithoutTraffic)
{
    mock->script (OpenAiMock::Response::outputText ("ok"));
    HubOpenAiClient client (keys);

    juce::String error;
    // With no key the failure is missingKey. Each damaged raw value then gives invalidKey: a
    // space, a newline, 2049 bytes and a non-ASCII letter.
    keys.deleteOpenAiKey (error);
    auto result = completeOnWorker (client, "hello", 16);
    EXPECT_EQ (result.errorClass, EC::missingKey);
    EXPECT_EQ (HubOpenAiClient::errorClassName (result.errorClass), "missing_key");
    EXPECT_EQ (result.message, "No OpenAI API key is stored in ORVEN Hub.");
    EXPECT_EQ (result.httpStatus, 0);

    for (const auto& damaged : {juce::String ("sk bad"), juce::String ("sk-key\n"),
                                juce::String::repeatedString ("k", 2049), juce::String::fromUTF8 ("sk-\xc3\xa9")})
    {
        // Puts the damaged value straight into the store, so it is the client's own check of the
        // loaded key that refuses it.
        keys.setRawBytes (damaged);
        result = completeOnWorker (client, "hello", 16);
        EXPECT_EQ (result.errorClass, EC::invalidKey) << damaged.quoted();
        EXPECT_EQ (result.message, "The stored API key is invalid.") << damaged.quoted();
        EXPECT_EQ (result.httpStatus, 0);
    }

    EXPECT_TRUE (mock->requests().empty());
}

//==============================================================================
// Key tests from the settings page: background thread, result on the message thread.

struct Delivery
{
    Result result;
    bool onMessageThread = false;
};

// Records the order in which callbacks arrive and, by id, each result and whether it came on the
// message thread. It must outlive every callback it hands out, since the lambdas capture this.
class KeyTestRecorder
{
public:
    HubOpenAiClient::ResultCallback callback (int id)
    {
        return [this, id] (const Result& result)
        {
            order.push_back (id);
            deliveries[id] = {result, juce::MessageManager::existsAndIsCurrentThread()};
        };
    }

    std::vector<int> order;
    std::map<int, Delivery> deliveries;
};

TEST_F (OpenAiClientTest, KeyTestsRunInTheBackgroundAndReportOnTheMessageThread)
{
    HubOpenAiClient client (keys);
    KeyTestRecorder recorder;

    mock->script (OpenAiMock::Response::outputText ("OK").withHeader ("x-request-id", "req_test"));
    client.testStoredKeyAsync (recorder.callback (1));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return recorder.order.size() == 1; }, 10000));

    const auto& stored = recorder.deliveries[1];
    EXPECT_TRUE (stored.onMessageThread);
    EXPECT_TRUE (stored.result.ok) << stored.result.message;
    EXPECT_EQ (stored.result.upstreamRequestId, "req_test");
    auto requests = mock->requests();
    ASSERT_EQ (requests.size(), 1u);
    // The stored-key test sends the fixed prompt "Reply with OK." with 128 output tokens.
    EXPECT_EQ (requests[0].bodyText(), requestJson ("Reply with OK.", 128));
    expectKeyOnlyInAuthorization (storedKey);

    // A typed key is used as it stands, not the stored one.
    mock->script (OpenAiMock::Response::outputText ("OK"));
    client.testEnteredKeyAsync ("sk-typed_Key.2", recorder.callback (2));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return recorder.order.size() == 2; }, 10000));
    EXPECT_TRUE (recorder.deliveries[2].result.ok);
    EXPECT_TRUE (recorder.deliveries[2].onMessageThread);
    expectKeyOnlyInAuthorization ("sk-typed_Key.2");

    // A typed key that is malformed never leaves the computer.
    mock->script (OpenAiMock::Response::outputText ("OK"));
    // A malformed or empty typed key is refused before any traffic, with the same message as a bad
    // stored key, and is still reported through the callback.
    client.testEnteredKeyAsync ("sk typed with space", recorder.callback (3));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return recorder.order.size() == 3; }, 10000));
    client.testEnteredKeyAsync ("", recorder.callback (4));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return recorder.order.size() == 4; }, 10000));
    for (int id : {3, 4})
    {
        EXPECT_EQ (recorder.deliveries[id].result.errorClass, EC::invalidKey);
        EXPECT_EQ (recorder.deliveries[id].result.message, "The stored API key is invalid.");
        EXPECT_EQ (recorder.deliveries[id].result.httpStatus, 0);
    }
    EXPECT_TRUE (mock->requests().empty());
    // Callbacks arrive in the order the tests were started.
    EXPECT_EQ (recorder.order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F (OpenAiClientTest, ANewKeyTestCancelsTheRunningOneWhoseResultStillArrivesFirst)
{
    OpenAiMock::Response silent;
    silent.hang = true;
    mock->script ({silent, OpenAiMock::Response::outputText ("OK")});

    HubOpenAiClient client (keys);
    KeyTestRecorder recorder;

    client.testEnteredKeyAsync ("sk-first", recorder.callback (1));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return mock->requests().size() == 1; }, 5000));

    const auto started = juce::Time::getMillisecondCounter();
    // Starting a second test cancels the hanging first one, and this call returns within 2 s.
    client.testEnteredKeyAsync ("sk-second", recorder.callback (2));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u) << "the first test ended at once";

    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return recorder.order.size() == 2; }, 10000));
    // The cancelled first test still reports, as a network failure, before the second test's
    // success.
    EXPECT_EQ (recorder.order, (std::vector<int>{1, 2}));

    const auto& first = recorder.deliveries[1];
    EXPECT_TRUE (first.onMessageThread);
    EXPECT_FALSE (first.result.ok);
    EXPECT_EQ (first.result.errorClass, EC::network);
    EXPECT_EQ (first.result.httpStatus, 0);

    const auto& second = recorder.deliveries[2];
    EXPECT_TRUE (second.onMessageThread);
    EXPECT_TRUE (second.result.ok) << second.result.message;

    const auto requests = mock->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].header ("Authorization"), "Bearer sk-first");
    EXPECT_EQ (requests[1].header ("Authorization"), "Bearer sk-second");
}

/** Stands in for the broker's thread: one completion, started at once. */
class CompletionThread final : public juce::Thread
{
public:
    // The thread starts in the constructor, so the completion begins as soon as the object exists.
    // The destructor waits up to 10 s for it to stop.
    CompletionThread (HubOpenAiClient& c, juce::String in)
        : juce::Thread ("completion")
        , client (c)
        , input (std::move (in))
    {
        startThread();
    }
    ~CompletionThread() override { stopThread (10000); }

    void run() override
    {
        result = client.complete (input, 2048);
        // Atomic because the test thread reads it while run may still be working.
        finished = true;
    }

    HubOpenAiClient& client;
    const juce::String input;
    Result result;
    std::atomic<bool> finished{false};
};

TEST_F (OpenAiClientTest, AThreadToldToExitWhileQueuedGivesUpWithoutARequest)
{
    // A key test's request hangs and holds the client; the broker's completion queues behind it. Stopping the broker
    // (told to exit, then cancel) ends the test's transfer, and the broker's queued request must not start afresh:
    // the cancel it was meant to see is cleared as each request begins.
    OpenAiMock::Response silent;
    silent.hang = true;
    mock->script ({silent, OpenAiMock::Response::outputText ("should not be asked for")});

    HubOpenAiClient client (keys);
    KeyTestRecorder recorder;
    client.testStoredKeyAsync (recorder.callback (1));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return mock->requests().size() == 1; }, 5000));

    // The broker's completion queues behind the hanging key test, so it is still unfinished 200 ms
    // later.
    CompletionThread broker (client, "from the DAW");
    orvenTest::pumpFor (200);
    ASSERT_FALSE (broker.finished.load()) << "queued behind the key test";

    const auto started = juce::Time::getMillisecondCounter();
    // The thread is told to exit before the cancel. When the cancelled key test frees the client,
    // the queued completion gives up instead of starting, so the second scripted response is never
    // asked for.
    broker.signalThreadShouldExit();
    client.cancel();
    ASSERT_TRUE (broker.waitForThreadToExit (5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);

    EXPECT_EQ (broker.result.errorClass, EC::network);
    EXPECT_EQ (broker.result.httpStatus, 0);
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return recorder.order.size() == 1; }, 5000));
    EXPECT_EQ (recorder.deliveries[1].result.errorClass, EC::network);
    EXPECT_EQ (mock->requests().size(), 1u);
}

TEST_F (OpenAiClientTest, NoKeyTestCallbackRunsAfterTheClientIsDestroyed)
{
    // Declared before the client, so it outlives any callback the client could still deliver.
    KeyTestRecorder recorder;

    // Destroyed while the test's request hangs: the destructor cancels it and returns promptly.
    OpenAiMock::Response silent;
    silent.hang = true;
    mock->script (silent);
    auto client = std::make_unique<HubOpenAiClient> (keys);
    client->testStoredKeyAsync (recorder.callback (1));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return mock->requests().size() == 1; }, 5000));

    auto started = juce::Time::getMillisecondCounter();
    // Destroying the client while its key test hangs cancels the test and returns within 2 s.
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);

    // Destroyed with the result already queued on the message thread but not yet delivered.
    mock->script (OpenAiMock::Response::outputText ("OK"));
    client = std::make_unique<HubOpenAiClient> (keys);
    client->testStoredKeyAsync (recorder.callback (2));
    // The test sleeps instead of pumping, so a finished result stays queued on the message thread.
    // The extra 300 ms gives the worker time to post it before the client is destroyed.
    for (int i = 0; i < 200 && mock->requests().empty(); ++i)
        juce::Thread::sleep (25); // no pumping: the callback must stay queued
    juce::Thread::sleep (300);
    client.reset();

    // Pumping now would run any queued callback. An empty order shows that neither callback ran
    // after its client was gone.
    orvenTest::pumpFor (500);
    EXPECT_TRUE (recorder.order.empty());
}
} // namespace

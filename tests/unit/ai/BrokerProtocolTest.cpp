/*
 * Exercises the broker's wire protocol without a socket: 4-byte big-endian length frames capped at
 * 524288 bytes, request parsing, response building and the secret helpers. Parsing runs its checks
 * in a fixed order that these tests pin pair by pair: version before token, token before the tree
 * is built, and operation before request id. The error each test expects is the first check that
 * fails. The parse helpers seed the outcome with sentinel values, so each test also shows which
 * request fields parseRequest clears or keeps on failure. SecureRandom's fill hook lets the token
 * tests control or fail the random bytes.
 */
#include "ai/HubBrokerProtocol.h"
#include "platform/HubJsonFile.h"
#include "platform/SecureRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using Protocol = HubBrokerProtocol;

// The 64-character lower-case hex token that every helper request carries and every parse expects
// by default.
const juce::String goodToken = juce::String::repeatedString ("0123456789abcdef", 4);

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// Builds a version-2 request carrying the good token. A void input leaves the input key out
// entirely, which the input tests use to send a missing input.
juce::var requestObject (const juce::String& op, const juce::var& requestId, const juce::var& input = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", 2);
    object->setProperty ("token", goodToken);
    object->setProperty ("op", op);
    object->setProperty ("requestId", requestId);
    if (!input.isVoid())
        object->setProperty ("input", input);
    return juce::var (object);
}

juce::MemoryBlock payloadOf (const juce::var& object)
{
    // The true flag writes the JSON on a single line.
    return bytesOf (juce::JSON::toString (object, true));
}

struct ParseOutcome
{
    bool ok;
    juce::String error;
    Protocol::Request request;
};

ParseOutcome parse (const juce::MemoryBlock& payload, const juce::String& expected = goodToken)
{
    ParseOutcome outcome;
    // The error and every request field start out non-empty, so a test can tell a field
    // parseRequest cleared or set from one it never touched.
    outcome.error = "untouched";
    outcome.request.op = outcome.request.requestId = outcome.request.input = "stale";
    outcome.ok = Protocol::parseRequest (payload, expected, outcome.request, outcome.error);
    return outcome;
}

ParseOutcome parse (const juce::var& object, const juce::String& expected = goodToken)
{
    return parse (payloadOf (object), expected);
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Reads exactly the block's bytes as UTF-8, without needing a terminating zero.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int)block.getSize());
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Frames

TEST (BrokerFrame, HeaderIsBigEndianLengthWithinLimits)
{
    struct Case
    {
        std::vector<unsigned char> header;
        bool ok;
        juce::uint32 length;
        const char* error;
    };
    // The limit is 0x00080000 = 524288 bytes and is inclusive. One byte more, a zero length,
    // 0x01000001 and 0xffffffff all give message_size. A header of three or five bytes gives
    // frame_header, whatever it holds.
    const Case cases[] = {
        {{0x00, 0x08, 0x00, 0x00}, true, 524288, ""},
        {{0x00, 0x00, 0x00, 0x01}, true, 1, ""},
        {{0x00, 0x01, 0x02, 0x03}, true, 0x010203, ""},
        {{0x00, 0x08, 0x00, 0x01}, false, 0, "message_size"},
        {{0x00, 0x00, 0x00, 0x00}, false, 0, "message_size"},
        {{0x01, 0x00, 0x00, 0x01}, false, 0, "message_size"},
        {{0xff, 0xff, 0xff, 0xff}, false, 0, "message_size"},
        {{0x00, 0x00, 0x01}, false, 0, "frame_header"},
        {{0x00, 0x00, 0x00, 0x01, 0x00}, false, 0, "frame_header"},
    };

    for (const auto& c : cases)
    {
        // Both outputs are seeded, so each case proves decodeFrameLength writes them: length 0 on
        // failure and an empty error on success.
        juce::uint32 length = 77;
        juce::String error = "stale";
        EXPECT_EQ (Protocol::decodeFrameLength (c.header.data(), c.header.size(), length, error), c.ok)
            << juce::String::toHexString (c.header.data(), (int)c.header.size());
        EXPECT_EQ (length, c.length);
        EXPECT_EQ (error, juce::String (c.error));
    }

    juce::uint32 length = 77;
    juce::String error;
    // A null header with a valid size is a frame_header error, and length is still reset from 77
    // to 0.
    EXPECT_FALSE (Protocol::decodeFrameLength (nullptr, 4, length, error));
    EXPECT_EQ (error, "frame_header");
    EXPECT_EQ (length, 0u);
}

TEST (BrokerFrame, EncodePrefixesTheLengthAndRefusesEmptyAndOversizedPayloads)
{
    juce::MemoryBlock frame;
    juce::String error = "stale";

    ASSERT_TRUE (Protocol::encodeFrame (bytesOf ("{}"), frame, error));
    EXPECT_TRUE (error.isEmpty());
    // A two-byte payload gets the header 00 00 00 02, followed by the payload unchanged.
    const unsigned char expected[] = {0, 0, 0, 2, '{', '}'};
    ASSERT_EQ (frame.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (frame.getData(), expected, sizeof (expected)), 0);

    // The largest payload: its header is the one a reader must accept.
    juce::MemoryBlock largest (524288, true);
    ASSERT_TRUE (Protocol::encodeFrame (largest, frame, error));
    ASSERT_EQ (frame.getSize(), 524288u + 4u);
    juce::uint32 length = 0;
    // Decoding the header written for the maximum payload gives back 524288, so writer and reader
    // agree on the inclusive limit.
    EXPECT_TRUE (Protocol::decodeFrameLength (frame.getData(), 4, length, error));
    EXPECT_EQ (length, 524288u);

    // A refused payload leaves the frame empty, even when it held an earlier frame.
    for (const auto size : {(size_t)0, (size_t)524289})
    {
        error.clear();
        EXPECT_FALSE (Protocol::encodeFrame (juce::MemoryBlock (size, true), frame, error)) << size;
        EXPECT_EQ (error, "message_size");
        EXPECT_EQ (frame.getSize(), 0u);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Request parsing: the checks in their order, and what the request holds when one fails

TEST (BrokerParse, RejectsWhatIsNotAVersionTwoObject)
{
    struct Case
    {
        juce::String payload;
        const char* error;
    };
    // Every non-object JSON value, including arrays, is invalid_json. An object whose version is
    // missing, 1 or 3 is protocol_version even with the right token.
    const Case cases[] = {
        {"not json", "invalid_json"},
        {"[1, 2]", "invalid_json"},
        {"[]", "invalid_json"},
        {"null", "invalid_json"},
        {"2", "invalid_json"},
        {"\"text\"", "invalid_json"},
        {"{\"token\": \"" + goodToken + "\", \"op\": \"broker.health\", \"requestId\": \"a\"}", "protocol_version"},
        {"{\"version\": 1, \"token\": \"" + goodToken + "\"}", "protocol_version"},
        {"{\"version\": 3, \"token\": \"" + goodToken + "\"}", "protocol_version"},
        // Read leniently: a numeric text counts as its number.
        {"{\"version\": \"2\", \"op\": \"broker.health\"}", "unauthorized"},
    };

    for (const auto& c : cases)
    {
        const auto outcome = parse (bytesOf (c.payload));
        EXPECT_FALSE (outcome.ok) << c.payload;
        EXPECT_EQ (outcome.error, juce::String (c.error)) << c.payload;
        // On each of these failures parseRequest empties op, requestId and input, replacing the
        // helper's stale values.
        EXPECT_TRUE (outcome.request.op.isEmpty() && outcome.request.requestId.isEmpty() &&
                     outcome.request.input.isEmpty())
            << c.payload;
    }

    // Empty and one-over-limit payloads fail on their size.
    for (const auto size : {(size_t)0, (size_t)524289})
    {
        const auto outcome = parse (juce::MemoryBlock (size, true));
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.error, "message_size");
    }
}

// Frames carry UTF-8. Malformed bytes are refused before they become text, whatever they hold: the JSON parser would
// read past the end of such text, and an input made of them would go on to OpenAI.
TEST (BrokerParse, MalformedUtf8IsInvalidJson)
{
    // The valid request's input holds the text's only @. The inner loop either swaps it for a
    // malformed sequence or appends the sequence after the closing brace.
    const auto valid = textOf (payloadOf (requestObject ("openai.complete", "r-1", "chord @"))).toStdString();
    for (const char* bytes : {"\xff", "\xc3", "\xe2\x82", "\xc3(", "\xf8\x88\x80\x80\x80"})
        for (const bool inTheInput : {true, false})
        {
            auto text = valid;
            if (inTheInput)
                text.replace (text.find ('@'), 1, bytes);
            else
                text += bytes;

            const auto outcome = parse (juce::MemoryBlock (text.data(), text.size()));
            EXPECT_FALSE (outcome.ok) << text;
            EXPECT_EQ (outcome.error, "invalid_json") << text;
        }
}

// Every refused request gets an answer that fits in a frame, even when the id it echoes would not: 100,000 DEL
// characters in an id (valid unescaped in JSON text) are 600,000 bytes once escaped.
TEST (BrokerResponse, AnEchoedIdTooLongForAFrameIsLeftOut)
{
    const auto hugeId = juce::String::repeatedString (juce::String::charToString (0x7f), 100000);
    const std::string payload = "{\"version\": 2, \"token\": \"" + goodToken.toStdString() +
                                "\", \"op\": \"broker.health\", \"requestId\": \"" + hugeId.toStdString() + "\"}";
    const auto outcome = parse (juce::MemoryBlock (payload.data(), payload.size()));
    ASSERT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.error, "invalid_request_id");
    // The id is rejected but kept in full in the request, so the oversized-echo case below starts
    // from the real id.
    EXPECT_EQ (outcome.request.requestId, hugeId);

    // The oversized id must come back as an empty requestId, and the short invalid id verbatim. In
    // both cases the error response must still encode as a frame.
    for (const auto& [id, echoed] :
         {std::pair{hugeId, juce::String()}, std::pair{juce::String ("bad id!"), juce::String ("bad id!")}})
    {
        // The fourth argument becomes the answer's httpStatus.
        const auto response = Protocol::makeErrorResponse (id, outcome.error, "The request was rejected.", 0);
        juce::MemoryBlock frame;
        juce::String error;
        EXPECT_TRUE (Protocol::encodeFrame (response, frame, error)) << response.getSize();
        const auto answer = juce::JSON::parse (textOf (response));
        EXPECT_EQ (answer["requestId"].toString(), echoed);
        EXPECT_EQ (answer["error"].toString(), "invalid_request_id");
    }
}

TEST (BrokerParse, TokenMustBeTheExactSixtyFourCharacters)
{
    // Only character 10 changes, so the length stays 64.
    const juce::String wrong = goodToken.replaceSection (10, 1, "x");
    const juce::String cases[] = {
        goodToken.dropLastCharacters (1), // 63: a prefix of the right one
        goodToken + "0",                  // 65: an extension of it
        wrong,
        goodToken.toUpperCase(),
        {},
    };

    for (const auto& token : cases)
    {
        auto object = requestObject ("broker.health", "id-1");
        object.getDynamicObject()->setProperty ("token", token);
        const auto outcome = parse (object);
        EXPECT_FALSE (outcome.ok) << token;
        EXPECT_EQ (outcome.error, "unauthorized") << token;
        // A token failure leaves requestId empty even though the id given is valid.
        EXPECT_TRUE (outcome.request.requestId.isEmpty()) << token;
    }

    auto missing = requestObject ("broker.health", "id-1");
    missing.getDynamicObject()->removeProperty ("token");
    EXPECT_EQ (parse (missing).error, "unauthorized");

    // A stopped broker has no token: every request is refused, even one carrying an empty or short token.
    EXPECT_EQ (parse (requestObject ("broker.health", "id-1"), {}).error, "unauthorized");
    auto shortPair = requestObject ("broker.health", "id-1");
    shortPair.getDynamicObject()->setProperty ("token", "abc");
    // A matching three-character pair is still refused, and so is the good token when the expected
    // one has 65 characters.
    EXPECT_EQ (parse (shortPair, "abc").error, "unauthorized");
    EXPECT_EQ (parse (requestObject ("broker.health", "id-1"), goodToken + "0").error, "unauthorized");
}

// A frame that does not carry the token costs the broker a check of its bytes, not a tree: a full frame of distinct
// names nested in arrays (the costliest tree a frame may hold) is refused in a fraction of the time its tree takes.
// The members are read as the tree would read them: the later of two equal names wins.
TEST (BrokerParse, TokenIsCheckedBeforeTheTreeIsBuilt)
{
    // The upper-cased token fails the byte check. Members are appended until the payload is within
    // 32 bytes of maxPayloadBytes, with names cycling through (n × 7919) mod 16000.
    std::string costly = "{\"version\":2,\"token\":\"" + goodToken.toUpperCase().toStdString() + "\"";
    for (int n = 0; costly.size() < Protocol::maxPayloadBytes - 32; ++n)
        costly += ",\"m" + std::to_string ((n * 7919) % 16000) + "\":[[" + std::to_string (n) + "]]";
    costly += "}";
    const juce::MemoryBlock payload (costly.data(), costly.size());
    ASSERT_LE (payload.getSize(), Protocol::maxPayloadBytes);

    // Keeping the fastest of three runs stops a single scheduling delay from deciding the
    // comparison.
    const auto bestOfThree = [] (auto&& work)
    {
        double best = 1e9;
        for (int i = 0; i < 3; ++i)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            work();
            best = std::min (best, juce::Time::getMillisecondCounterHiRes() - start);
        }
        return best;
    };
    juce::var tree;
    // The tree is timed with hubJson::parse directly, and the next assertion confirms it really
    // built an object.
    const auto building = bestOfThree ([&] { hubJson::parse (payload.getData(), payload.getSize(), tree); });
    ASSERT_TRUE (tree.isObject());
    const auto refusing = bestOfThree ([&] { EXPECT_EQ (parse (payload).error, "unauthorized"); });
    // Refusing must take less than half the tree-building time.
    EXPECT_LT (refusing * 2, building) << refusing << " ms to refuse, " << building << " ms to build the tree";
    std::cout << "A full frame: " << refusing << " ms to refuse, " << building << " ms to build its tree\n";

    // With duplicate keys the later version, token and requestId win, so the wrong first version
    // and token are overridden and the id read is b. op appears once and stays key.status.
    const auto twice = bytesOf ("{\"version\":1,\"token\":\"x\",\"op\":\"key.status\",\"requestId\":\"a\","
                                "\"version\":2,\"token\":\"" +
                                goodToken + "\",\"requestId\":\"b\"}");
    const auto outcome = parse (twice);
    EXPECT_TRUE (outcome.ok) << outcome.error;
    EXPECT_EQ (outcome.request.requestId, "b");
}

TEST (BrokerParse, OperationIsCheckedBeforeTheRequestId)
{
    // The op is unsupported and the id invalid. The op error is reported, and both values stay in
    // the request.
    const auto outcome = parse (requestObject ("openai.delete", "bad id/with:stuff"));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.error, "unsupported_operation");
    EXPECT_EQ (outcome.request.op, "openai.delete");
    EXPECT_EQ (outcome.request.requestId, "bad id/with:stuff");

    // Operation names must match exactly, so the cases here are refused: an empty name, a
    // different case, a trailing space, and creator.preview.draft, a prefix of the supported
    // creator.preview.draft.save.
    for (const auto* op : {"", "Broker.Health", "broker.health ", "creator.preview.draft"})
        EXPECT_EQ (parse (requestObject (op, "ok")).error, "unsupported_operation") << op;
}

TEST (BrokerParse, RequestIdRules)
{
    struct Case
    {
        juce::var id;
        bool ok;
        juce::String asParsed;
    };
    const auto eighty = juce::String::repeatedString ("a", 80);
    // Ids of 1 to 80 characters drawn from letters, digits, '-', '.' and '_' pass, and a number
    // becomes its decimal text. Empty ids, 81 characters and any other character fail, yet the id
    // is stored as parsed either way.
    const Case cases[] = {
        {"a", true, "a"},
        {"Job-2024.run_7.B-x", true, "Job-2024.run_7.B-x"},
        {eighty, true, eighty},
        {42, true, "42"}, // a number is read as its decimal text
        {"", false, ""},
        {eighty + "a", false, eighty + "a"},
        {"has space", false, "has space"},
        {"has/slash", false, "has/slash"},
        {"has:colon", false, "has:colon"},
        {"line\nbreak", false, "line\nbreak"},
        {"semi;colon", false, "semi;colon"},
    };

    for (const auto& c : cases)
    {
        const auto outcome = parse (requestObject ("broker.health", c.id));
        EXPECT_EQ (outcome.ok, c.ok) << c.id.toString();
        EXPECT_EQ (outcome.error, c.ok ? juce::String() : juce::String ("invalid_request_id")) << c.id.toString();
        EXPECT_EQ (outcome.request.op, "broker.health");
        EXPECT_EQ (outcome.request.requestId, c.asParsed);
    }

    auto missing = requestObject ("key.status", "x");
    missing.getDynamicObject()->removeProperty ("requestId");
    // A missing requestId gives invalid_request_id, the same as an empty one.
    EXPECT_EQ (parse (missing).error, "invalid_request_id");
}

TEST (BrokerParse, InputIsReadOnlyForTheOperationsThatTakeIt)
{
    // The input limit is 262144 UTF-8 bytes.
    const auto limit = juce::String::repeatedString ("a", 262144);
    // Two bytes per character in UTF-8: 131072 characters are exactly the limit, one more is over it.
    const auto wideLimit = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0xe9), 131072);

    for (const auto* op : {"openai.complete", "creator.preview.draft.save"})
    {
        SCOPED_TRACE (op);

        auto outcome = parse (requestObject (op, "r1", limit));
        EXPECT_TRUE (outcome.ok);
        EXPECT_TRUE (outcome.error.isEmpty());
        EXPECT_EQ (outcome.request.input.getNumBytesAsUTF8(), 262144u);

        // The JSON writer escapes non-ASCII characters, so these payloads carry the raw UTF-8 themselves.
        const auto rawRequest = [op] (const juce::String& id, const juce::String& input)
        {
            // The id and input are pasted in unescaped, so they must hold no quotes or
            // backslashes.
            return bytesOf ("{\"version\": 2, \"token\": \"" + goodToken + "\", \"op\": \"" + op +
                            "\", \"requestId\": \"" + id + "\", \"input\": \"" + input + "\"}");
        };
        EXPECT_TRUE (parse (rawRequest ("r1", wideLimit)).ok);

        // One byte over the limit gives input_size after the id was accepted, so requestId is kept
        // for the reply.
        outcome = parse (requestObject (op, "r2", limit + "a"));
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.error, "input_size");
        EXPECT_EQ (outcome.request.requestId, "r2");

        EXPECT_EQ (parse (rawRequest ("r3", wideLimit + "a")).error, "input_size");
        // Empty and missing inputs both give input_size, so these operations need at least one
        // byte.
        EXPECT_EQ (parse (requestObject (op, "r4", "")).error, "input_size");
        EXPECT_EQ (parse (requestObject (op, "r5")).error, "input_size");
        // A number is read as its text.
        EXPECT_EQ (parse (requestObject (op, "r6", 7)).request.input, "7");
    }

    for (const auto* op : {"broker.health", "key.status"})
    {
        // Operations that take no input ignore it. Even an oversized one passes, and input stays
        // empty.
        const auto outcome = parse (requestObject (op, "r7", limit + "a"));
        EXPECT_TRUE (outcome.ok) << op;
        EXPECT_TRUE (outcome.request.input.isEmpty()) << op;
    }
}

TEST (BrokerParse, UnknownKeysAreIgnored)
{
    auto object = requestObject ("key.status", "abc");
    object.getDynamicObject()->setProperty ("extra", juce::Array<juce::var>{1, 2});
    const auto outcome = parse (object);
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.request.op, "key.status");
    EXPECT_EQ (outcome.request.requestId, "abc");
}

// ---------------------------------------------------------------------------------------------------------------------
// Responses

TEST (BrokerResponse, KeysInOrderAsMultiLineJson)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("ready", true);
    payload->setProperty ("model", "m");

    const auto success = textOf (Protocol::makeSuccessResponse ("id-1", juce::var (payload)));
    // The success text must equal juce's own multi-line rendering of it, with 15 decimal places,
    // so its layout matches the library writer. The CRLF check confirms the multi-line form.
    EXPECT_EQ (success, juce::JSON::toString (juce::JSON::parse (success), false, 15));
    EXPECT_TRUE (success.contains ("\r\n"));
    // The keys must appear in the order version, requestId, ok, payload, checked by their
    // positions in the text.
    const int v = success.indexOf ("\"version\""), r = success.indexOf ("\"requestId\""),
              o = success.indexOf ("\"ok\""), p = success.indexOf ("\"payload\"");
    EXPECT_TRUE (v >= 0 && v < r && r < o && o < p) << success;

    const auto parsedSuccess = juce::JSON::parse (success);
    EXPECT_EQ ((int)parsedSuccess["version"], 2);
    // version must be an integer, not a double or a string.
    EXPECT_TRUE (parsedSuccess["version"].isInt());
    EXPECT_EQ (parsedSuccess["requestId"].toString(), "id-1");
    EXPECT_TRUE (parsedSuccess["ok"].isBool() && (bool)parsedSuccess["ok"]);
    EXPECT_TRUE ((bool)parsedSuccess["payload"]["ready"]);

    const auto failure = textOf (Protocol::makeErrorResponse ({}, "unauthorized", "No.", 0));
    // Error responses list version, requestId, ok, error, message and httpStatus in that order,
    // and an empty id is written as an empty string.
    const auto keys =
        juce::StringArray{"\"version\"", "\"requestId\"", "\"ok\"", "\"error\"", "\"message\"", "\"httpStatus\""};
    int previous = -1;
    for (const auto& key : keys)
    {
        const int at = failure.indexOf (key);
        EXPECT_GT (at, previous) << key << "\n" << failure;
        previous = at;
    }
    const auto parsedFailure = juce::JSON::parse (failure);
    EXPECT_EQ (parsedFailure["requestId"].toString(), "");
    EXPECT_FALSE ((bool)parsedFailure["ok"]);
    EXPECT_EQ (parsedFailure["error"].toString(), "unauthorized");
    EXPECT_EQ (parsedFailure["message"].toString(), "No.");
    EXPECT_TRUE (parsedFailure["httpStatus"].isInt());
    EXPECT_EQ ((int)parsedFailure["httpStatus"], 0);

    // A non-zero status such as 429 is passed through as given.
    EXPECT_EQ ((int)juce::JSON::parse (textOf (Protocol::makeErrorResponse ("x", "billing", "m", 429)))["httpStatus"],
               429);
}

// ---------------------------------------------------------------------------------------------------------------------
// Secrets

TEST (BrokerSecrets, TokensAreLowerCaseHexOfTheRequestedSize)
{
    const auto isLowerHex = [] (const juce::String& s) { return s.containsOnly ("0123456789abcdef"); };

    // The argument is a byte count: 32 bytes give 64 hex digits and 16 give 32. Two draws must
    // differ.
    const auto a = Protocol::generateSecureTokenHex (32);
    const auto b = Protocol::generateSecureTokenHex (32);
    EXPECT_EQ (a.length(), 64);
    EXPECT_TRUE (isLowerHex (a)) << a;
    EXPECT_NE (a, b);

    const auto shortOne = Protocol::generateSecureTokenHex (16);
    EXPECT_EQ (shortOne.length(), 32);
    EXPECT_TRUE (isLowerHex (shortOne));

    // Leading zero bytes keep their two digits.
    secureRandom::ScopedFillHook known (
        [] (void* buffer, size_t size)
        {
            auto* bytes = static_cast<unsigned char*> (buffer);
            // Byte i is i × 17, so four bytes are 0x00, 0x11, 0x22 and 0x33, and the first must
            // still print as 00.
            for (size_t i = 0; i < size; ++i)
                bytes[i] = (unsigned char)(i * 17);
            return true;
        });
    EXPECT_EQ (Protocol::generateSecureTokenHex (4), "00112233");
}

TEST (BrokerSecrets, FailedRandomSourceGivesNoToken)
{
    secureRandom::ScopedFillHook failing (
        [] (void* buffer, size_t size)
        {
            // The hook fills the buffer but reports failure, so the result must be empty rather
            // than hex of the filled bytes.
            std::memset (buffer, 0xab, size);
            return false;
        });
    EXPECT_TRUE (Protocol::generateSecureTokenHex (32).isEmpty());
}

TEST (BrokerSecrets, ConstantTimeEqualsComparesEveryByte)
{
    // Two empty strings compare equal, and a length difference fails in either direction.
    EXPECT_TRUE (Protocol::constantTimeEquals ({}, {}));
    EXPECT_TRUE (Protocol::constantTimeEquals (goodToken, goodToken));
    EXPECT_FALSE (Protocol::constantTimeEquals (goodToken, goodToken + "0"));
    EXPECT_FALSE (Protocol::constantTimeEquals (goodToken + "0", goodToken));
    EXPECT_FALSE (Protocol::constantTimeEquals ({}, "a"));
    // A difference in the last character fails and so does one in the first, so no position is
    // skipped.
    EXPECT_FALSE (Protocol::constantTimeEquals (goodToken, goodToken.replaceSection (63, 1, "e")));
    EXPECT_FALSE (Protocol::constantTimeEquals (goodToken, goodToken.replaceSection (0, 1, "1")));
    // Bytes, not characters: the same length in characters but not in UTF-8 bytes.
    EXPECT_FALSE (Protocol::constantTimeEquals (juce::String::charToString ((juce::juce_wchar)0xe9), "ab"));
    // A shorter text padded with zero bytes must not pass for the longer one.
    EXPECT_FALSE (Protocol::constantTimeEquals ("ab", juce::String ("ab") + juce::String::charToString (1)));
}

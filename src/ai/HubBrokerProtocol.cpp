/*
 * Implements the broker's wire rules as stateless functions. Frames are a 4-byte big-endian length
 * followed by the payload. A request payload passes size, JSON, version, token, operation, id and
 * input checks in that order, and parsing stops at the first failure, naming it in the error text.
 * Responses start from makeResponse's shared keys and are serialised to UTF-8 by toPayload;
 * encodeFrame then wraps those bytes for the pipe. The token helpers make and compare the shared
 * secret without branching on its bytes.
 */
#include "ai/HubBrokerProtocol.h"

#include "platform/HubJsonFile.h"
#include "platform/SecureRandom.h"

#include <vector>

namespace
{
// The comparison is exact and case-sensitive, so "Broker.Health" is refused as
// unsupported_operation.
const char* const operations[] = {"broker.health", "key.status", "openai.complete", "creator.preview.draft.save"};

bool isKnownOperation (const juce::String& op)
{
    for (const auto* known : operations)
        if (op == known)
            return true;
    return false;
}

// Only these two operations read the "input" member; for the others it is ignored even when
// present, and Request::input stays empty.
bool operationTakesInput (const juce::String& op)
{
    return op == "openai.complete" || op == "creator.preview.draft.save";
}

// Length is counted in characters, not bytes, and each character must be a letter or digit by
// CharacterFunctions, or '-', '.' or '_'.
bool isValidRequestId (const juce::String& id)
{
    const int length = id.length();
    // Example: "req-1" has length 5 and goes on to the character loop; an 81-character id fails
    // here before any character is looked at.
    if (length < 1 || length > HubBrokerProtocol::maxRequestIdLength)
        return false;

    // Walks code points rather than bytes, so a multi-byte character is tested once as a whole.
    for (auto p = id.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!(juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '.' || c == '_'))
            return false;
    }
    return true;
}

juce::MemoryBlock toPayload (const juce::var& object)
{
    const auto text = hubJson::toJsonText (object, false);
    // getNumBytesAsUTF8 excludes the terminating zero, so the block holds exactly the JSON bytes.
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// The DynamicObject is reference-counted and owned by the returned var; callers add further keys
// through getDynamicObject().
juce::var makeResponse (const juce::String& requestId, bool ok)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", HubBrokerProtocol::protocolVersion);
    object->setProperty ("requestId", requestId);
    object->setProperty ("ok", ok);
    return juce::var (object);
}
} // namespace

// Example: numBytes 32 yields 64 digits, the tokenLength parseRequest requires. When the fill
// fails the result is empty, which parseRequest treats as an expected token that matches nothing.
juce::String HubBrokerProtocol::generateSecureTokenHex (size_t numBytes)
{
    std::vector<unsigned char> buffer (numBytes, 0);
    juce::String hex;

    if (secureRandom::fill (buffer.data(), numBytes))
        hex = juce::String::toHexString (buffer.data(), (int)numBytes, 0);

    secureRandom::wipe (buffer.data(), numBytes);
    return hex;
}

bool HubBrokerProtocol::constantTimeEquals (const juce::String& a, const juce::String& b)
{
    const auto* bytesA = reinterpret_cast<const unsigned char*> (a.toRawUTF8());
    const auto* bytesB = reinterpret_cast<const unsigned char*> (b.toRawUTF8());
    const auto lengthA = a.getNumBytesAsUTF8();
    const auto lengthB = b.getNumBytesAsUTF8();
    const auto longer = juce::jmax (lengthA, lengthB);

    // Texts of different lengths never compare equal; every byte is looked at whatever the others held.
    size_t difference = lengthA ^ lengthB;
    // Bytes past the shorter text read as 0, but the length XOR has already made difference
    // nonzero. Example: "ab" against "abc" starts at 2 ^ 3 = 1, so padding cannot make them equal.
    for (size_t i = 0; i < longer; ++i)
    {
        const unsigned char byteA = i < lengthA ? bytesA[i] : 0;
        const unsigned char byteB = i < lengthB ? bytesB[i] : 0;
        difference |= (size_t)(byteA ^ byteB);
    }
    return difference == 0;
}

bool HubBrokerProtocol::parseRequest (const juce::MemoryBlock& payload, const juce::String& expectedToken,
                                      Request& request, juce::String& error)
{
    // Cleared first so a reused Request never carries fields from an earlier request into a
    // failure.
    request = {};

    // Repeats the frame limits so the function enforces 1 to 524288 bytes on its own.
    if (payload.getSize() < 1 || payload.getSize() > maxPayloadBytes)
    {
        error = "message_size";
        return false;
    }

    // The payload is UTF-8 JSON by contract; the strict reader refuses anything else. Its tree is never built: the
    // few members a request has are read one by one, and nothing but the version is read before the token matched.
    hubJson::Document document;
    // A top-level array or scalar may parse but is refused as invalid_json, since members are
    // looked up by name.
    if (document.parse (payload.getData(), payload.getSize()).failed() || !document.isObject())
    {
        error = "invalid_json";
        return false;
    }

    // A wrong version stops the request before the token is read, so an old client gets
    // protocol_version rather than unauthorized.
    if ((int)document.getTopLevelMember ("version") != protocolVersion)
    {
        error = "protocol_version";
        return false;
    }

    // An empty or short expected token (the broker has stopped) refuses every request.
    const auto token = hubJson::textOf (document.getTopLevelMember ("token"));
    // constantTimeEquals alone would accept two empty texts; requiring 64 characters on both sides
    // rules that out.
    const bool lengthsMatch = token.length() == tokenLength && expectedToken.length() == tokenLength;
    // Computed whether or not the lengths match, so the time taken does not show which of the two
    // tests failed.
    const bool tokensMatch = constantTimeEquals (token, expectedToken);
    if (!(lengthsMatch && tokensMatch))
    {
        error = "unauthorized";
        return false;
    }

    // Both are read before either is checked, so after unsupported_operation the caller still
    // holds the id to echo in its error response.
    request.op = hubJson::textOf (document.getTopLevelMember ("op"));
    request.requestId = hubJson::textOf (document.getTopLevelMember ("requestId"));

    if (!isKnownOperation (request.op))
    {
        error = "unsupported_operation";
        return false;
    }

    if (!isValidRequestId (request.requestId))
    {
        error = "invalid_request_id";
        return false;
    }

    if (operationTakesInput (request.op))
    {
        request.input = hubJson::textOf (document.getTopLevelMember ("input"));
        const auto inputBytes = request.input.getNumBytesAsUTF8();
        // Measured in UTF-8 bytes: 262144 ASCII characters pass, while 100000 three-byte
        // characters (300000 bytes) fail.
        if (inputBytes < 1 || inputBytes > maxInputBytes)
        {
            error = "input_size";
            return false;
        }
    }

    error.clear();
    return true;
}

// The payload var is stored as given; this result is not size-checked here, and encodeFrame
// refuses it if it exceeds a frame.
juce::MemoryBlock HubBrokerProtocol::makeSuccessResponse (const juce::String& requestId, const juce::var& payload)
{
    auto response = makeResponse (requestId, true);
    response.getDynamicObject()->setProperty ("payload", payload);
    return toPayload (response);
}

juce::MemoryBlock HubBrokerProtocol::makeErrorResponse (const juce::String& requestId, const juce::String& errorCode,
                                                        const juce::String& message, int httpStatus)
{
    // Captures code, message and status by reference; only the echoed id differs between the two
    // builds.
    const auto build = [&] (const juce::String& echoedId)
    {
        auto response = makeResponse (echoedId, false);
        auto* object = response.getDynamicObject();
        object->setProperty ("error", errorCode);
        object->setProperty ("message", message);
        object->setProperty ("httpStatus", httpStatus);
        return toPayload (response);
    };

    // An invalid id is echoed as received, and written escaped (six bytes for a control character) it can grow
    // past what a frame holds, which would leave the client without an answer. Such an id names no request the
    // client could have sent, so the answer goes without it.
    auto payload = build (requestId);
    if (payload.getSize() > maxPayloadBytes)
        payload = build ({});
    return payload;
}

bool HubBrokerProtocol::encodeFrame (const juce::MemoryBlock& payload, juce::MemoryBlock& frame, juce::String& error)
{
    frame.reset();

    const auto size = payload.getSize();
    if (size < 1 || size > maxPayloadBytes)
    {
        error = "message_size";
        return false;
    }

    // Most significant byte first: a 300-byte payload gives the header 00 00 01 2C.
    const unsigned char header[frameHeaderBytes] = {(unsigned char)((size >> 24) & 0xff),
                                                    (unsigned char)((size >> 16) & 0xff),
                                                    (unsigned char)((size >> 8) & 0xff), (unsigned char)(size & 0xff)};
    // Sized once for header plus payload; the payload copy starts right after the 4 header bytes.
    frame.setSize (frameHeaderBytes + size, false);
    frame.copyFrom (header, 0, frameHeaderBytes);
    frame.copyFrom (payload.getData(), (int)frameHeaderBytes, size);
    error.clear();
    return true;
}

bool HubBrokerProtocol::decodeFrameLength (const void* header, size_t numHeaderBytes, juce::uint32& length,
                                           juce::String& error)
{
    length = 0;

    if (header == nullptr || numHeaderBytes != frameHeaderBytes)
    {
        error = "frame_header";
        return false;
    }

    const auto* bytes = static_cast<const unsigned char*> (header);
    // Example: 00 08 00 00 gives 524288, the largest accepted; 00 08 00 01 fails with
    // message_size.
    const auto value = ((juce::uint32)bytes[0] << 24) | ((juce::uint32)bytes[1] << 16) | ((juce::uint32)bytes[2] << 8) |
                       (juce::uint32)bytes[3];
    if (value == 0 || value > maxPayloadBytes)
    {
        error = "message_size";
        return false;
    }

    length = value;
    error.clear();
    return true;
}

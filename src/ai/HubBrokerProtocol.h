#pragma once

#include <juce_core/juce_core.h>

/** The rule book of the local AI broker: how a message is framed on the pipe, how a request is parsed and
    authenticated, how responses are shaped, and how the broker's secrets are made and compared. Stateless and free
    of input and output; every function may be called from any thread.

    Everything here is a wire contract with the DAW: byte order, limits, key names, error codes and the order of the
    request checks are all visible to the client.

    Frame: a 4-byte big-endian payload length N (1..524288), then N bytes of UTF-8 JSON without a byte-order mark.
*/
class HubBrokerProtocol
{
public:
    /** A parsed request. Fields stay empty until parsing reaches them. */
    struct Request
    {
        juce::String op;
        juce::String requestId;
        /** Read only for "openai.complete" and "creator.preview.draft.save". */
        juce::String input;
    };

    static constexpr int protocolVersion = 2;
    static constexpr size_t frameHeaderBytes = 4;
    static constexpr size_t maxPayloadBytes = 524288;
    static constexpr size_t maxInputBytes = 262144;
    static constexpr int tokenLength = 64;
    static constexpr int maxRequestIdLength = 80;

    /** That many bytes from the operating system's cryptographic random source as lower-case hexadecimal, two
        digits per byte; empty when the source fails. The random bytes are wiped on both paths. */
    static juce::String generateSecureTokenHex (size_t numBytes);

    /** Whether the UTF-8 bytes of the two texts are identical, in time that depends only on the longer length: no
        branch on the bytes' contents and no early exit. */
    static bool constantTimeEquals (const juce::String& a, const juce::String& b);

    /** Parses and authenticates one frame payload. On success the error text is cleared; on failure it holds the
        code of the first check that failed, and the request holds what had been read before that check. */
    static bool parseRequest (const juce::MemoryBlock& payload, const juce::String& expectedToken, Request& request,
                              juce::String& error);

    /** {"version", "requestId", "ok": true, "payload"} as multi-line JSON bytes. */
    static juce::MemoryBlock makeSuccessResponse (const juce::String& requestId, const juce::var& payload);

    /** {"version", "requestId", "ok": false, "error", "message", "httpStatus"} as multi-line JSON bytes. The
        request id is left empty when echoing it would make the answer too long for a frame. */
    static juce::MemoryBlock makeErrorResponse (const juce::String& requestId, const juce::String& errorCode,
                                                const juce::String& message, int httpStatus);

    /** Resets the frame, then fills it with the header and the payload. Fails with "message_size" (the frame left
        empty) when the payload is empty or longer than 524288 bytes. */
    static bool encodeFrame (const juce::MemoryBlock& payload, juce::MemoryBlock& frame, juce::String& error);

    /** Reads a frame header: "frame_header" when there is no header or it is not exactly 4 bytes, "message_size"
        when the length is 0 or above 524288. The length is 0 unless this succeeds. */
    static bool decodeFrameLength (const void* header, size_t numHeaderBytes, juce::uint32& length,
                                   juce::String& error);
};

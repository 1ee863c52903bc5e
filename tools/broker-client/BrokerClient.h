#pragma once

#include <juce_core/juce_core.h>

/** The client side of the hub's local AI broker, as the DAW speaks it: read the descriptor "ai-broker.json", open
    the pipe it names (only when both FIFOs are this user's alone, see SecureFifo::openExisting), write one request
    frame, read one response frame.

    A pipe cycle of the hub lasts at most 5 s without a request and serves one request, after which a fresh pipe is
    published under the same name; so a request is sent only through a descriptor written moments ago, and an
    exchange returns only once the hub has removed the pipe it used (until then, a next request could open that old
    response FIFO together with the new cycle's request FIFO, and never see its answer).
*/
namespace brokerClient
{
struct Descriptor
{
    int version = 0;
    juce::String transport;
    juce::String pipeName;
    juce::String token;
    int pid = 0;
    juce::String startedAt;
};

/** Where the hub publishes its descriptor for this user. */
juce::File defaultDescriptorFile();

/** Reads and checks a descriptor (version 2, the named-pipe transport, a pipe name and a 64-digit token). */
bool readDescriptor (const juce::File& file, Descriptor& descriptor, juce::String& error);

/** Waits up to timeoutMs for a descriptor written less than 3 s ago, so that a request sent now arrives well inside
    its cycle's 5 s. */
bool waitForFreshDescriptor (const juce::File& file, Descriptor& descriptor, int timeoutMs, juce::String& error);

/** A version-2 request object as UTF-8 JSON. The input is left out when empty. */
juce::MemoryBlock makeRequest (const juce::String& token, const juce::String& op, const juce::String& requestId,
                               const juce::String& input = {});

/** Opens the pipe, writes the bytes as they are (normally one whole frame) and reads one response frame, waiting up
    to responseTimeoutMs for it to start. The response payload is the frame's JSON bytes. */
bool exchangeRaw (const juce::String& pipeName, const juce::MemoryBlock& bytes, juce::MemoryBlock& responsePayload,
                  int responseTimeoutMs, juce::String& error);

/** exchangeRaw with the payload framed first. */
bool exchange (const juce::String& pipeName, const juce::MemoryBlock& requestPayload,
               juce::MemoryBlock& responsePayload, int responseTimeoutMs, juce::String& error);

/** How long to wait for an operation's answer: an OpenAI completion may take the hub's whole 30 s deadline. */
int responseTimeoutFor (const juce::String& op);
} // namespace brokerClient

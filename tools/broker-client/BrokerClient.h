#pragma once

#include <juce_core/juce_core.h>

/** The client side of the hub's local AI broker, as the DAW speaks it: take the lock beside the descriptor (see
    BrokerLock), read the descriptor "ai-broker.json", open the pipe it names (only when both FIFOs are this user's
    alone, see SecureFifo::openExisting), write one request frame, read one response frame, accept it only when it
    answers this request, release the lock.

    A pipe cycle of the hub lasts at most 5 s without a request and serves one request, after which a fresh pipe is
    published under the same name; so a request is sent only through a descriptor written moments ago, and an
    exchange returns only once the hub has removed the pipe it used (until then, a next request could open that old
    response FIFO together with the new cycle's request FIFO, and never see its answer).

    The broker serves whoever writes into a cycle and hands its one answer to whichever reader comes first: clients
    that do not take the lock (a DAW of another make, say) can share a cycle with one that does. So an answer that
    does not echo this request's id is taken as no answer, and the next cycle is tried.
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

/** The lock file clients take turns on: "ai-broker.lock" beside the descriptor. */
juce::File lockFileFor (const juce::File& descriptorFile);

/** Whether a parsed response answers the request with this id: it echoes the id, or it is the protocol's
    "unauthorized" answer, which never carries one. */
bool isAnswerTo (const juce::var& response, const juce::String& requestId);

enum class Outcome
{
    answered,
    busy,       // the lock or a fresh cycle did not come within the wait; no request was sent
    noResponse, // requests were sent, and no answer to them came within the wait
    failed,     // no broker, or nothing this client may use
};

struct Reply
{
    Outcome outcome = Outcome::failed;
    juce::MemoryBlock response; // the answer's JSON bytes, when answered
    juce::String error;         // a sentence for the user otherwise
};

/** One request as every client must make it to share the broker: waits up to waitMs for the lock and for a fresh
    cycle, sends one frame, and accepts only the answer to requestId (isAnswerTo). A cycle that ends without that
    answer is retried in the next one while the wait lasts; a request sent late in it is still given the operation's
    whole response time. Busy: "The broker is busy."; no response: "No response from the broker.". */
Reply request (const juce::File& descriptorFile, const juce::String& op, const juce::String& requestId,
               const juce::String& input, int waitMs);
} // namespace brokerClient

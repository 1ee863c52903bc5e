#include "BrokerClient.h"

#include "BrokerLock.h"

#include "ai/HubAiBrokerService.h"
#include "ai/HubBrokerProtocol.h"
#include "app/HubPaths.h"
#include "platform/HubJsonFile.h"
#include "platform/SecureFifo.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace brokerClient
{
namespace
{
constexpr int ioTimeoutMs = 5000;
constexpr int freshForMs = 3000;
constexpr std::chrono::microseconds minPollInterval{50};
constexpr std::chrono::microseconds maxPollInterval{10000};
constexpr int responseSliceMs = 50;
constexpr int cycleEndWaitMs = 1000;
// A hub renews its descriptor at least every 5 s while it runs and keeps it while it serves: none for this long means
// no hub.
constexpr int noHubAfterMs = 8000;
constexpr int lockFilePollMs = 10;
// The descriptor is six short members; anything near this is not one the hub wrote.
constexpr juce::int64 maxDescriptorBytes = 64 * 1024;

const char* const busyMessage = "The broker is busy.";
const char* const noResponseMessage = "No response from the broker.";

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** The identity of the file at a path, or {0, 0} when there is none. */
std::pair<dev_t, ino_t> fileIdentity (const juce::String& path)
{
    struct stat info
    {
    };
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return {0, 0};
    return {info.st_dev, info.st_ino};
}

/** Waits for the first byte of the response. The hub removes its FIFOs when a cycle ends, and a cycle that ends
    without writing never will: so once the response FIFO has gone (or a new cycle's has taken its path) and nothing
    is left in it, there is no point waiting on. One byte at a time, so that a timed-out read loses nothing. */
bool readFirstByte (SecureFifo& pipe, const juce::String& responsePath, std::pair<dev_t, ino_t> identity,
                    unsigned char& byte, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        const auto sliceStart = juce::Time::getMillisecondCounterHiRes();
        if (pipe.read (&byte, 1, responseSliceMs) == 1)
            return true;
        if (fileIdentity (responsePath) != identity)
            return pipe.read (&byte, 1, responseSliceMs) == 1;
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        // A FIFO whose writer has gone reads as its end at once: look again after a pause, not in a busy loop.
        if (juce::Time::getMillisecondCounterHiRes() - sliceStart < 1.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

/** The hub keeps a cycle's descriptor and FIFOs until just after it has written the response, and the next cycle
    publishes the same pipe name. A request sent before the old FIFO has gone could open the old response FIFO and the
    new request FIFO, and never see its answer; so an exchange ends only once its FIFO has gone. */
void waitForCycleEnd (const juce::String& responsePath, std::pair<dev_t, ino_t> identity)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + cycleEndWaitMs;
    while (fileIdentity (responsePath) == identity && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

/** What a cycle is known by: a new one has a new "startedAt" (and, after a name was given up, a new pipe name). */
juce::String cycleKey (const Descriptor& descriptor)
{
    return descriptor.pipeName + " " + descriptor.startedAt;
}

enum class CycleWait
{
    found,
    deadline,
    noHub,
};

/** Waits until the deadline for a descriptor written less than 3 s ago for a cycle other than the one given, so that
    a request sent now arrives well inside its cycle's 5 s. No descriptor at all for 8 s, or none in the whole wait
    when none had been seen before it, means no hub. */
CycleWait waitForCycle (const juce::File& file, Descriptor& descriptor, const juce::String& previousCycle,
                        double deadline, bool seenBefore, juce::String& error)
{
    const auto start = now();
    auto lastSeen = -1.0;
    auto pause = minPollInterval;

    for (;;)
    {
        if (readDescriptor (file, descriptor, error))
        {
            lastSeen = now();
            const auto written = juce::Time::fromISO8601 (descriptor.startedAt);
            const auto age = juce::Time::getCurrentTime().toMilliseconds() - written.toMilliseconds();
            if (written.toMilliseconds() > 0 && age >= -1000 && age < freshForMs &&
                cycleKey (descriptor) != previousCycle)
                return CycleWait::found;
            error = "The broker descriptor was not renewed in time (is ORVEN Hub still running?)";
        }

        const auto t = now();
        if (t - (lastSeen < 0 ? start : lastSeen) >= noHubAfterMs)
            return CycleWait::noHub;
        if (t >= deadline)
            return lastSeen < 0 && !seenBefore ? CycleWait::noHub : CycleWait::deadline;

        // Between two cycles the descriptor is gone for well under a millisecond: look again soon, then less often.
        std::this_thread::sleep_for (pause);
        pause = std::min (pause * 2, maxPollInterval);
    }
}

enum class Attempt
{
    notSent,
    unanswered,
    answered,
};

/** One exchange in the cycle the pipe name leads to. Answered means a whole response frame was read (whose ever it
    is), after which the cycle has ended. */
Attempt exchangeOnce (const juce::String& pipeName, const juce::MemoryBlock& bytes, juce::MemoryBlock& responsePayload,
                      int responseTimeoutMs, juce::String& error)
{
    responsePayload.reset();

    // Only FIFOs of this user that nobody else may open: anything else at those paths could be another user
    // waiting to read the request.
    SecureFifo pipe;
    if (!pipe.openExisting (pipeName))
    {
        error = "Could not open the broker pipe " + pipeName + " (missing, or not owner-only FIFOs of this user).";
        return Attempt::notSent;
    }

    const auto responsePath = SecureFifo::getBasePath (pipeName) + "_out";
    const auto identity = fileIdentity (responsePath);

    const auto written = pipe.write (bytes.getData(), (int)bytes.getSize(), ioTimeoutMs);
    if (written != (int)bytes.getSize())
    {
        error = "Could not write the request to the broker.";
        return written > 0 ? Attempt::unanswered : Attempt::notSent;
    }

    unsigned char header[HubBrokerProtocol::frameHeaderBytes] = {};
    if (!readFirstByte (pipe, responsePath, identity, header[0], responseTimeoutMs) ||
        pipe.read (header + 1, (int)sizeof (header) - 1, ioTimeoutMs) != (int)sizeof (header) - 1)
    {
        error = noResponseMessage;
        return Attempt::unanswered;
    }

    juce::uint32 length = 0;
    if (!HubBrokerProtocol::decodeFrameLength (header, sizeof (header), length, error))
    {
        error = "The broker's response frame is invalid (" + error + ").";
        return Attempt::unanswered;
    }

    responsePayload.setSize (length, false);
    if (pipe.read (responsePayload.getData(), (int)length, ioTimeoutMs) != (int)length)
    {
        responsePayload.reset();
        error = "The broker's response was cut short.";
        return Attempt::unanswered;
    }

    waitForCycleEnd (responsePath, identity);
    error.clear();
    return Attempt::answered;
}

juce::String noHubMessage (const juce::File& descriptorFile)
{
    return "No broker descriptor at " + descriptorFile.getFullPathName() + " (is ORVEN Hub running?)";
}
} // namespace

juce::File defaultDescriptorFile()
{
    return HubPaths::getBrokerDirectory().getChildFile (HubAiBrokerService::descriptorFileName);
}

bool readDescriptor (const juce::File& file, Descriptor& descriptor, juce::String& error)
{
    descriptor = {};

    if (!file.existsAsFile())
    {
        error = noHubMessage (file);
        return false;
    }

    const auto parsed = hubJson::parseFile (file, maxDescriptorBytes);
    if (!parsed.isObject())
    {
        error = "The broker descriptor is not a JSON object.";
        return false;
    }

    descriptor.version = (int)parsed["version"];
    descriptor.transport = parsed["transport"].toString();
    descriptor.pipeName = parsed["pipeName"].toString();
    descriptor.token = parsed["token"].toString();
    descriptor.pid = (int)parsed["pid"];
    descriptor.startedAt = parsed["startedAt"].toString();

    if (descriptor.version != HubBrokerProtocol::protocolVersion ||
        descriptor.transport != "length_prefixed_named_pipe" || descriptor.pipeName.isEmpty() ||
        descriptor.token.length() != HubBrokerProtocol::tokenLength)
    {
        error = "The broker descriptor is not one this client understands.";
        return false;
    }

    error.clear();
    return true;
}

bool waitForFreshDescriptor (const juce::File& file, Descriptor& descriptor, int timeoutMs, juce::String& error)
{
    return waitForCycle (file, descriptor, {}, now() + timeoutMs, false, error) == CycleWait::found;
}

juce::MemoryBlock makeRequest (const juce::String& token, const juce::String& op, const juce::String& requestId,
                               const juce::String& input)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", HubBrokerProtocol::protocolVersion);
    object->setProperty ("token", token);
    object->setProperty ("op", op);
    object->setProperty ("requestId", requestId);
    if (input.isNotEmpty())
        object->setProperty ("input", input);

    const auto text = hubJson::toJsonText (juce::var (object), true);
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

bool exchangeRaw (const juce::String& pipeName, const juce::MemoryBlock& bytes, juce::MemoryBlock& responsePayload,
                  int responseTimeoutMs, juce::String& error)
{
    return exchangeOnce (pipeName, bytes, responsePayload, responseTimeoutMs, error) == Attempt::answered;
}

bool exchange (const juce::String& pipeName, const juce::MemoryBlock& requestPayload,
               juce::MemoryBlock& responsePayload, int responseTimeoutMs, juce::String& error)
{
    juce::MemoryBlock frame;
    if (!HubBrokerProtocol::encodeFrame (requestPayload, frame, error))
    {
        error = "The request is too large for one frame.";
        return false;
    }
    return exchangeRaw (pipeName, frame, responsePayload, responseTimeoutMs, error);
}

int responseTimeoutFor (const juce::String& op)
{
    return op == "openai.complete" ? 40000 : 10000;
}

juce::File lockFileFor (const juce::File& descriptorFile)
{
    return descriptorFile.getSiblingFile (HubAiBrokerService::lockFileName);
}

bool isAnswerTo (const juce::var& response, const juce::String& requestId)
{
    if (!response.isObject() || !response["requestId"].isString())
        return false;

    const auto echoed = response["requestId"].toString();
    if (echoed == requestId)
        return true;

    // The token is checked before the id is read, so a refusal of it echoes no id.
    return echoed.isEmpty() && response["ok"].isBool() && !(bool)response["ok"] &&
           response["error"].toString() == "unauthorized";
}

Reply request (const juce::File& descriptorFile, const juce::String& op, const juce::String& requestId,
               const juce::String& input, int waitMs)
{
    const auto start = now();
    const auto deadline = start + juce::jmax (0, waitMs);

    // The turn first, then the descriptor: whoever holds the lock is the only well-behaved client in its cycle.
    BrokerLock lock (lockFileFor (descriptorFile));
    for (;;)
    {
        const auto taken = lock.acquire (deadline);
        if (taken == BrokerLock::Result::acquired)
            break;
        if (taken == BrokerLock::Result::timedOut)
            return {Outcome::busy, {}, busyMessage};
        if (taken == BrokerLock::Result::refused)
            return {Outcome::failed,
                    {},
                    "The broker lock " + lockFileFor (descriptorFile).getFullPathName() +
                        " is not a file of this user."};

        // Missing: the hub makes it with its first descriptor.
        if (now() - start >= noHubAfterMs || now() >= deadline)
            return {Outcome::failed, {}, noHubMessage (descriptorFile)};
        std::this_thread::sleep_for (std::chrono::milliseconds (lockFilePollMs));
    }

    bool sent = false;
    juce::String previousCycle;
    for (;;)
    {
        Descriptor descriptor;
        juce::String error;
        const auto found =
            waitForCycle (descriptorFile, descriptor, previousCycle, deadline, previousCycle.isNotEmpty(), error);
        if (found == CycleWait::noHub)
            return {Outcome::failed, {}, error};
        if (found == CycleWait::deadline)
            return {sent ? Outcome::noResponse : Outcome::busy, {}, sent ? noResponseMessage : busyMessage};

        juce::MemoryBlock frame;
        if (!HubBrokerProtocol::encodeFrame (makeRequest (descriptor.token, op, requestId, input), frame, error))
            return {Outcome::failed, {}, "The request is too large for one frame."};

        juce::MemoryBlock response;
        const auto attempt = exchangeOnce (descriptor.pipeName, frame, response, responseTimeoutFor (op), error);
        juce::var answer;
        if (attempt == Attempt::answered && hubJson::parse (response.getData(), response.getSize(), answer) &&
            isAnswerTo (answer, requestId))
            return {Outcome::answered, std::move (response), {}};

        // Another client's answer, a cycle that ended under this one, or a pipe gone before it was opened: as if
        // nothing had happened, in the next cycle.
        sent = sent || attempt != Attempt::notSent;
        previousCycle = cycleKey (descriptor);
    }
}
} // namespace brokerClient

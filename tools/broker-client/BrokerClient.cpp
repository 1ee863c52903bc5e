#include "BrokerClient.h"
#include "platform/HubJsonFile.h"

#include "ai/HubBrokerProtocol.h"
#include "app/HubPaths.h"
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
} // namespace

juce::File defaultDescriptorFile()
{
    return HubPaths::getBrokerDirectory().getChildFile ("ai-broker.json");
}

bool readDescriptor (const juce::File& file, Descriptor& descriptor, juce::String& error)
{
    descriptor = {};

    if (!file.existsAsFile())
    {
        error = "No broker descriptor at " + file.getFullPathName() + " (is ORVEN Hub running?)";
        return false;
    }

    const auto parsed = hubJson::parseFile (file);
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
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    auto pause = minPollInterval;

    for (;;)
    {
        if (readDescriptor (file, descriptor, error))
        {
            const auto written = juce::Time::fromISO8601 (descriptor.startedAt);
            const auto age = juce::Time::getCurrentTime().toMilliseconds() - written.toMilliseconds();
            if (written.toMilliseconds() > 0 && age >= -1000 && age < freshForMs)
                return true;
            error = "The broker descriptor was not renewed in time (is ORVEN Hub still running?)";
        }

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        // Between two cycles the descriptor is gone for well under a millisecond: look again soon, then less often.
        std::this_thread::sleep_for (pause);
        pause = std::min (pause * 2, maxPollInterval);
    }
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
    responsePayload.reset();

    // Only FIFOs of this user that nobody else may open: anything else at those paths could be another user
    // waiting to read the request.
    SecureFifo pipe;
    if (!pipe.openExisting (pipeName))
    {
        error = "Could not open the broker pipe " + pipeName + " (missing, or not owner-only FIFOs of this user).";
        return false;
    }

    const auto responsePath = SecureFifo::getBasePath (pipeName) + "_out";
    const auto identity = fileIdentity (responsePath);

    if (pipe.write (bytes.getData(), (int)bytes.getSize(), ioTimeoutMs) != (int)bytes.getSize())
    {
        error = "Could not write the request to the broker.";
        return false;
    }

    unsigned char header[HubBrokerProtocol::frameHeaderBytes] = {};
    if (!readFirstByte (pipe, responsePath, identity, header[0], responseTimeoutMs) ||
        pipe.read (header + 1, (int)sizeof (header) - 1, ioTimeoutMs) != (int)sizeof (header) - 1)
    {
        error = "No response from the broker.";
        return false;
    }

    juce::uint32 length = 0;
    if (!HubBrokerProtocol::decodeFrameLength (header, sizeof (header), length, error))
    {
        error = "The broker's response frame is invalid (" + error + ").";
        return false;
    }

    responsePayload.setSize (length, false);
    if (pipe.read (responsePayload.getData(), (int)length, ioTimeoutMs) != (int)length)
    {
        responsePayload.reset();
        error = "The broker's response was cut short.";
        return false;
    }

    waitForCycleEnd (responsePath, identity);
    error.clear();
    return true;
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
} // namespace brokerClient

#include "ai/HubAiBrokerService.h"

#include "ai/HubBrokerProtocol.h"
#include "platform/OwnerOnlyFile.h"

#include <unistd.h>

namespace
{
using Protocol = HubBrokerProtocol;

const char* const rejectedMessage = "The local broker request was rejected.";
const char* const draftFailedMessage = "ORVEN Hub could not save the local preview draft.";

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}
} // namespace

HubAiBrokerService::HubAiBrokerService (HubCredentialStore& store, HubOpenAiClient& client, PublishingJobService& jobs,
                                        juce::File directory)
    : juce::Thread (threadName)
    , credentialStore (store)
    , openAiClient (client)
    , jobService (jobs)
    , brokerDirectory (std::move (directory))
{
}

HubAiBrokerService::~HubAiBrokerService()
{
    stop();
}

bool HubAiBrokerService::start (juce::String& error)
{
    if (isThreadRunning())
        return true;

    auto newToken = Protocol::generateSecureTokenHex (32);
    const auto suffix = Protocol::generateSecureTokenHex (16);

    if (newToken.length() != 64 || suffix.length() != 32)
    {
        error = "The operating system could not create secure broker randomness.";
        token.clear();
        return false;
    }

    token = std::move (newToken);
    removeDescriptor();
    pipeName = pipeNamePrefix + suffix;

    if (!startThread())
    {
        error = "The local AI broker thread could not be started.";
        token.clear();
        pipeName.clear();
        return false;
    }

    error.clear();
    return true;
}

void HubAiBrokerService::stop()
{
    removeDescriptor();
    signalThreadShouldExit();
    openAiClient.cancel();
    pipe.close();
    stopThread (stopTimeoutMs);

    // The thread removes both on its way out; this covers a thread that never ran.
    removeDescriptor();
    pipe.close();
    token.clear();
    pipeName.clear();
}

void HubAiBrokerService::run()
{
    while (!threadShouldExit())
    {
        removeDescriptor();
        pipe.close();

        if (!pipe.createNewPipe (pipeName) || !hardenPosixPipePermissions())
        {
            // The FIFOs live in the shared /tmp, remade every cycle: another user who makes one under this name in
            // between owns it, and the sticky folder keeps it from us for good. So a name that could not be used is
            // given up for a fresh one, which the next descriptor publishes (with the same token).
            pipe.close();
            choosePipeName();
            wait (retryDelayMs);
            continue;
        }

        if (!writeDescriptor())
        {
            pipe.close();
            removeDescriptor();
            wait (retryDelayMs);
            continue;
        }

        // stop() asks the thread to exit before it closes the pipe: if it has not asked yet, its close comes after
        // this pipe was made and ends the read below at once.
        if (threadShouldExit())
            break;

        juce::MemoryBlock request;
        if (readFrame (request) && !threadShouldExit())
        {
            const auto response = handleMessage (request);
            if (!threadShouldExit())
                writeFrame (response);
        }

        removeDescriptor();
        pipe.close();
    }

    removeDescriptor();
    pipe.close();
}

void HubAiBrokerService::choosePipeName()
{
    // Without randomness the old name stays, and the next cycle tries it again.
    const auto suffix = Protocol::generateSecureTokenHex (16);
    if (suffix.length() == 32)
        pipeName = pipeNamePrefix + suffix;
}

void HubAiBrokerService::removeDescriptor()
{
    getDescriptorFile().deleteFile();
}

bool HubAiBrokerService::hardenPosixPipePermissions()
{
    // The FIFOs are made owner-only and checked when they are created; before their name is published, confirm that
    // both paths still lead to exactly those FIFOs and that nobody else can open them.
    return pipe.hasOwnerOnlyFifos();
}

bool HubAiBrokerService::writeDescriptor()
{
    // Making the hub's folders walks and checks the whole tree, about half a millisecond, once per request: only when
    // the broker's own folder has gone missing.
    if (!brokerDirectory.isDirectory())
        HubPaths::ensureDirectoriesExist();

    // The lock file goes first: a client that finds the descriptor must also find the lock to take its turn.
    if (!ownerOnlyFile::prepareDirectory (brokerDirectory) || !ownerOnlyFile::ensureFile (getLockFile()))
        return false;

    auto* descriptor = new juce::DynamicObject();
    descriptor->setProperty ("version", Protocol::protocolVersion);
    descriptor->setProperty ("transport", "length_prefixed_named_pipe");
    descriptor->setProperty ("pipeName", pipeName);
    descriptor->setProperty ("token", token);
    descriptor->setProperty ("pid", (int)::getpid());
    descriptor->setProperty ("startedAt", juce::Time::getCurrentTime().toISO8601 (true));

    return ownerOnlyFile::writeTextAtomically (getDescriptorFile(),
                                               juce::JSON::toString (juce::var (descriptor), false, 15));
}

bool HubAiBrokerService::readFrame (juce::MemoryBlock& buffer)
{
    buffer.reset();

    unsigned char header[Protocol::frameHeaderBytes] = {};
    if (pipe.read (header, (int)sizeof (header), ioTimeoutMs) != (int)sizeof (header))
        return false;

    juce::uint32 length = 0;
    juce::String error;
    if (!Protocol::decodeFrameLength (header, sizeof (header), length, error))
        return false;

    buffer.setSize (length, false);
    if (pipe.read (buffer.getData(), (int)length, ioTimeoutMs) != (int)length)
    {
        buffer.reset();
        return false;
    }
    return true;
}

bool HubAiBrokerService::writeFrame (const juce::MemoryBlock& responsePayload)
{
    juce::MemoryBlock frame;
    juce::String error;
    if (!Protocol::encodeFrame (responsePayload, frame, error))
        return false;

    return pipe.write (frame.getData(), (int)frame.getSize(), ioTimeoutMs) == (int)frame.getSize();
}

juce::MemoryBlock HubAiBrokerService::handleMessage (const juce::MemoryBlock& requestPayload)
{
    Protocol::Request request;
    juce::String error;
    if (!Protocol::parseRequest (requestPayload, token, request, error))
        return Protocol::makeErrorResponse (request.requestId, error, rejectedMessage, 0);

    const auto& id = request.requestId;

    if (request.op == "broker.health")
    {
        juce::Logger::writeToLog ("[HUB.AI] request id=" + id + " status=health_ok");
        return Protocol::makeSuccessResponse (id,
                                              makeObject ({{"ready", true}, {"model", HubOpenAiClient::modelName}}));
    }

    if (request.op == "key.status")
    {
        const bool present = credentialStore.hasOpenAiKey();
        juce::Logger::writeToLog ("[HUB.AI] request id=" + id + " status=key_status");
        return Protocol::makeSuccessResponse (
            id, makeObject ({{"present", present}, {"backend", credentialStore.backendName()}}));
    }

    if (request.op == "creator.preview.draft.save")
    {
        const auto saved = jobService.enqueueLocalDraft (request.input);
        if (!saved.accepted)
        {
            juce::Logger::writeToLog ("[HUB.CREATOR] request id=" + id +
                                      " status=draft_rejected reason=" + saved.error);
            return Protocol::makeErrorResponse (id, saved.error, draftFailedMessage, 0);
        }

        juce::Logger::writeToLog ("[HUB.CREATOR] request id=" + id + " status=draft_saved");
        return Protocol::makeSuccessResponse (id, makeObject ({{"accepted", true},
                                                               {"jobId", saved.jobId},
                                                               {"status", "draft-local"},
                                                               {"idempotentReplay", saved.idempotentReplay},
                                                               {"serviceAvailable", false},
                                                               {"requiresFreshHubConfirmation", true}}));
    }

    // "openai.complete": the parser admits no other operation.
    const auto result = openAiClient.complete (request.input, completionOutputTokens);
    if (!result.ok)
    {
        const auto code = HubOpenAiClient::errorClassName (result.errorClass);
        juce::Logger::writeToLog ("[HUB.AI] request id=" + id + " status=" + code);
        return Protocol::makeErrorResponse (id, code, result.message, result.httpStatus);
    }

    juce::Logger::writeToLog ("[HUB.AI] request id=" + id + " status=complete_ok");
    return Protocol::makeSuccessResponse (
        id, makeObject ({{"text", result.text}, {"upstreamRequestId", result.upstreamRequestId}}));
}

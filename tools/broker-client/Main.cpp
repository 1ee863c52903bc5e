// orven-broker-client: sends one request to the hub's local AI broker, as the DAW would, and prints the response.

#include "BrokerClient.h"
#include "platform/HubJsonFile.h"

#include "ai/HubBrokerProtocol.h"

#include <cmath>
#include <iostream>

namespace
{
// Status 1 means an answer arrived but did not report success; status 3 covers every other outcome
// of the request (busy, no response or failed).
constexpr int exitOk = 0;
constexpr int exitErrorResponse = 1;
constexpr int exitUsage = 2;
constexpr int exitNoExchange = 3;

constexpr double defaultWaitSeconds = 60.0;

void printUsage()
{
    std::cerr << "usage: orven-broker-client [--descriptor FILE] [--request-id ID] [--wait SECONDS] OPERATION "
                 "[ARGUMENT]\n"
                 "\n"
                 "  broker.health                         is the broker up, and which model does it use\n"
                 "  key.status                            is an OpenAI key stored, and where\n"
                 "  openai.complete TEXT                  one completion (TEXT \"-\" reads the prompt from stdin)\n"
                 "  creator.preview.draft.save JOB_FILE   save a preview draft from a job document\n"
                 "\n"
                 "Waits up to SECONDS (default 60) for its turn at the broker and for a fresh pipe cycle.\n"
                 "Prints the response JSON. Exit status: 0 ok, 1 error response, 2 usage, 3 no exchange.\n";
}

juce::String readStandardInput()
{
    juce::MemoryOutputStream collected;
    char buffer[8192];
    // A short final chunk sets the stream's fail state but still leaves its bytes in gcount, so
    // they are kept; the loop ends on the next read, which gets nothing.
    while (std::cin.read (buffer, sizeof (buffer)) || std::cin.gcount() > 0)
        collected.write (buffer, (size_t)std::cin.gcount());
    return collected.toUTF8();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto descriptorFile = brokerClient::defaultDescriptorFile();
    // The broker client accepts only a response that echoes this id, or the unauthorized refusal,
    // which carries no id.
    auto requestId = "cli-" + HubBrokerProtocol::generateSecureTokenHex (8);

    auto waitSeconds = defaultWaitSeconds;

    // Options are taken in name-value pairs. An unknown "--" name stops the loop, and the check
    // below then rejects it as usage.
    while (args.size() >= 2 && args[0].startsWith ("--"))
    {
        if (args[0] == "--descriptor")
            descriptorFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
        else if (args[0] == "--request-id")
            requestId = args[1];
        else if (args[0] == "--wait")
        {
            // A number of seconds, fractions allowed, up to a day.
            const auto text = args[1];
            waitSeconds = text.getDoubleValue();
            // Only digits and at most one dot pass, so a negative value, an exponent or a sign
            // gives usage. For example, "1.5" becomes 1.5 s and then 1500 ms below.
            if (text.isEmpty() || !text.containsOnly ("0123456789.") ||
                text.indexOfChar ('.') != text.lastIndexOfChar ('.') || waitSeconds > 86400.0)
            {
                printUsage();
                return exitUsage;
            }
        }
        else
            break;
        args.removeRange (0, 2);
    }

    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        printUsage();
        return exitUsage;
    }

    const auto op = args[0];
    juce::String input;

    // Each operation takes a fixed argument count: none for the two status checks, and exactly one
    // for the others.
    if (op == "broker.health" || op == "key.status")
    {
        if (args.size() != 1)
        {
            printUsage();
            return exitUsage;
        }
    }
    else if (op == "openai.complete" && args.size() == 2)
    {
        input = args[1] == "-" ? readStandardInput() : args[1];
    }
    else if (op == "creator.preview.draft.save" && args.size() == 2)
    {
        // A relative path is resolved from the working directory. The job file's text is sent as
        // the request input.
        const auto jobFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
        if (!jobFile.existsAsFile())
        {
            std::cerr << "orven-broker-client: no job file at " << jobFile.getFullPathName() << "\n";
            return exitUsage;
        }
        input = jobFile.loadFileAsString();
    }
    else
    {
        printUsage();
        return exitUsage;
    }

    // Rounded to milliseconds: the largest allowed wait, 86400 s, is 86,400,000 ms, which fits in
    // an int.
    const auto reply =
        brokerClient::request (descriptorFile, op, requestId, input, (int)std::lround (waitSeconds * 1000.0));
    if (reply.outcome != brokerClient::Outcome::answered)
    {
        std::cerr << "orven-broker-client: " << reply.error << "\n";
        return exitNoExchange;
    }

    const auto& response = reply.response;
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (response.getData()), (int)response.getSize());
    std::cout << text << std::endl;

    juce::var parsed;
    hubJson::parse (response.getData(), response.getSize(), parsed);
    // Exit 0 only when the response parses to an object whose "ok" is boolean true; a response
    // that does not parse gives 1.
    return parsed.isObject() && parsed["ok"].isBool() && (bool)parsed["ok"] ? exitOk : exitErrorResponse;
}

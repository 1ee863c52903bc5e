// An OpenAI request through the hub's client against curl sending the same body with the same headers, both to the
// network test world's stand-in for the API (tests/support/openai-mock.py on api.openai.com). The hub's first request
// of a process pays for its TLS set-up and trust store as every curl run does; the later ones keep them, and the
// connection. Prints the medians and their ratios: the later requests are held to curl's time.
//
//   orven-bench-openai [--runs N]      (inside tests/support/netns-run; default 15 runs)

#include "BenchFigure.h"
#include "ai/HubOpenAiClient.h"
#include "support/MemoryKeyStore.h"
#include "support/OpenAiMock.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using orvenTest::OpenAiMock;

const juce::String benchKey = "sk-proj_Bench.Key-0123456789abcdef";

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** One request as the broker makes it, on a thread of its own (the client refuses the message thread); its time in
    ms, or a negative time when it failed. */
double timeHubRequest (HubOpenAiClient& client, const juce::String& input)
{
    HubOpenAiClient::Result result;
    const auto start = Clock::now();
    std::thread worker ([&] { result = client.complete (input, 256); });
    worker.join();
    const auto ms = millisecondsSince (start);
    if (!result.ok)
        std::fprintf (stderr, "the hub's request failed: %s\n", result.message.toRawUTF8());
    return result.ok ? ms : -1.0;
}

/** curl posting the body the hub sent, with its key and content type, in a process of its own. */
double timeCurlRequest (const juce::File& body)
{
    juce::ChildProcess curl;
    const auto start = Clock::now();
    const juce::StringArray command{"curl",
                                    "-sS",
                                    "--fail",
                                    "-o",
                                    "/dev/null",
                                    "-X",
                                    "POST",
                                    HubOpenAiClient::endpointUrl,
                                    "-H",
                                    "Authorization: Bearer " + benchKey,
                                    "-H",
                                    "Content-Type: application/json",
                                    "--data-binary",
                                    "@" + body.getFullPathName()};
    if (!curl.start (command, juce::ChildProcess::wantStdErr))
        return -1.0;
    const auto output = curl.readAllProcessOutput();
    const bool ok = curl.waitForProcessToFinish (30000) && curl.getExitCode() == 0;
    const auto ms = millisecondsSince (start);
    if (!ok)
        std::fprintf (stderr, "curl failed: %s\n", output.toRawUTF8());
    return ok ? ms : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--runs")
            runs = juce::jmax (1, juce::String (argv[++i]).getIntValue());

    OpenAiMock mock;
    if (!mock.isRunning())
    {
        std::fprintf (stderr, "usage (inside tests/support/netns-run): %s [--runs N]\n", argv[0]);
        return 2;
    }
    mock.script (OpenAiMock::Response::outputText (juce::String::repeatedString ("A chord progression. ", 40)));

    orvenTest::MemoryKeyStore keys;
    juce::String error;
    if (!keys.storeOpenAiKey (benchKey, error))
    {
        std::fprintf (stderr, "the key was refused: %s\n", error.toRawUTF8());
        return 1;
    }

    // A prompt of about 2 KB, as a DAW's request for a few bars of harmony might be.
    const auto input = juce::String::repeatedString ("Suggest a chord progression in D minor for a slow verse. ", 36);
    HubOpenAiClient client (keys);

    const auto hubFirst = timeHubRequest (client, input);
    std::vector<double> hubLater, curlTimes;
    for (int i = 0; i < runs && hubFirst >= 0.0; ++i)
        hubLater.push_back (timeHubRequest (client, input));

    // The body the hub sent, byte for byte, for curl to send.
    const auto requests = mock.requests();
    if (hubFirst < 0.0 || requests.empty())
        return 1;
    juce::TemporaryFile body;
    if (!body.getFile().replaceWithData (requests.front().body.getData(), requests.front().body.getSize()))
        return 1;
    for (int i = 0; i < runs; ++i)
        curlTimes.push_back (timeCurlRequest (body.getFile()));

    for (const auto* times : {&hubLater, &curlTimes})
        for (const auto t : *times)
            if (t < 0.0)
                return 1;

    const auto later = benchFigure::median (hubLater), reference = benchFigure::median (curlTimes);
    std::printf ("OpenAI request, %d bytes of body: hub first %.1f ms, later %.1f ms (median of %d); curl %.1f ms "
                 "(median of %d)\n",
                 (int)requests.front().body.getSize(), hubFirst, later, runs, reference, runs);
    benchFigure::reported ("OpenAI request, the first of a process", benchFigure::format ("%.1f ms", hubFirst),
                           "curl, same body " + benchFigure::format ("%.1f ms", reference), hubFirst / reference);
    benchFigure::ratio ("OpenAI request after the first", benchFigure::format ("%.1f ms", later),
                        "curl, same body " + benchFigure::format ("%.1f ms", reference), later / reference, 1.0);
    return 0;
}

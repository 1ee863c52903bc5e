// Sequential broker.health round trips through a running broker, against a bare FIFO echo of the same frames.
//
// Hub: HubAiBrokerService on its own thread; the client does what the DAW does for each request (take the fresh
// descriptor, open the pipe, write the request frame, read the response frame, see the cycle end). Every request
// therefore pays for a whole pipe cycle: FIFOs made and checked, descriptor written, request parsed, log line.
// Reference: one juce::NamedPipe kept open, a thread that reads each frame and writes it straight back.
//
// Prints p50 and p99 per run and the medians over the runs, with their ratios (hub / echo).
//
// Queueing: N clients at once (threads, each with its own open of the lock file, so they exclude each other as
// processes do), each making one locked request the way orven-broker-client does, until the last has its answer;
// against the same N requests one after another through the same client code. The ratio (at once / one after another)
// is what taking turns costs beyond the serial time.
//
//   orven-bench-broker [--runs N] [--round-trips N] [--clients N] [--smoke]

#include "BenchFigure.h"
#include "BrokerClient.h"

#include "ai/HubAiBrokerService.h"
#include "ai/HubBrokerProtocol.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Percentiles
{
    double p50 = 0, p99 = 0;
};

Percentiles percentiles (std::vector<double> samples)
{
    std::sort (samples.begin(), samples.end());
    const auto at = [&] (double q)
    { return samples[(size_t)std::min ((double)samples.size() - 1, q * (double)samples.size())]; };
    return {at (0.50), at (0.99)};
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double microsecondsBetween (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro> (b - a).count();
}

/** A private home for the run, so the broker's descriptor and log never touch the user's own. */
class ScopedBenchHome
{
public:
    ScopedBenchHome()
    {
        char pattern[] = "/tmp/orven-bench-broker-XXXXXX";
        root = juce::File (juce::String (::mkdtemp (pattern)));
        for (const auto& [name, relative] : {std::pair<const char*, const char*>{"HOME", "home"},
                                             {"XDG_DATA_HOME", "home/.local/share"},
                                             {"XDG_STATE_HOME", "home/.local/state"},
                                             {"XDG_CONFIG_HOME", "home/.config"}})
        {
            const auto dir = root.getChildFile (relative);
            dir.createDirectory();
            ::setenv (name, dir.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScopedBenchHome() { root.deleteRecursively(); }

    const juce::File& getRoot() const { return root; }

private:
    juce::File root;
};

/** The hub: each sample is one full request as the DAW makes it. */
std::vector<double> measureHub (int roundTrips, const juce::File& home)
{
    auto store = HubCredentialStore::create();
    HubOpenAiClient client (*store);
    PublishingJobService jobs (home.getChildFile ("drafts"));
    HubAiBrokerService broker (*store, client, jobs);

    juce::String error;
    if (!broker.start (error))
    {
        std::fprintf (stderr, "broker did not start: %s\n", error.toRawUTF8());
        std::exit (1);
    }

    std::vector<double> samples;
    samples.reserve ((size_t)roundTrips);

    for (int i = -10; i < roundTrips; ++i) // the first ten warm up
    {
        const auto start = Clock::now();

        brokerClient::Descriptor descriptor;
        juce::MemoryBlock response;
        if (!brokerClient::waitForFreshDescriptor (broker.getDescriptorFile(), descriptor, 8000, error) ||
            !brokerClient::exchange (
                descriptor.pipeName,
                brokerClient::makeRequest (descriptor.token, "broker.health", "bench-" + juce::String (i)), response,
                10000, error))
        {
            std::fprintf (stderr, "hub round trip %d failed: %s\n", i, error.toRawUTF8());
            std::exit (1);
        }

        if (i >= 0)
            samples.push_back (microsecondsBetween (start, Clock::now()));
    }

    broker.stop();
    return samples;
}

/** One locked request as the command-line client makes it; exits the benchmark when it is not answered. */
void lockedRequest (const juce::File& descriptorFile, const juce::String& requestId)
{
    const auto reply = brokerClient::request (descriptorFile, "broker.health", requestId, {}, 60000);
    if (reply.outcome != brokerClient::Outcome::answered)
    {
        std::fprintf (stderr, "locked request %s failed: %s\n", requestId.toRawUTF8(), reply.error.toRawUTF8());
        std::exit (1);
    }
}

struct QueueTimes
{
    double together = 0, oneByOne = 0; // milliseconds until the last answer
};

/** N clients at once against N one after another, on one running broker. */
QueueTimes measureQueue (int clients, const juce::File& home, int run)
{
    auto store = HubCredentialStore::create();
    HubOpenAiClient client (*store);
    PublishingJobService jobs (home.getChildFile ("drafts"));
    HubAiBrokerService broker (*store, client, jobs);

    juce::String error;
    if (!broker.start (error))
    {
        std::fprintf (stderr, "broker did not start: %s\n", error.toRawUTF8());
        std::exit (1);
    }
    const auto descriptorFile = broker.getDescriptorFile();
    const auto prefix = "queue-" + juce::String (run) + "-";

    for (int i = 0; i < 5; ++i) // warm up
        lockedRequest (descriptorFile, prefix + "warm-" + juce::String (i));

    QueueTimes times;
    auto start = Clock::now();
    for (int i = 0; i < clients; ++i)
        lockedRequest (descriptorFile, prefix + "serial-" + juce::String (i));
    times.oneByOne = microsecondsBetween (start, Clock::now()) / 1000.0;

    // Every thread is up and waiting before the clock starts; then all are let go at once.
    std::mutex gate;
    std::condition_variable opened;
    bool go = false;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back (
            [&, i]
            {
                std::unique_lock<std::mutex> lock (gate);
                ++ready;
                opened.notify_all();
                opened.wait (lock, [&] { return go; });
                lock.unlock();
                lockedRequest (descriptorFile, prefix + "together-" + juce::String (i));
            });
    {
        std::unique_lock<std::mutex> lock (gate);
        opened.wait (lock, [&] { return ready == clients; });
        go = true;
        start = Clock::now();
    }
    opened.notify_all();
    for (auto& thread : threads)
        thread.join();
    times.together = microsecondsBetween (start, Clock::now()) / 1000.0;

    broker.stop();
    return times;
}

/** The reference: the same request frame and the hub's health response frame through one pipe kept open. */
std::vector<double> measureEcho (int roundTrips, const juce::MemoryBlock& requestFrame)
{
    const auto pipeName = "orven_bench_echo_" + juce::String ((int)::getpid());
    juce::NamedPipe server;
    if (!server.createNewPipe (pipeName, false))
    {
        std::fprintf (stderr, "echo pipe could not be made\n");
        std::exit (1);
    }

    std::atomic<bool> stop{false};
    juce::Thread::launch (
        [&]
        {
            juce::MemoryBlock frame;
            while (!stop)
            {
                unsigned char header[4];
                if (server.read (header, 4, 200) != 4)
                    continue;
                juce::uint32 length = 0;
                juce::String error;
                if (!HubBrokerProtocol::decodeFrameLength (header, 4, length, error))
                    continue;
                frame.setSize (4 + length, false);
                std::memcpy (frame.getData(), header, 4);
                if (server.read (static_cast<char*> (frame.getData()) + 4, (int)length, 5000) != (int)length)
                    continue;
                server.write (frame.getData(), (int)frame.getSize(), 5000);
            }
        });

    juce::NamedPipe client;
    if (!client.openExisting (pipeName))
    {
        std::fprintf (stderr, "echo pipe could not be opened\n");
        std::exit (1);
    }

    std::vector<double> samples;
    samples.reserve ((size_t)roundTrips);
    juce::MemoryBlock answer (requestFrame.getSize());

    for (int i = -10; i < roundTrips; ++i)
    {
        const auto start = Clock::now();
        if (client.write (requestFrame.getData(), (int)requestFrame.getSize(), 5000) != (int)requestFrame.getSize() ||
            client.read (answer.getData(), (int)answer.getSize(), 5000) != (int)answer.getSize())
        {
            std::fprintf (stderr, "echo round trip %d failed\n", i);
            std::exit (1);
        }
        if (i >= 0)
            samples.push_back (microsecondsBetween (start, Clock::now()));
    }

    stop = true;
    client.close();
    server.close();
    juce::Thread::sleep (300);
    return samples;
}
} // namespace

int main (int argc, char* argv[])
{
    int runs = 5, roundTrips = 2000, clients = 20;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--smoke")
        {
            runs = 1;
            roundTrips = 20;
            clients = 5;
        }
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--round-trips" && i + 1 < argc)
            roundTrips = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--clients" && i + 1 < argc)
            clients = std::max (1, juce::String (argv[++i]).getIntValue());
    }

    const ScopedBenchHome home;
    juce::FileLogger log (home.getRoot().getChildFile ("hub.log"), "bench", 0);
    juce::Logger::setCurrentLogger (&log);

    // The frame the hub's client sends for broker.health (a token of the right length; the echo never checks it).
    juce::MemoryBlock requestFrame;
    juce::String error;
    HubBrokerProtocol::encodeFrame (
        brokerClient::makeRequest (juce::String::repeatedString ("ab", 32), "broker.health", "bench-0"), requestFrame,
        error);

    std::vector<double> hubP50, hubP99, echoP50, echoP99, ratioP50, ratioP99;
    std::printf ("broker.health sequential round trips: %d per run, %d runs (microseconds)\n", roundTrips, runs);
    for (int run = 0; run < runs; ++run)
    {
        const auto hub = percentiles (measureHub (roundTrips, home.getRoot()));
        const auto echo = percentiles (measureEcho (roundTrips, requestFrame));
        hubP50.push_back (hub.p50);
        hubP99.push_back (hub.p99);
        echoP50.push_back (echo.p50);
        echoP99.push_back (echo.p99);
        ratioP50.push_back (hub.p50 / echo.p50);
        ratioP99.push_back (hub.p99 / echo.p99);
        std::printf ("  run %d: hub p50 %8.1f p99 %8.1f | echo p50 %7.1f p99 %7.1f | ratio p50 %6.1f p99 %6.1f\n",
                     run + 1, hub.p50, hub.p99, echo.p50, echo.p99, ratioP50.back(), ratioP99.back());
    }

    // Ratios are each run's own (hub and echo measured side by side), then the median over the runs.
    std::printf ("median: hub p50 %.1f us, p99 %.1f us | FIFO echo p50 %.1f us, p99 %.1f us | ratio p50 %.1f, "
                 "p99 %.1f\n",
                 median (hubP50), median (hubP99), median (echoP50), median (echoP99), median (ratioP50),
                 median (ratioP99));
    benchFigure::reported ("broker.health round trip, p50", benchFigure::format ("%.1f us", median (hubP50)),
                           "FIFO echo " + benchFigure::format ("%.1f us", median (echoP50)), median (ratioP50));
    benchFigure::reported ("broker.health round trip, p99", benchFigure::format ("%.1f us", median (hubP99)),
                           "FIFO echo " + benchFigure::format ("%.1f us", median (echoP99)), median (ratioP99));

    std::vector<double> together, oneByOne, queueRatios;
    std::printf ("\nbroker.health, locked clients: %d at once against %d one after another, %d runs (milliseconds "
                 "to the last answer)\n",
                 clients, clients, runs);
    for (int run = 0; run < runs; ++run)
    {
        const auto times = measureQueue (clients, home.getRoot(), run);
        together.push_back (times.together);
        oneByOne.push_back (times.oneByOne);
        queueRatios.push_back (times.together / times.oneByOne);
        std::printf ("  run %d: at once %8.2f | one after another %8.2f | ratio %5.2f\n", run + 1, times.together,
                     times.oneByOne, queueRatios.back());
    }
    std::printf ("median: %d at once %.2f ms | one after another %.2f ms | ratio %.2f\n", clients, median (together),
                 median (oneByOne), median (queueRatios));
    benchFigure::reported ("broker: " + std::to_string (clients) + " locked clients at once",
                           benchFigure::format ("%.2f ms", median (together)),
                           "one after another " + benchFigure::format ("%.2f ms", median (oneByOne)),
                           median (queueRatios));

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}

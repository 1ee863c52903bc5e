// Manifest refresh of a large signed manifest over local HTTPS: the hub fetches the manifest and its signature, checks
// the signature against the pinned key and parses the products; the reference fetches both files with one curl and
// checks them with minisign -V. Runs inside the network test world (nginx serves the vendor's manifest host); prints
// the medians and their ratio: of all refreshes, of the later ones of one process (which keep its connection cache),
// and of first refreshes, each in a fresh process of its own (this program again, "first-refresh-case").
#include "BenchFigure.h"
#include "catalogue/ManifestService.h"
#include "catalogue/ManifestTrust.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Options
{
    int products = 10000;
    int runs = 5;
    int firstRuns = 7; // fresh processes, each measuring its first refresh
    bool firstRefreshCase = false;
};

bool parseOptions (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "first-refresh-case")
        {
            options.firstRefreshCase = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        if (arg == "--products")
            options.products = juce::String (argv[++i]).getIntValue();
        else if (arg == "--runs")
            options.runs = juce::String (argv[++i]).getIntValue();
        else if (arg == "--first-runs")
            options.firstRuns = juce::String (argv[++i]).getIntValue();
        else
            return false;
    }
    return options.products > 0 && options.runs > 0 && options.firstRuns > 0;
}

/** A valid manifest of `count` products, about 300 bytes each. */
juce::String makeManifest (int count)
{
    juce::StringArray products;
    for (int i = 0; i < count; ++i)
    {
        const auto id = "product-" + juce::String (i);
        const auto digest = juce::String::toHexString (juce::String (i).hashCode64()).paddedLeft ('0', 16);
        products.add ("{\"id\": \"" + id + "\", \"name\": \"Product " + juce::String (i) +
                      "\", \"vendor\": \"ORVEN\", \"version\": \"1.0." + juce::String (i) +
                      "\", \"category\": \"Sound Pack\", \"platforms\": {\"mac\": {\"url\": "
                      "\"https://downloads.orven.example/downloads/" +
                      id + ".dmg\", \"sha256\": \"" + juce::String::repeatedString (digest, 4) +
                      "\", \"sizeBytes\": " + juce::String (1000 + i) + "}}}");
    }
    return "{\"manifestVersion\": 1, \"products\": [\n" + products.joinIntoString (",\n") + "\n]}\n";
}

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    const auto output = process.readAllProcessOutput();
    const bool ok = process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    if (!ok)
        std::fprintf (stderr, "%s failed: %s\n", command[0].toRawUTF8(), output.toRawUTF8());
    return ok;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Runs this program again as "first-refresh-case" and reads the hub's and the reference's times it prints. */
bool runFirstRefreshCase (const Options& options, double& hub, double& reference)
{
    juce::ChildProcess process;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (!process.start (juce::StringArray{self, "first-refresh-case", "--products", juce::String (options.products)},
                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
    {
        std::fprintf (stderr, "the first-refresh case failed: %s\n", output.toRawUTF8());
        return false;
    }
    const auto fields = juce::StringArray::fromTokens (
        output.fromFirstOccurrenceOf ("first-refresh ", false, false).upToFirstOccurrenceOf ("\n", false, false), " ",
        "");
    if (fields.size() != 2)
        return false;
    hub = fields[0].getDoubleValue();
    reference = fields[1].getDoubleValue();
    return true;
}

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    const auto* world = std::getenv ("ORVEN_TESTWORLD");
    const juce::File key (juce::String (ORVEN_MANIFEST_SIGNING_KEY));
    if (!parseOptions (argc, argv, options) || world == nullptr || !key.existsAsFile())
    {
        std::fprintf (stderr,
                      "usage (inside tests/support/netns-run, on a build with the demo key): %s [--products N] "
                      "[--runs R] [--first-runs F]\n",
                      argv[0]);
        return 2;
    }

    const auto docroot = juce::File (world).getChildFile ("www/hub.orven.example");
    const auto manifest = docroot.getChildFile ("manifest.json");
    if (options.firstRefreshCase)
        options.runs = 1; // the manifest served by the process that started this one
    else
    {
        manifest.replaceWithText (makeManifest (options.products), false, false, nullptr);
        const auto comment =
            "timestamp:" + juce::String (juce::Time::currentTimeMillis() / 1000) + "\tfile:manifest.json";
        if (!run ({"minisign", "-S", "-s", key.getFullPathName(), "-m", manifest.getFullPathName(), "-t", comment}))
            return 1;
        std::printf ("manifest: %d products, %.1f MB, signed; %d runs, first refreshes in %d fresh processes\n",
                     options.products, (double)manifest.getSize() / 1e6, options.runs, options.firstRuns);
    }

    const juce::String url = "https://hub.orven.example/manifest.json";
    const auto publicKey = key.withFileExtension ("pub");
    const auto scratch = juce::File::createTempFile ("bench");
    scratch.createDirectory();
    const ManifestTrust trust (ManifestTrust::buildKeys(), scratch.getChildFile ("trust.json"));

    // As the service keeps one for every refresh it makes: a later refresh resumes the connection (or at least its
    // TLS session and its name look-up). libcurl is set up by the first request, as in a curl run.
    HttpsTransfer::ConnectionCache connections;
    std::vector<double> hub, reference, fetched, verified, productsRead;
    for (int i = 0; i < options.runs; ++i)
    {
        auto start = Clock::now();
        const auto remote = ManifestService::fetchRemoteManifest (url, {}, false, &connections);
        fetched.push_back (secondsSince (start));
        const auto check = trust.check (remote.manifest, remote.signature);
        verified.push_back (secondsSince (start));
        // As a refresh reads them: the verified bytes through the strict reader and the product checks.
        const auto readStart = Clock::now();
        const auto reading = ManifestService::readManifest (remote.manifest.getData(), remote.manifest.getSize());
        productsRead.push_back (secondsSince (readStart));
        hub.push_back (secondsSince (start));

        if (check.verdict != ManifestTrust::Verdict::accepted || (int)reading.products.size() != options.products)
        {
            std::fprintf (stderr, "the hub did not accept the manifest (%s, %d products)\n",
                          ManifestTrust::describe (check.verdict).toRawUTF8(), (int)reading.products.size());
            return 1;
        }

        const auto body = scratch.getChildFile ("manifest.json");
        const auto signature = scratch.getChildFile ("manifest.json.minisig");
        start = Clock::now();
        const bool ok = run ({"curl", "-sS", "--fail", url, "-o", body.getFullPathName(), url + ".minisig", "-o",
                              signature.getFullPathName()}) &&
                        run ({"minisign", "-V", "-q", "-p", publicKey.getFullPathName(), "-m", body.getFullPathName()});
        reference.push_back (secondsSince (start));
        if (!ok)
            return 1;
    }

    if (options.firstRefreshCase)
    {
        std::printf ("first-refresh %.3f %.3f\n", hub.front() * 1e3, reference.front() * 1e3);
        scratch.deleteRecursively();
        return 0;
    }

    // A process pays for its first TLS connection (the trust store, the TLS library's set-up, the name look-up) as
    // every curl run does: measured in fresh processes, the reference run in each right after the hub's refresh.
    std::vector<double> firstHub, firstReference;
    for (int i = 0; i < options.firstRuns; ++i)
    {
        double hubMs = 0.0, referenceMs = 0.0;
        if (!runFirstRefreshCase (options, hubMs, referenceMs))
            return 1;
        firstHub.push_back (hubMs);
        firstReference.push_back (referenceMs);
    }

    const auto h = median (hub), r = median (reference);
    std::printf ("hub: fetched after %.1f ms, verified after %.1f ms; reading the products takes %.1f ms\n",
                 median (fetched) * 1e3, median (verified) * 1e3, median (productsRead) * 1e3);
    std::printf ("refresh (fetch, verify, parse)   hub %.1f ms   curl + minisign -V %.1f ms   ratio %.2f\n", h * 1e3,
                 r * 1e3, h / r);
    const auto fh = median (firstHub), fr = median (firstReference);
    std::printf ("first refresh (median of %d)     hub %.1f ms   curl + minisign -V %.1f ms   ratio %.2f\n",
                 (int)firstHub.size(), fh, fr, fh / fr);
    const auto products = std::to_string (options.products);
    benchFigure::ratio ("first manifest refresh, " + products + " products", benchFigure::format ("%.1f ms", fh),
                        "curl + minisign -V " + benchFigure::format ("%.1f ms", fr), fh / fr, 1.0);
    if (hub.size() > 1)
    {
        const std::vector<double> laterHub (hub.begin() + 1, hub.end()),
            laterReference (reference.begin() + 1, reference.end());
        const auto lh = median (laterHub), lr = median (laterReference);
        std::printf ("later refreshes (median of %d)    hub %.1f ms   curl + minisign -V %.1f ms   ratio %.2f\n",
                     (int)laterHub.size(), lh * 1e3, lr * 1e3, lh / lr);
        benchFigure::ratio ("later manifest refreshes, " + products + " products",
                            benchFigure::format ("%.1f ms", lh * 1e3),
                            "curl + minisign -V " + benchFigure::format ("%.1f ms", lr * 1e3), lh / lr, 0.8);
    }
    scratch.deleteRecursively();
    return 0;
}

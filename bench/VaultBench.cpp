// Benchmarks of the Vault's hot paths, each against the reference tool doing the same work in the same run:
//
//   sha256    DownloadService::computeFileSha256 of a file   vs  openssl dgst -sha256
//   download  a download through verification and promotion  vs  curl -o, then openssl dgst -sha256
//             (served by the test world's nginx: run inside tests/support/netns-run)
//   cli       orven-hub download, start to exit                vs  curl -o, then openssl dgst -sha256
//   resume    a download that continues a partial file holding the first half  vs  the same download in full
//             (both the hub's, against the same nginx)
//   parts     (only when asked for) where a download's time goes: the transfer alone, hashed on its own thread,
//             hashed and written beside it, the flush, the promotion; curl into nowhere and into a file, openssl
//
//   orven-bench-vault [--size BYTES] [--runs N] [--case sha256|download|cli|resume|parts|all]
//   orven-bench-vault --smoke        each case once at 4 MiB; exits non-zero when a case fails
//
// Prints, per case, the median hub time, the median reference time and the median of the runs' ratios. Every case
// works in its own temporary HOME and removes it afterwards.

#include "BenchFigure.h"
#include "BenchTimedDownload.h"
#include "app/HubPaths.h"
#include "net/HttpsTransfer.h"
#include "platform/DurableFile.h"
#include "vault/DownloadFileWriter.h"
#include "vault/DownloadService.h"
#include "vault/DownloadVerification.h"
#include "vault/VaultService.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using benchTimedDownload::nowSeconds;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

/** Runs a tool to its end; its stdout when asked. False when it could not start or failed. */
bool runTool (const juce::StringArray& arguments, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    if (!process.start (arguments, output != nullptr ? juce::ChildProcess::wantStdOut : 0))
        return false;
    if (output != nullptr)
        *output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return process.getExitCode() == 0;
}

/** Installer-like bytes written in 1 MiB pieces. */
bool writeBytes (const juce::File& file, juce::int64 size)
{
    file.deleteFile();
    juce::FileOutputStream out (file, 1 << 20);
    if (!out.openedOk())
        return false;

    juce::HeapBlock<juce::uint32> piece (1 << 18);
    juce::uint32 state = 0x9e3779b9u;
    for (juce::int64 written = 0; written < size;)
    {
        for (int i = 0; i < (1 << 18); ++i)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            piece[i] = state;
        }
        const auto n = (size_t)juce::jmin ((juce::int64) (1 << 20), size - written);
        if (!out.write (piece.get(), n))
            return false;
        written += (juce::int64)n;
    }
    out.flush();
    return out.getStatus().wasOk();
}

/** A fresh HOME and XDG folders under the temporary folder for the life of the object. */
struct ScratchHome
{
    ScratchHome()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("orven-bench", "", false);
        root.createDirectory();
        for (const auto& [variable, folder] :
             {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_STATE_HOME", "state"},
              std::pair{"XDG_CONFIG_HOME", "config"}})
        {
            root.getChildFile (folder).createDirectory();
            ::setenv (variable, root.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScratchHome() { root.deleteRecursively(); }

    juce::File root;
};

struct Result
{
    bool ok = false;
    double hub = 0.0, reference = 0.0, ratio = 0.0;

    /** Medians of the runs; the ratio is the median of each run's own ratio, so a slower moment of the machine
        weighs on both sides of the runs it falls on. */
    void summarise (const std::vector<double>& hubTimes, const std::vector<double>& referenceTimes)
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < hubTimes.size() && i < referenceTimes.size(); ++i)
            ratios.push_back (referenceTimes[i] > 0 ? hubTimes[i] / referenceTimes[i] : 0.0);
        hub = median (hubTimes);
        reference = median (referenceTimes);
        ratio = median (ratios);
    }
};

/** The figure of a case for the table: what it is called there, what its reference is, and its bound (0: none). */
struct Figure
{
    const char* title;
    const char* reference;
    double limit;
};

void report (const char* name, juce::int64 size, int runs, const Result& r, const Figure& figure)
{
    std::printf ("%-9s %7.1f MiB  hub %8.3f s  reference %8.3f s  ratio %5.2f  (medians of %d runs)%s\n", name,
                 (double)size / (1 << 20), r.hub, r.reference, r.ratio, runs, r.ok ? "" : "  FAILED");

    const auto title = std::string (figure.title) + ", " + benchFigure::format ("%.0f MiB", (double)size / (1 << 20));
    const auto hub = benchFigure::format ("%.3f s", r.hub);
    const auto reference = std::string (figure.reference) + " " + benchFigure::format ("%.3f s", r.reference);
    if (figure.limit > 0.0)
        benchFigure::ratio (title, hub, reference, r.ratio, figure.limit, r.ok);
    else
        benchFigure::reported (title, hub, reference, r.ratio, r.ok);
}

//==============================================================================
Result benchSha256 (juce::int64 size, int runs)
{
    ScratchHome home;
    const auto file = home.root.getChildFile ("installer.dmg");
    if (!writeBytes (file, size))
        return {};

    Result result{true};
    std::vector<double> hub, reference;
    DownloadService::computeFileSha256 (file); // both read from a warm page cache

    for (int run = 0; run < runs; ++run)
    {
        auto start = nowSeconds();
        const auto digest = DownloadService::computeFileSha256 (file);
        hub.push_back (nowSeconds() - start);

        juce::String output;
        start = nowSeconds();
        const bool toolOk = runTool ({"openssl", "dgst", "-sha256", "-r", file.getFullPathName()}, &output);
        reference.push_back (nowSeconds() - start);

        if (!toolOk || digest.length() != 64 || output.upToFirstOccurrenceOf (" ", false, false) != digest)
            result.ok = false;
    }

    result.summarise (hub, reference);
    return result;
}

/** The installer served by the test world's nginx, and the product that describes it. */
struct ServedInstaller
{
    bool ok = false;
    juce::File served;
    Product product;

    explicit ServedInstaller (juce::int64 size)
    {
        const auto world = juce::SystemStats::getEnvironmentVariable ("ORVEN_TESTWORLD", {});
        if (world.isEmpty())
        {
            std::fprintf (stderr, "download: needs the network test world (run inside tests/support/netns-run)\n");
            return;
        }

        served = juce::File (world).getChildFile ("www/downloads.orven.example/bench/Installer.dmg");
        served.getParentDirectory().createDirectory();
        ok = writeBytes (served, size);

        product.id = "orven-daw";
        product.name = "Benchmark";
        product.version = "1.0.0";
        product.platforms["mac"] = {"https://downloads.orven.example/bench/Installer.dmg",
                                    DownloadService::computeFileSha256 (served), size};
    }

    ~ServedInstaller() { served.deleteFile(); }
};

using benchTimedDownload::timeHubDownload;

/** The reference: curl -o, then openssl dgst -sha256 of the copy. Clears `ok` when either fails or the digest differs.
 */
double timeReferenceDownload (const Product::PlatformAsset& asset, const juce::File& copy, bool& ok)
{
    copy.deleteFile();
    const auto start = nowSeconds();
    juce::String output;
    const bool toolOk = runTool ({"curl", "-s", "-f", "-o", copy.getFullPathName(), asset.url}) &&
                        runTool ({"openssl", "dgst", "-sha256", "-r", copy.getFullPathName()}, &output);
    const auto seconds = nowSeconds() - start;
    ok = ok && toolOk && output.startsWith (asset.sha256);
    return seconds;
}

Result benchDownload (juce::int64 size, int runs)
{
    ScratchHome home;
    const ServedInstaller installer (size);
    if (!installer.ok)
        return {};
    const auto& product = installer.product;

    Result result{true};
    std::vector<double> hub, reference;
    const auto copy = home.root.getChildFile ("reference.dmg");

    for (int run = 0; run < runs; ++run)
    {
        VaultLocation::fromHubPaths().directory.deleteRecursively();

        const auto hubTime = timeHubDownload (product);
        hub.push_back (hubTime);
        result.ok = result.ok && hubTime >= 0.0;

        reference.push_back (timeReferenceDownload (product.platforms.at ("mac"), copy, result.ok));
    }

    copy.deleteFile();
    result.summarise (hub, reference);
    return result;
}

/** The same download through the command line, `orven-hub download`, as a separate process from its start to its exit
    (its catalogue refresh included), against the same reference. The product reaches it through the data root's
    hand-placed manifest. */
Result benchCommandLineDownload (juce::int64 size, int runs)
{
    ScratchHome home;
    const ServedInstaller installer (size);
    if (!installer.ok)
        return {};
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory()
                             .getParentDirectory()
                             .getChildFile ("orven-hub");
    if (!program.existsAsFile())
    {
        std::fprintf (stderr, "cli: %s is not built\n", program.getFullPathName().toRawUTF8());
        return {};
    }

    // The vendor's catalogue, listing the installer and signed with the demo key the build pins.
    const auto& asset = installer.product.platforms.at ("mac");
    const juce::File key (juce::String (ORVEN_MANIFEST_SIGNING_KEY));
    const auto manifest = juce::File (juce::SystemStats::getEnvironmentVariable ("ORVEN_TESTWORLD", {}))
                              .getChildFile ("www/hub.orven.example/manifest.json");
    manifest.replaceWithText (R"({"manifestVersion": 1, "products": [{"id": "orven-bench", "name": "Benchmark", )"
                              R"("vendor": "ORVEN", "version": "1.0.0", "platforms": {"mac": {"url": ")" +
                              asset.url + R"(", "sha256": ")" + asset.sha256 + R"(", "sizeBytes": )" +
                              juce::String (size) + "}}}]}");
    const auto comment = "timestamp:" + juce::String (juce::Time::currentTimeMillis() / 1000) + "\tfile:manifest.json";
    if (!key.existsAsFile() ||
        !runTool ({"minisign", "-S", "-s", key.getFullPathName(), "-m", manifest.getFullPathName(), "-t", comment}))
    {
        std::fprintf (stderr, "cli: the manifest cannot be signed (a build with the demo key is needed)\n");
        return {};
    }

    Result result{true};
    std::vector<double> hub, reference;
    const auto copy = home.root.getChildFile ("reference.dmg");

    for (int run = 0; run < runs; ++run)
    {
        VaultLocation::fromHubPaths().directory.deleteRecursively();

        const auto start = nowSeconds();
        juce::String said;
        const bool hubOk = runTool ({program.getFullPathName(), "download", "orven-bench"}, &said);
        hub.push_back (nowSeconds() - start);
        if (!hubOk)
            std::fprintf (stderr, "cli: %s\n", said.toRawUTF8());
        auto ok =
            result.ok && hubOk &&
            VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-bench").getSize() == size;

        reference.push_back (timeReferenceDownload (asset, copy, ok));
        result.ok = ok;
    }

    copy.deleteFile();
    result.summarise (hub, reference);
    return result;
}

/** The second half of an interrupted download (its first half and record in the Vault, as a failed transfer leaves
    them) against the whole download, both through verification and promotion. */
Result benchResume (juce::int64 size, int runs)
{
    ScratchHome home;
    const ServedInstaller installer (size);
    if (!installer.ok)
        return {};
    const auto& product = installer.product;
    const auto& asset = product.platforms.at ("mac");

    Result result{true};
    std::vector<double> resumed, full;
    const auto folder = VaultLocation::fromHubPaths().directory.getChildFile (product.id);
    const auto part = VaultService::getPartialDownloadFile (folder.getChildFile ("Installer.dmg"));

    for (int run = 0; run < runs; ++run)
    {
        VaultLocation::fromHubPaths().directory.deleteRecursively();
        const auto fullTime = timeHubDownload (product);
        full.push_back (fullTime);

        // The first half, written and described as a transfer cut there leaves it.
        folder.deleteRecursively();
        folder.createDirectory();
        const auto half = size / 2;
        bool prepared = false;
        {
            juce::FileInputStream in (installer.served);
            juce::FileOutputStream out (part, 1 << 20);
            prepared = in.openedOk() && out.openedOk() && out.writeFromInputStream (in, half) == half;
        }
        prepared =
            prepared && VaultService::writePartialDownloadRecord (part, {asset.url, size, asset.sha256, half, {}, {}});

        const auto resumedTime = prepared ? timeHubDownload (product) : -1.0;
        resumed.push_back (resumedTime);
        result.ok = result.ok && fullTime >= 0.0 && resumedTime >= 0.0;
    }

    result.summarise (resumed, full);
    return result;
}
//==============================================================================
/** A receiver for the parts case: counts the body, and hashes it on the receiving thread or hands it to a writer. */
class PartsReceiver final : public HttpsTransfer::Receiver
{
public:
    EVP_MD_CTX* digestInline = nullptr;
    DownloadFileWriter* writer = nullptr;
    juce::int64 bytes = 0;

    bool answerReceived (int status, juce::int64) override { return status == 200; }

    bool bodyReceived (const char* data, size_t size) override
    {
        bytes += (juce::int64)size;
        if (digestInline != nullptr && EVP_DigestUpdate (digestInline, data, size) != 1)
            return false;
        return writer == nullptr || writer->append (data, size);
    }

    bool keepGoing() override { return true; }
};

/** Where a download's time goes: the transfer alone, with the hash on the receiving thread, with the writer (hash and
    writes beside the transfer), the flush to the disk, and the verification and promotion, against curl into nowhere,
    curl into a file, and openssl's hash of that file. Medians of the runs, in seconds. */
bool benchParts (juce::int64 size, int runs)
{
    ScratchHome home;
    const ServedInstaller installer (size);
    if (!installer.ok)
        return false;
    const auto& product = installer.product;
    const auto& asset = product.platforms.at ("mac");

    const auto folder = VaultLocation::fromHubPaths().directory.getChildFile (product.id);
    const auto part = folder.getChildFile ("Installer.dmg.part");
    const auto copy = home.root.getChildFile ("reference.dmg");
    std::map<std::string, std::vector<double>> times;
    bool ok = true;

    const auto transfer = [&] (PartsReceiver& receiver)
    {
        HttpsTransfer::Request request;
        request.url = asset.url;
        const auto start = nowSeconds();
        const auto result = HttpsTransfer::perform (request, receiver);
        ok = ok && result.ending == HttpsTransfer::Ending::complete && receiver.bytes == size;
        return nowSeconds() - start;
    };

    for (int run = 0; run < runs; ++run)
    {
        {
            PartsReceiver counting;
            times["transfer into memory"].push_back (transfer (counting));
        }
        {
            std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> digest (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
            EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr);
            PartsReceiver hashing;
            hashing.digestInline = digest.get();
            times["transfer, hashed on its thread"].push_back (transfer (hashing));
        }

        VaultLocation::fromHubPaths().directory.deleteRecursively();
        folder.createDirectory();
        const int fd = ::open (part.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> digest (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr);
        {
            DownloadFileWriter writer (fd, digest.get());
            PartsReceiver writing;
            writing.writer = &writer;
            const bool started = fd >= 0 && writer.start();
            ok = ok && started;
            if (!started)
            {
                if (fd >= 0)
                    ::close (fd);
                break;
            }
            const auto start = nowSeconds();
            transfer (writing);
            ok = ok && writer.drain();
            times["transfer, hashed and written beside it"].push_back (nowSeconds() - start);
        }

        auto start = nowSeconds();
        ok = ok && durableFile::syncFile (part);
        times["flush of the file to the disk"].push_back (nowSeconds() - start);

        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int hashLength = 0;
        EVP_DigestFinal_ex (digest.get(), hash, &hashLength);
        struct stat info = {};
        ::fstat (fd, &info);
        ::close (fd);

        DownloadVerification verification;
        verification.vault = VaultLocation::fromHubPaths();
        verification.source = asset.url;
        verification.partFile = part;
        verification.finalFile = folder.getChildFile ("Installer.dmg");
        verification.expectedSha256 = asset.sha256;
        verification.expectedSize = size;
        verification.platform = "mac";
        verification.product = product;
        verification.transfer.outcome = CurlDownloadTask::Outcome::complete;
        verification.transfer.bytesWritten = size;
        verification.transfer.sha256 = juce::String::toHexString (hash, (int)hashLength, 0);
        verification.transfer.fileDevice = (juce::uint64)info.st_dev;
        verification.transfer.fileInode = (juce::uint64)info.st_ino;
        start = nowSeconds();
        ok = ok && verification.verifyAndPromote().first;
        times["verify + promote (record, journal, rename)"].push_back (nowSeconds() - start);

        start = nowSeconds();
        ok = runTool ({"curl", "-s", "-f", "-o", "/dev/null", asset.url}) && ok;
        times["curl -o /dev/null"].push_back (nowSeconds() - start);
        copy.deleteFile();
        start = nowSeconds();
        ok = runTool ({"curl", "-s", "-f", "-o", copy.getFullPathName(), asset.url}) && ok;
        times["curl -o file"].push_back (nowSeconds() - start);
        start = nowSeconds();
        ok = runTool ({"openssl", "dgst", "-sha256", "-r", copy.getFullPathName()}) && ok;
        times["openssl dgst of that file"].push_back (nowSeconds() - start);
    }

    std::printf ("parts of a %.1f MiB download (medians of %d runs):\n", (double)size / (1 << 20), runs);
    for (const auto* name :
         {"transfer into memory", "transfer, hashed on its thread", "transfer, hashed and written beside it",
          "flush of the file to the disk", "verify + promote (record, journal, rename)", "curl -o /dev/null",
          "curl -o file", "openssl dgst of that file"})
        std::printf ("  %-44s %8.3f s\n", name, median (times[name]));
    copy.deleteFile();
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::int64 size = 256 << 20;
    int runs = 5;
    juce::String which = "all";
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--smoke")
        {
            size = 4 << 20;
            runs = 1;
        }
        else if (arg == "--size" && i + 1 < argc)
            size = juce::String (argv[++i]).getLargeIntValue();
        else if (arg == "--runs" && i + 1 < argc)
            runs = juce::jmax (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--case" && i + 1 < argc)
            which = argv[++i];
        else
        {
            std::fprintf (
                stderr, "usage: %s [--smoke] [--size BYTES] [--runs N] [--case sha256|download|cli|resume|parts|all]\n",
                argv[0]);
            return 2;
        }
    }

    bool allOk = true;
    if (which == "all" || which == "sha256")
    {
        const auto r = benchSha256 (size, runs);
        report ("sha256", size, runs, r, {"SHA-256 of a file", "openssl dgst", 1.0});
        allOk = allOk && r.ok;
    }
    if (which == "all" || which == "download")
    {
        const auto r = benchDownload (size, runs);
        report ("download", size, runs, r, {"download + verify + promote", "curl -o + openssl dgst", 0.8});
        allOk = allOk && r.ok;
    }
    if (which == "all" || which == "cli")
    {
        const auto r = benchCommandLineDownload (size, runs);
        report ("cli", size, runs, r, {"orven-hub download (whole process)", "curl -o + openssl dgst", 0.8});
        allOk = allOk && r.ok;
    }
    if (which == "parts")
        allOk = benchParts (size, runs) && allOk;
    if (which == "all" || which == "resume")
    {
        const auto r = benchResume (size, runs);
        report ("resume", size, runs, r, {"download continuing a half-written .part", "whole download", 0.0});
        allOk = allOk && r.ok;
    }
    return allOk ? 0 : 1;
}

// orven-hub: the hub's engine on the command line, with no window.

#include "CliOutput.h"
#include "HubCommandLine.h"
#include "app/HubLogSession.h"
#include "app/HubPaths.h"
#include "catalogue/ManifestService.h"
#include "hub/HubSelfUpdate.h"
#include "net/TrustStore.h"
#include "platform/SingleInstanceGuard.h"

#include <CLI/CLI.hpp>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
// Byte limit passed to HubLogSession at startup: 1024 * 1024 = 1,048,576 bytes.
constexpr juce::int64 maxLogBytesAtStartup = 1024 * 1024;
// Milliseconds that logSession->close may wait for background jobs before the process ends.
constexpr int shutdownJobWaitMs = 3000;
// Read once during static initialisation; used by --version, the log header and the log lines
// around each command.
const juce::String version = hubSelfUpdate::runningVersion();

// Printed under --help. The exit statuses it lists must stay in step with HubCommandLine's exit
// constants and what runRequest returns.
const char* const footer = R"(Exit status: 0 done, 1 failed (the message says why), 2 usage, 3 another copy of the hub
(its window or another orven-hub) is running for this user, 130 paused by Ctrl-C.

Ctrl-C during a download pauses it: its bytes stay in the Vault, and running the download again resumes it. A second
Ctrl-C ends the command at once. The download speed limit is "downloadSpeedLimit" in settings.json (bytes a second).

Progress is a live bar on a terminal and plain lines otherwise; --json prints one JSON object per line for each
event and a final {"event":"result",...} object.)";

// The parsed command line. Subcommand callbacks set verb, and main copies the CLI11 buffers into
// the other fields after parsing.
struct Request
{
    // A vault verb is stored with its subcommand, such as "vault move"; runRequest splits it at
    // the first space.
    juce::String verb;
    // For repair and uninstall this holds exactly the one id from productId.
    juce::StringArray products;
    bool fetchFirst = false;
    bool all = false;
    bool installed = false; // verify: the installed files rather than the Vault
    juce::String folder;
};

/** The version, and a newer hub when the verified catalogue on this machine names one, with how to get it. */
std::string versionText()
{
    // Swallows the catalogue loader's log messages so that --version prints only its own text. The
    // logger is reset to nullptr before return because silent is destroyed when the function ends.
    struct Silent : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } silent; // loading the catalogue logs where it came from: not here
    juce::Logger::setCurrentLogger (&silent);
    // Reads the catalogue in its precedence order from the hub's paths, checked against the
    // build's trust, and keeps only the hub version it names.
    const auto named = ManifestService::loadCatalogueWithPrecedence (ManifestService::Locations::fromHubPaths(),
                                                                     ManifestTrust::fromBuild())
                           .origin.hubLatestVersion;
    juce::Logger::setCurrentLogger (nullptr);

    auto text = "orven-hub " + version;
    // newerVersion gives an empty string unless named is newer than the running version, in which
    // case only the first line is printed.
    if (const auto newer = hubSelfUpdate::newerVersion (named, version); newer.isNotEmpty())
        text << "\n" << hubSelfUpdate::noticeText (newer) << ":\n  " << hubSelfUpdate::updateCommand();
    return text.toStdString();
}

juce::StringArray toStrings (const std::vector<std::string>& items)
{
    juce::StringArray strings;
    // CLI11 hands over std::string bytes, which are taken as UTF-8.
    for (const auto& item : items)
        strings.add (juce::String::fromUTF8 (item.c_str()));
    return strings;
}

int runRequest (const Request& request, CliOutput& output)
{
    // Lives for the whole function, so the model, commands and log session all run with JUCE
    // initialised.
    juce::ScopedJuceInitialiser_GUI juceRuntime; // the message loop only: nothing here opens a display
    HubPaths::ensureDirectoriesExist();

    // The lock lives in the broker directory; if it is held, the command returns exitLocked before
    // the log, trust store or model is touched.
    SingleInstanceGuard guard (HubPaths::getBrokerDirectory());
    if (!guard.acquire())
    {
        output.result (HubCommandLine::exitLocked,
                       "ORVEN Hub is already running for this user (its window is open, or another orven-hub is "
                       "at work). Close it, or wait for it to finish, and try again.");
        return HubCommandLine::exitLocked;
    }

    // Every verb refreshes the catalogue first: the system's trust store is read while the hub starts. (Only from
    // here on, where the log session's close waits for background jobs before the process ends.)
    trustStore::preload();

    const auto logDirectory = HubPaths::getLogDirectory();
    logDirectory.createDirectory();
    const auto logFile = logDirectory.getChildFile ("hub.log");
    auto logSession = std::make_unique<HubLogSession> (logFile, "ORVEN Hub " + version, maxLogBytesAtStartup);
    juce::Logger::writeToLog ("[HUB][SYSTEM] command line: " + request.verb + " version=" + version);

    // Recovery belongs to the copy that holds the lock: without it another copy may be promoting right now.
    auto recovery = StartupRecovery::run;
    // acquire can succeed while reporting a problem; this copy then runs without holding the lock
    // and leaves recovery to whichever copy does.
    if (guard.getProblem().isNotEmpty())
    {
        juce::Logger::writeToLog ("[HUB][SYSTEM] single-instance lock unavailable: " + guard.getProblem() +
                                  "; startup recovery skipped");
        recovery = StartupRecovery::skip;
    }

    // Stays exitFailed if the verb matches none of the branches.
    int exitCode = HubCommandLine::exitFailed;
    {
        // The inner scope destroys the model and commands before the closing log line and the log
        // session's close.
        HubModel model (recovery);
        HubCommandLine commands (model, output);

        if (request.verb == "list")
            exitCode = commands.list();
        else if (request.verb == "refresh")
            exitCode = commands.refresh();
        else if (request.verb == "download")
            exitCode = commands.download (request.products);
        else if (request.verb == "install")
            exitCode = commands.install (request.products, request.fetchFirst);
        else if (request.verb == "update")
            exitCode = commands.updateAll();
        else if (request.verb == "verify")
            exitCode = request.installed ? commands.verifyInstalled (request.products) : commands.verify();
        else if (request.verb == "repair")
            exitCode = commands.repair (request.products[0]);
        else if (request.verb == "uninstall")
            exitCode = commands.uninstall (request.products[0]);
        else if (request.verb.startsWith ("vault "))
            exitCode = commands.vault (request.verb.fromFirstOccurrenceOf (" ", false, false),
                                       juce::File::getCurrentWorkingDirectory().getChildFile (request.folder));
    }

    juce::Logger::writeToLog ("[HUB][SYSTEM] command line: " + request.verb + " exit=" + juce::String (exitCode));
    // Waits up to shutdownJobWaitMs for background jobs before returning the exit code.
    logSession->close ("[HUB][SYSTEM] shutdown", shutdownJobWaitMs);
    return exitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    CLI::App app{"ORVEN Hub on the command line: the hub's catalogue, Vault and installs with no window.", "orven-hub"};
    app.footer (footer);
    // Exactly one subcommand is required, so a bare invocation is a parse error and exits with
    // exitUsage.
    app.require_subcommand (1);
    // versionText runs during parsing, before runRequest, so it reads the catalogue without the
    // single-instance lock or the log session.
    app.set_version_flag ("--version", std::function<std::string()> (versionText));

    bool json = false;
    app.add_flag ("--json", json, "One JSON object per event and a final result object, for scripts");

    Request request;
    // CLI11 writes into these std buffers, which are converted to JUCE strings only after a
    // successful parse. repair and uninstall share productId because only one subcommand runs.
    std::vector<std::string> products;
    std::string folder;
    std::string productId; // repair, uninstall

    auto* list = app.add_subcommand (
        "list", "Every product: installed, vaulted and offered version, and the action the window offers");
    // Each callback runs only when its subcommand was given, and records which verb runRequest
    // dispatches.
    list->callback ([&] { request.verb = "list"; });
    auto* refresh = app.add_subcommand ("refresh", "Fetch and verify the vendor's catalogue");
    refresh->callback ([&] { request.verb = "refresh"; });

    auto* download = app.add_subcommand ("download", "Download the products' installers into the Vault");
    download->add_option ("PRODUCT", products, "Product ids, as `list` shows them")->required();
    download->callback ([&] { request.verb = "download"; });

    auto* install = app.add_subcommand ("install", "Install the products from the Vault");
    install->add_option ("PRODUCT", products, "Product ids, as `list` shows them")->required();
    install->add_flag ("--download", request.fetchFirst, "Download the offered version first when the Vault lacks it");
    install->callback ([&] { request.verb = "install"; });

    auto* update = app.add_subcommand ("update", "Download and install every available update");
    // Marking the flag as required makes a bare "update" a usage error, so updating everything
    // must be asked for explicitly.
    update->add_flag ("--all", request.all, "Every product with an update")->required();
    update->callback ([&] { request.verb = "update"; });

    auto* verify =
        app.add_subcommand ("verify", "Check every installer in the Vault against its record (nothing is deleted)");
    verify->add_flag ("--installed", request.installed,
                      "Check the installed products' files instead (exit 1 when any is damaged or missing)");
    // Optional, and only verifyInstalled receives these ids; plain verify is called without them.
    verify->add_option ("PRODUCT", products, "With --installed: only these products");
    verify->callback ([&] { request.verb = "verify"; });

    auto* repair = app.add_subcommand ("repair", "Replace the damaged or missing files of an installed product");
    repair->add_option ("PRODUCT", productId, "Product id, as `list` shows it")->required();
    repair->callback ([&] { request.verb = "repair"; });
    auto* uninstall =
        app.add_subcommand ("uninstall", "Remove an installed product (its installer stays in the Vault)");
    uninstall->add_option ("PRODUCT", productId, "Product id, as `list` shows it")->required();
    uninstall->callback ([&] { request.verb = "uninstall"; });

    auto* vault = app.add_subcommand ("vault", "The Vault's place, and the Vault carried to a machine without network");
    // A bare "vault" is a usage error: one of move, export or import must follow.
    vault->require_subcommand (1);
    auto* move = vault->add_subcommand ("move", "Move the Vault and every installer in it to the folder");
    move->add_option ("DIR", folder, "The new folder")->required();
    move->callback ([&] { request.verb = "vault move"; });
    auto* exportTo = vault->add_subcommand (
        "export", "Write the signed catalogue, the Vault's verified installers and a README to the folder");
    exportTo->add_option ("DIR", folder, "The folder (a USB stick, say); created when missing")->required();
    exportTo->callback ([&] { request.verb = "vault export"; });
    auto* importFrom = vault->add_subcommand (
        "import", "Take in a folder written by `vault export`, checked exactly as a download (no network needed)");
    importFrom->add_option ("DIR", folder, "The exported folder")->required();
    importFrom->callback ([&] { request.verb = "vault import"; });

    // --json is accepted anywhere on the line.
    for (auto* sub :
         {list, refresh, download, install, update, verify, repair, uninstall, vault, move, exportTo, importFrom})
        sub->fallthrough();

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // app.exit prints the help, version or error. --help and --version give 0, which maps to
        // exitOk; every other parse error maps to exitUsage.
        const auto code = app.exit (error);
        return code == 0 ? HubCommandLine::exitOk : HubCommandLine::exitUsage;
    }

    request.products = toStrings (products);
    // For repair and uninstall, the single id replaces the list, since CLI11 filled productId
    // rather than products.
    if (!productId.empty())
        request.products = juce::StringArray (juce::String::fromUTF8 (productId.c_str()));
    request.folder = juce::String::fromUTF8 (folder.c_str());

    // The --json flag goes to chooseMode; output is written to stdout and stderr.
    CliOutput output (CliOutput::chooseMode (json), stdout, stderr);
    return runRequest (request, output);
}

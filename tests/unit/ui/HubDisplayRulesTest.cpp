/*
 * GoogleTest unit tests for the hub's display rules: free functions that turn a ProductInstance, a
 * catalogue origin, download figures or plain numbers into button specs, chip texts, notices and
 * formatted sizes, speeds and times. Most tests build inputs with makeInstance, copy a base
 * instance and change one field, then compare each function's result row by row against a table.
 * Failures carry the row name or input through SCOPED_TRACE or streamed text. The string constants
 * at the top are shared by several tables, so a wording change in the rules usually means changing
 * a constant here as well.
 */
#include "ui/HubDisplayRules.h"
#include "platform/ByteSizeText.h"
#include "ui/HubLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using State = ProductInstance::State;
using hub::PrimaryActionSpec;

// Used inside the offline tooltips, which the tables build by concatenation rather than spelling
// out.
const juce::String emDash = juce::String::charToString (0x2014);
// Appended after a newline to every downloading tooltip, both the plain one in the table and the
// ones built from download figures. The escaped bytes go through CharPointer_UTF8 so they decode
// as UTF-8 rather than as single-byte characters.
const juce::String howToStop = juce::CharPointer_UTF8 (
    "To stop it, choose Cancel Download in the card's \xc2\xb7\xc2\xb7\xc2\xb7 menu or CANCEL in its details.");
// Expected both as the whole status chip and as the tail of the rate text whenever
// waitingForServer is set.
const juce::String waiting = juce::CharPointer_UTF8 ("Waiting for the server\xe2\x80\xa6");

// The tables expect a mac asset to count as this platform's download and a win asset not to. An
// empty assetKey leaves the platforms map empty. The URL is the only asset field the tests vary,
// to probe scheme checks.
ProductInstance makeInstance (State state, const juce::String& assetKey = "mac",
                              const juce::String& url = "https://downloads.orven.example/daw.dmg")
{
    ProductInstance instance;
    instance.product.id = "orven-daw";
    instance.product.name = "ORVEN DAW";
    instance.product.version = "13.0.1";
    if (assetKey.isNotEmpty())
        instance.product.platforms[assetKey.toStdString()] = {url, juce::String::repeatedString ("a", 64), 1000};
    instance.state = state;
    return instance;
}

// Compares the six fields one at a time so that a failure names the field. SCOPED_TRACE adds the
// row name to every failure inside this call. Fields of the spec not listed here go unchecked.
void expectSpec (const PrimaryActionSpec& actual, const PrimaryActionSpec& expected, const std::string& row)
{
    SCOPED_TRACE (row);
    EXPECT_EQ (actual.label, expected.label);
    EXPECT_EQ (actual.actionId, expected.actionId);
    EXPECT_EQ (actual.tooltip, expected.tooltip);
    EXPECT_EQ (actual.background, expected.background);
    EXPECT_EQ (actual.textColour, expected.textColour);
    EXPECT_EQ (actual.enabled, expected.enabled);
}

// Each input is a copy of a base instance with one field changed, so neighbouring rows isolate one
// rule: progress, failure, install type, Vault version, platform asset, URL scheme or the online
// flag.
TEST (PrimaryActionSpec, EveryRowOfTheTable)
{
    using L = HubLookAndFeel;

    auto downloading = makeInstance (State::downloading);
    // 0.425 must read "42%", so the percentage is cut down rather than rounded half up, which
    // would give 43.
    downloading.downloadProgress = 0.425;
    // A copy keeps the downloading state; at 1.0 the button still shows a percentage, stays
    // disabled and has no action id.
    auto downloadDone = downloading;
    downloadDone.downloadProgress = 1.0;

    auto pack = makeInstance (State::installed);
    // Differs from app only in installType, which alone switches REVEAL to Open and the tooltip
    // text.
    pack.product.installType = Product::InstallType::factoryContent;
    const auto app = makeInstance (State::installed);

    auto update = makeInstance (State::updateAvailable);
    update.availableVersion = "13.0.1";
    // A Vault copy equal to availableVersion turns the update into an install from the Vault,
    // which needs no network.
    auto updateVaulted = update;
    updateVaulted.vaultedVersion = "13.0.1";
    // A Vault copy older than availableVersion is ignored, so these rows expect the same spec as
    // plain update.
    auto olderVaulted = update;
    olderVaulted.vaultedVersion = "13.0.0";
    // Only a win asset, yet the Vault copy still gives an enabled install, so the asset check is
    // skipped when the Vault holds the offered version.
    auto vaultedNoAsset = makeInstance (State::updateAvailable, "win");
    vaultedNoAsset.availableVersion = "13.0.1";
    vaultedNoAsset.vaultedVersion = "13.0.1";

    auto failedDownload = makeInstance (State::notInstalled);
    // The failure reason becomes a second tooltip line after the normal download tooltip; label,
    // action and enabled state are unchanged.
    failedDownload.lastDownloadFailure = "Connection timed out";
    auto failedUpdate = update;
    failedUpdate.lastDownloadFailure = "HTTP 503";

    struct Row
    {
        std::string name;
        ProductInstance instance;
        bool online;
        PrimaryActionSpec expected;
    };

    // Expected fields follow the order label, actionId, tooltip, background, textColour, enabled.
    // Every disabled row uses textDim; in-progress rows also use bgRaised with an empty action id;
    // installed rows use accentCyan with bgDark text.
    const Row rows[] = {
        {"downloading 42.5 %",
         downloading,
         true,
         {"42%", "", "Download in progress\n" + howToStop, L::bgRaised, L::textDim, false}},
        {"downloading done",
         downloadDone,
         true,
         {"100%", "", "Download in progress\n" + howToStop, L::bgRaised, L::textDim, false}},
        {"a failed download says why, and offers the download again",
         failedDownload,
         true,
         {"DOWNLOAD", "download", "Download the installer to the Vault\nThe last download failed: Connection timed out",
          L::accentOrange, L::textPrimary, true}},
        {"a failed update says why",
         failedUpdate,
         true,
         {"UPDATE", "update", "Download version 13.0.1 to the Vault\nThe last download failed: HTTP 503",
          L::accentOrange, L::textPrimary, true}},
        {"cached, offline still installs",
         makeInstance (State::cached),
         false,
         {"INSTALL", "install", "Install from the Vault (works offline)", L::accentOrange, L::textPrimary, true}},
        {"installing",
         makeInstance (State::installing),
         true,
         {juce::CharPointer_UTF8 ("INSTALLING\xe2\x80\xa6"), "", "Install in progress", L::bgRaised, L::textDim,
          false}},
        {"installed pack",
         pack,
         false,
         {"REVEAL", "reveal", "Show the installed sound pack", L::accentCyan, L::bgDark, true}},
        {"installed application", app, false, {"Open", "open", "Launch ORVEN DAW", L::accentCyan, L::bgDark, true}},
        {"update with a download",
         update,
         true,
         {"UPDATE", "update", "Download version 13.0.1 to the Vault", L::accentOrange, L::textPrimary, true}},
        {"update offline",
         update,
         false,
         {"UPDATE", "update", "Offline " + emDash + " updates unavailable", L::accentOrange, L::textDim, false}},
        {"update in the Vault installs from it",
         updateVaulted,
         true,
         {"UPDATE", "install", "Install version 13.0.1 from the Vault", L::accentOrange, L::textPrimary, true}},
        {"update in the Vault installs offline too",
         updateVaulted,
         false,
         {"UPDATE", "install", "Install version 13.0.1 from the Vault", L::accentOrange, L::textPrimary, true}},
        {"update in the Vault needs no asset for this platform",
         vaultedNoAsset,
         true,
         {"UPDATE", "install", "Install version 13.0.1 from the Vault", L::accentOrange, L::textPrimary, true}},
        {"an older installer in the Vault is no update: download it",
         olderVaulted,
         true,
         {"UPDATE", "update", "Download version 13.0.1 to the Vault", L::accentOrange, L::textPrimary, true}},
        {"an older installer in the Vault, offline",
         olderVaulted,
         false,
         {"UPDATE", "update", "Offline " + emDash + " updates unavailable", L::accentOrange, L::textDim, false}},
        {"update online, asset for another platform",
         makeInstance (State::updateAvailable, "win"),
         true,
         {"UPDATE", "update", "No download available for this platform", L::accentOrange, L::textDim, false}},
        {"download",
         makeInstance (State::notInstalled),
         true,
         {"DOWNLOAD", "download", "Download the installer to the Vault", L::accentOrange, L::textPrimary, true}},
        {"download, URL scheme in capitals",
         makeInstance (State::notInstalled, "mac", "HTTPS://X.EXAMPLE/D.DMG"),
         true,
         {"DOWNLOAD", "download", "Download the installer to the Vault", L::accentOrange, L::textPrimary, true}},
        {"download online, only a win asset",
         makeInstance (State::notInstalled, "win"),
         true,
         {"DOWNLOAD", "download", "No download available for this platform", L::accentOrange, L::textDim, false}},
        {"download online, mac asset without an http URL",
         makeInstance (State::notInstalled, "mac", "ftp://x/d.dmg"),
         true,
         {"DOWNLOAD", "download", "No download available for this platform", L::accentOrange, L::textDim, false}},
        {"download offline, only a win asset",
         makeInstance (State::notInstalled, "win"),
         false,
         {"DOWNLOAD", "download", "Offline " + emDash + " downloads unavailable", L::accentOrange, L::textDim, false}},
        {"download offline",
         makeInstance (State::notInstalled),
         false,
         {"DOWNLOAD", "download", "Offline " + emDash + " downloads unavailable", L::accentOrange, L::textDim, false}},
    };

    // The second argument is the online flag, so the same instance can appear in an online and an
    // offline row.
    for (const auto& row : rows)
        expectSpec (hub::getPrimaryActionSpec (row.instance, row.online), row.expected, row.name);
}

// getStatusChipText takes no online flag, so each row depends only on the instance.
TEST (StatusChipText, PerState)
{
    auto downloading = makeInstance (State::downloading);
    downloading.downloadProgress = 0.425;
    auto downloadDone = downloading;
    downloadDone.downloadProgress = 1.0;

    auto installedWithVersion = makeInstance (State::installed);
    // With installedVersion set the chip appends it after "Installed v"; without it the chip ends
    // after "Installed".
    installedWithVersion.installedVersion = "13.0.0";

    auto update = makeInstance (State::updateAvailable);
    update.availableVersion = "13.0.1";
    auto updateVaulted = update;
    updateVaulted.vaultedVersion = "13.0.1";
    auto olderVaulted = update;
    olderVaulted.vaultedVersion = "13.0.0";
    auto vaultedNoAsset = makeInstance (State::updateAvailable, "win");
    vaultedNoAsset.availableVersion = "13.0.1";
    vaultedNoAsset.vaultedVersion = "13.0.1";

    auto waitingForServer = downloading;
    // Same progress as downloading, but the waiting flag replaces the percentage with the waiting
    // text.
    waitingForServer.downloadFigures.waitingForServer = true;

    const std::pair<ProductInstance, juce::String> rows[] = {
        {downloading, "Downloading 42%"},
        {waitingForServer, waiting},
        {downloadDone, "Downloading 100%"},
        {makeInstance (State::cached), "Cached"},
        {makeInstance (State::installing), juce::CharPointer_UTF8 ("Installing\xe2\x80\xa6")},
        {installedWithVersion, juce::CharPointer_UTF8 ("\xe2\x9c\x93 Installed v13.0.0")},
        {makeInstance (State::installed), juce::CharPointer_UTF8 ("\xe2\x9c\x93 Installed")},
        {update, juce::CharPointer_UTF8 ("NEW UPDATE AVAILABLE  \xc2\xb7  13.0.1")},
        {makeInstance (State::notInstalled), "Not Installed"},
    };

    for (const auto& [instance, expected] : rows)
        EXPECT_EQ (hub::getStatusChipText (instance), expected);
}

// hub::formatBytes divides by 1024 per unit. Traced rows: 1536 gives 1.5 KB, 330476601 / 1048576 =
// 315.1672 gives "315.167 MB" (up to three decimals, trailing zeros dropped), 6 GiB plus a sixth
// is 6.1667 and reads "6.2 GB" (one decimal). Negative sizes read as zero.
TEST (FormatBytes, UnitsOf1024)
{
    // 1024 cubed, so the GB rows are exact multiples.
    constexpr juce::int64 gib = 1073741824;
    const std::pair<juce::int64, const char*> rows[] = {
        {-1, "0 B"},
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1048576, "1 MB"},
        {330476601, "315.167 MB"},
        {gib - 1, "1024 MB"}, // six significant digits round up rather than switch unit
        {gib, "1.0 GB"},
        {5 * gib, "5.0 GB"},
        {6 * gib + gib / 6, "6.2 GB"},
    };

    // Streaming the input makes a failing row name its byte count.
    for (const auto& [bytes, expected] : rows)
        EXPECT_EQ (hub::formatBytes (bytes), expected) << bytes;
}

// The limit counts characters; a byte-counting version would cut the UTF-8 tail at the wrong
// place.
TEST (TruncatePathForDisplay, KeepsTheEndInCharactersNotBytes)
{
    // Several characters of the path take two or three bytes in UTF-8.
    const auto tail = juce::String (juce::CharPointer_UTF8 ("/home/zo\xc3\xab/\xe9\x9f\xb3\xe6\xa5\xbd/ORVEN Hub/Vault/"
                                                            "d\xc3\xa9mo-caf\xc3\xa9/x"));
    // Padding with single-byte characters makes path49 exactly 49 characters whatever byte length
    // tail has.
    const auto path49 = juce::String::repeatedString ("a", 49 - tail.length()) + tail;
    ASSERT_EQ (path49.length(), 49);
    // More than 50 bytes in 49 characters guarantees that a byte count would already exceed the
    // limit. ASSERT stops the test if the fixture itself is wrong.
    ASSERT_GT ((int)path49.getNumBytesAsUTF8(), 50);

    // path50 sits exactly at the limit and comes back unchanged; path51 is one over and loses its
    // first two characters to one marker character, giving 1 + 49 = 50.
    const auto path50 = "Z" + path49;
    const auto path51 = "YZ" + path49;

    EXPECT_EQ (hub::truncatePathForDisplay (path50, 50), path50);
    const auto shortened = hub::truncatePathForDisplay (path51, 50);
    EXPECT_EQ (shortened, juce::String::charToString (0x2026) + path49);
    EXPECT_EQ (shortened.length(), 50);

    EXPECT_EQ (hub::truncatePathForDisplay ("/tmp", 50), "/tmp");
    // With room for one character only the marker remains, and a limit of 0 yields an empty
    // string.
    EXPECT_EQ (hub::truncatePathForDisplay ("/tmp", 1), juce::String::charToString (0x2026));
    EXPECT_EQ (hub::truncatePathForDisplay ("/tmp", 0), "") << "never longer than allowed";
}

// The first list holds Vault notes and the second Install notes; each surviving note becomes one
// line prefixed by its list.
TEST (StartupRecoveryWarning, OneLinePerDistinctNote)
{
    // Empty and whitespace-only notes count as none, so nothing is shown and all three texts stay
    // empty.
    const auto none = hub::makeStartupRecoveryWarning ({"", "   "}, {"\t"});
    EXPECT_FALSE (none.visible);
    EXPECT_TRUE (none.statusText.isEmpty() && none.title.isEmpty() && none.body.isEmpty());

    // Notes are trimmed before duplicates are removed, so the two spaced variants collapse into
    // one Vault line. The same text in the Install list is kept, so duplicates are removed within
    // a list, not across lists. Vault lines come first, then Install lines, in input order.
    const auto notice = hub::makeStartupRecoveryWarning ({"  restored orven-daw  ", "restored orven-daw", "   "},
                                                         {"restored orven-daw", "kept staging copy"});
    EXPECT_TRUE (notice.visible);
    EXPECT_EQ (notice.statusText, "Recovery attention required");
    EXPECT_EQ (notice.title, "ORVEN Hub Recovery Notice");
    EXPECT_EQ (notice.body, "ORVEN Hub protected the last-good product state during startup. The following recovery "
                            "items need your attention:\n\n"
                            "Vault: restored orven-daw\n"
                            "Install: restored orven-daw\n"
                            "Install: kept staging copy");

    // Install notes alone are enough to make the notice visible.
    EXPECT_TRUE (hub::makeStartupRecoveryWarning ({}, {"only install"}).visible);
}

TEST (DownloadCleanupWarning, OnlyForASuccessWithANote)
{
    // The message is trimmed of surrounding spaces and newlines before it is placed after a blank
    // line.
    const auto notice = hub::makeDownloadCleanupWarning ("ORVEN DAW", true, "\n  backup kept at /x  \n");
    EXPECT_TRUE (notice.visible);
    EXPECT_EQ (notice.statusText, "Download complete - cleanup attention required");
    EXPECT_EQ (notice.title, "Download Completed with a Cleanup Warning");
    EXPECT_EQ (notice.body, "ORVEN DAW downloaded and passed verification, but ORVEN Hub retained a recovery artifact "
                            "that needs attention.\n\nbackup kept at /x");

    // Success with a blank message stays quiet, and so does any failure, even with text: only a
    // success with a note shows the warning.
    for (const auto& [ok, message] : {std::pair<bool, juce::String>{true, ""},
                                      {true, " \t\r\n"},
                                      {false, "Cancelled"},
                                      {false, "SHA-256 mismatch"}})
    {
        const auto quiet = hub::makeDownloadCleanupWarning ("ORVEN DAW", ok, message);
        EXPECT_FALSE (quiet.visible) << message;
        EXPECT_TRUE (quiet.title.isEmpty() && quiet.body.isEmpty() && quiet.statusText.isEmpty());
    }
}

TEST (CommunityLibraryAction, EveryRow)
{
    // A null instance gets the same label as notInstalled but a description of its own.
    const auto none = hub::getCommunityLibraryAction (nullptr);
    EXPECT_EQ (none.label, "GET ORVEN DAW");
    EXPECT_EQ (none.description, "Open Library to find ORVEN DAW.");

    struct Row
    {
        State state;
        const char* label;
        const char* description;
    };
    // Only installed and updateAvailable change the label; every other state keeps GET, while each
    // state has its own description.
    const Row rows[] = {
        {State::downloading, "GET ORVEN DAW", "Open Library to view the current ORVEN DAW download."},
        {State::cached, "GET ORVEN DAW", "Open Library to install the ORVEN DAW copy saved in your Vault."},
        {State::installing, "GET ORVEN DAW", "Open Library to view the current ORVEN DAW installation."},
        {State::installed, "MANAGE ORVEN DAW", "Open Library to manage the installed ORVEN DAW."},
        {State::updateAvailable, "UPDATE ORVEN DAW", "Open Library to review the verified ORVEN DAW update."},
        {State::notInstalled, "GET ORVEN DAW", "Open Library to download or install ORVEN DAW."},
    };
    for (const auto& row : rows)
    {
        const auto instance = makeInstance (row.state);
        const auto action = hub::getCommunityLibraryAction (&instance);
        EXPECT_EQ (action.label, row.label);
        EXPECT_EQ (action.description, row.description);
    }
}
} // namespace

TEST (CatalogueNotices, SayWhereTheCatalogueCameFromAndWhenItWasRefused)
{
    using Source = ManifestService::Origin::Source;
    ManifestService::Origin signedOrigin;
    signedOrigin.source = Source::signedCache;
    signedOrigin.keyId = "8A5CE1264F9C8F4B";
    signedOrigin.timestamp = 1797165900; // 2026-12-13 UTC

    EXPECT_EQ (hub::getCatalogueOriginText (signedOrigin),
               juce::String::fromUTF8 ("Signed catalogue \xc2\xb7 key 8A5CE1264F9C8F4B \xc2\xb7 2026-12-13"));
    // A default-constructed Origin reads as the built-in catalogue.
    EXPECT_EQ (hub::getCatalogueOriginText ({}), "Built-in catalogue");
    ManifestService::Origin local;
    local.source = Source::localOverride;
    // A local override shows neither key nor date.
    EXPECT_EQ (hub::getCatalogueOriginText (local), "Local override (not signature-checked)");
    auto demo = signedOrigin;
    // The demo flag adds a fourth segment after the key and date.
    demo.demoKey = true;
    EXPECT_EQ (
        hub::getCatalogueOriginText (demo),
        juce::String::fromUTF8 ("Signed catalogue \xc2\xb7 key 8A5CE1264F9C8F4B \xc2\xb7 2026-12-13 \xc2\xb7 Demo "
                                "key \xe2\x80\x94 not for release"));

    // Not stale gives an empty string, even though expires is unset.
    EXPECT_EQ (hub::getStaleCatalogueText (signedOrigin), "");
    signedOrigin.stale = true;
    // expires is exactly 86400 seconds after timestamp, so the stale text shows the following day;
    // the date comes from expires, not timestamp.
    signedOrigin.expires = 1797252300;
    EXPECT_EQ (hub::getStaleCatalogueText (signedOrigin), "The catalogue expired on 2026-12-14 and may be out of date");

    // The notice names the host it was given.
    const auto notice = hub::makeCatalogueSignatureWarning ("hub.orven.example");
    EXPECT_TRUE (notice.visible);
    EXPECT_EQ (notice.body, "The catalogue from hub.orven.example failed its signature check and was not used. The "
                            "last verified catalogue is shown.");
}

TEST (CatalogueUrlCheck, OnlyAnHttpsUrlWithAServerIsSavedAndEveryRefusalSaysWhy)
{
    // An empty problem means the URL is accepted. Surrounding spaces are trimmed and the scheme is
    // matched without regard to case (second row); a port, a query or no path at all are allowed.
    // No scheme or an empty one reads as not a URL, any other scheme gets the https-only reason,
    // an inner space is refused, and an empty host, even with a port, gets the no-server reason.
    const struct
    {
        const char* text;
        const char* problem; // empty: saved
    } rows[] = {
        {"https://hub.orven.example/manifest.json", ""},
        {"  HTTPS://mirror.studio.example:8443/m.json?v=2  ", ""},
        {"https://cache.studio.example", ""},
        {"not a url at all", "Not saved: this is not a URL (a catalogue URL starts with https://)."},
        {"hub.orven.example/manifest.json", "Not saved: this is not a URL (a catalogue URL starts with https://)."},
        {"://hub.orven.example/manifest.json", "Not saved: this is not a URL (a catalogue URL starts with https://)."},
        {"http://hub.orven.example/manifest.json",
         "Not saved: only an https:// URL is used, so that the catalogue comes over a checked connection."},
        {"ftp://hub.orven.example/manifest.json",
         "Not saved: only an https:// URL is used, so that the catalogue comes over a checked connection."},
        {"https://hub.orven.example/my manifest.json", "Not saved: a URL has no spaces."},
        {"https://", "Not saved: no server name after https://."},
        {"https:///manifest.json", "Not saved: no server name after https://."},
        {"https://:443/manifest.json", "Not saved: no server name after https://."},
    };
    for (const auto& row : rows)
        EXPECT_EQ (hub::getCatalogueUrlProblem (row.text), juce::String (row.problem)) << row.text;
}

TEST (CatalogueUrlCheck, TheRefreshOutcomeInThePillAndTheCheckLine)
{
    // With no error text the flag chooses between refreshed and not yet refreshed.
    EXPECT_EQ (hub::getConnectionTooltip (true, {}), "The catalogue was refreshed from the vendor's server.");
    EXPECT_EQ (hub::getConnectionTooltip (false, {}),
               "The catalogue has not been refreshed from the vendor's server yet.");
    // Non-empty error text replaces both and gets a full stop appended.
    EXPECT_EQ (hub::getConnectionTooltip (false, "name not found"),
               "The latest catalogue refresh failed: name not found.");

    // The last argument asks for local time, and the check line shows only hours and minutes, so
    // the seconds are dropped.
    const juce::Time at (2026, 11, 13, 23, 41, 5, 0, true); // local time, as the line shows it
    EXPECT_EQ (hub::getCatalogueCheckText (true, {}, at),
               juce::String::fromUTF8 ("Catalogue up to date \xc2\xb7 checked 23:41"));
    EXPECT_EQ (hub::getCatalogueCheckText (false, "HTTP status 404", at),
               juce::String::fromUTF8 ("Catalogue not updated: HTTP status 404 \xc2\xb7 checked 23:41"));
}

namespace
{
// byteSizeText::format always shows one decimal from KB upwards ("1.0 KB"), unlike
// hub::formatBytes above ("1 KB").
TEST (DownloadDetail, EachPieceAsATable)
{
    constexpr juce::int64 mib = 1024 * 1024;

    // Casting 52.3 MiB to int64 cuts the fraction; one decimal still reads back 52.3.
    const std::pair<juce::int64, const char*> sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1.0 MB"}, // 1023.999 KB rounds up: the next unit, never "1024.0 KB"
        {(juce::int64) (52.3 * mib), "52.3 MB"},
        {(juce::int64) (128.3 * mib), "128.3 MB"},
        {5 * 1024 * mib, "5.0 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ (byteSizeText::format (bytes), text) << bytes;

    EXPECT_EQ (hub::formatDownloadedBytes ((juce::int64) (52.3 * mib), (juce::int64) (128.3 * mib)),
               "52.3 MB of 128.3 MB");
    // A total of 0 means no length from the server, so only the downloaded size is shown.
    EXPECT_EQ (hub::formatDownloadedBytes ((juce::int64) (52.3 * mib), 0), "52.3 MB") << "no length from the server";

    // A negative speed means unknown and yields an empty string; zero still shows "0 B/s". Sizes
    // use the same units as byteSizeText.
    const std::pair<double, const char*> speeds[] = {
        {-1.0, ""}, {0.0, "0 B/s"}, {512.0, "512 B/s"}, {24.1 * mib, "24.1 MB/s"}, {1.5 * 1024, "1.5 KB/s"}};
    for (const auto& [speed, text] : speeds)
        EXPECT_EQ (hub::formatTransferSpeed (speed), text) << speed;

    // Traced: seconds round up, so 0 and 0.4 read 1 s and 2.2 reads 3 s; 59.5 rounds up to 60 s
    // and moves to minutes; minutes round half up, so 89 s is 1 min and 90 s is 2 min; 3599 s
    // reaches 60 min and reads 1 h.
    const std::pair<double, const char*> times[] = {
        {-1.0, ""},
        {0.0, "about 1 s left"},
        {0.4, "about 1 s left"},
        {2.2, "about 3 s left"},
        {59.0, "about 59 s left"},
        {59.5, "about 1 min left"},
        {89.0, "about 1 min left"},
        {90.0, "about 2 min left"},
        {3599.0, "about 1 h left"},
        {3600.0 + 5 * 60, "about 1 h 5 min left"},
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ (hub::formatTimeLeft (seconds), text) << seconds;

    EXPECT_EQ (hub::formatResumedAt (64 * mib), "Resumed at 64.0 MB");
    // Zero means the download was not resumed, so nothing is shown.
    EXPECT_EQ (hub::formatResumedAt (0), "");
}

TEST (DownloadDetail, PiecesTogetherAndOnTheButton)
{
    constexpr juce::int64 mib = 1024 * 1024;
    const juce::String dot = juce::CharPointer_UTF8 (" \xc2\xb7 ");

    // Default figures report nothing, so the summary is empty rather than "0 B".
    ProductInstance::DownloadFigures figures;
    EXPECT_EQ (hub::getDownloadDetailSummary (figures), "") << "nothing reported yet";

    figures.bytesDone = (juce::int64) (52.3 * mib);
    figures.bytesTotal = (juce::int64) (128.3 * mib);
    auto text = hub::getDownloadDetailText (figures);
    EXPECT_EQ (text.bytes, "52.3 MB of 128.3 MB");
    // The default bytesPerSecond counts as not yet measured, so the rate piece is empty.
    EXPECT_EQ (text.rate, "") << "no speed before it is measured";
    EXPECT_EQ (text.resumed, "");

    figures.bytesPerSecond = 24.1 * mib;
    EXPECT_EQ (hub::getDownloadDetailText (figures).rate, "24.1 MB/s") << "no time left before the speed is steady";

    figures.secondsLeft = 2.2;
    figures.resumedAt = 64 * mib;
    text = hub::getDownloadDetailText (figures);
    // Speed and time left are joined with the same separator the summary uses.
    EXPECT_EQ (text.rate, "24.1 MB/s" + dot + "about 3 s left");
    EXPECT_EQ (text.resumed, "Resumed at 64.0 MB");
    // Summary order is resumed point, bytes, speed, time left.
    EXPECT_EQ (hub::getDownloadDetailSummary (figures),
               "Resumed at 64.0 MB" + dot + "52.3 MB of 128.3 MB" + dot + "24.1 MB/s" + dot + "about 3 s left");

    auto downloading = makeInstance (State::downloading);
    // The label comes from downloadProgress: 41% here, although the figures give 52.3 / 128.3 =
    // 0.408, which would read 40%.
    downloading.downloadProgress = 0.41;
    downloading.downloadFigures = figures;
    const auto spec = hub::getPrimaryActionSpec (downloading, true);
    EXPECT_EQ (spec.label, "41%");
    // With figures present the tooltip becomes "Download in progress: " plus the summary; the
    // table rows, with empty figures, have no colon.
    EXPECT_EQ (spec.tooltip, "Download in progress: " + hub::getDownloadDetailSummary (figures) + "\n" + howToStop);
}

TEST (DownloadDetail, AServerThatStopsSendingReadsZeroAndWaiting)
{
    constexpr juce::int64 mib = 1024 * 1024;
    const juce::String dot = juce::CharPointer_UTF8 (" \xc2\xb7 ");

    // What the model leaves once no bytes came for a while: the speed 0, no time left.
    ProductInstance::DownloadFigures figures;
    figures.bytesDone = 2 * mib;
    figures.bytesTotal = 4 * mib;
    figures.bytesPerSecond = 0.0;
    figures.secondsLeft = -1.0;
    // With no time left, the waiting flag adds the waiting text after the zero speed.
    figures.waitingForServer = true;
    const auto text = hub::getDownloadDetailText (figures);
    EXPECT_EQ (text.bytes, "2.0 MB of 4.0 MB");
    EXPECT_EQ (text.rate, "0 B/s" + dot + waiting);

    auto downloading = makeInstance (State::downloading);
    downloading.downloadProgress = 0.5;
    downloading.downloadFigures = figures;
    EXPECT_EQ (hub::getPrimaryActionSpec (downloading, true).tooltip,
               "Download in progress: 2.0 MB of 4.0 MB" + dot + "0 B/s" + dot + waiting + "\n" + howToStop);

    // Silent from the first byte: still said, without a "0 B".
    ProductInstance::DownloadFigures silent;
    silent.bytesPerSecond = 0.0;
    silent.waitingForServer = true;
    EXPECT_EQ (hub::getDownloadDetailSummary (silent), "0 B/s" + dot + waiting);
}

// parseSpeedLimit reads a number of MiB per second into bytes and returns whether the text was
// accepted; formatSpeedLimit turns the bytes back into the typed form, with a trailing dot or zero
// dropped ("10." shows as "10"). Zero and empty text both give 0, shown as empty.
TEST (TransferTextTest, SpeedLimitsAsTypedAndShown)
{
    constexpr juce::int64 mib = 1024 * 1024;
    struct Row
    {
        const char* typed;
        bool accepted;
        juce::int64 bytes;
        const char* shown;
    };
    const Row rows[] = {
        {"", true, 0, ""},
        {"0", true, 0, ""},
        {"2", true, 2 * mib, "2"},
        {" 0.5 ", true, mib / 2, "0.5"},
        {"1.25", true, mib + mib / 4, "1.25"},
        {"10.", true, 10 * mib, "10"},
        {"abc", false, -1, ""},
        {"1.2.3", false, -1, ""},
        {".", false, -1, ""},
        {"-2", false, -1, ""},
        {"2 MB", false, -1, ""},
    };
    for (const auto& row : rows)
    {
        // Reset to -1 before each call; refused rows expect -1 afterwards.
        juce::int64 bytes = -1;
        EXPECT_EQ (hub::parseSpeedLimit (row.typed, bytes), row.accepted) << row.typed;
        EXPECT_EQ (bytes, row.bytes) << row.typed;
        // Only accepted values are formatted; a refused value has no shown form.
        if (row.accepted)
        {
            EXPECT_EQ (hub::formatSpeedLimit (bytes), row.shown) << row.typed;
        }
    }

    // Paused sizes use byteSizeText's one-decimal style.
    EXPECT_EQ (hub::formatPausedAt (64 * mib, 128 * mib), "Paused at 64.0 MB of 128.0 MB");
    EXPECT_EQ (hub::formatUpdateVersions ("12.0.0", "13.0.0"),
               juce::String (juce::CharPointer_UTF8 ("Installed 12.0.0 \xc2\xb7 Offered 13.0.0")));
}

TEST (PrimaryActionTest, APausedDownloadResumesOnlineAndSaysSoOffline)
{
    auto instance = ProductInstance();
    instance.product.id = "orven-daw";
    instance.product.platforms["mac"] = {"https://downloads.orven.example/daw.dmg",
                                         juce::String::repeatedString ("a", 64), 1000};
    instance.state = ProductInstance::State::updateAvailable;
    instance.installedVersion = "12.0.0";
    instance.availableVersion = "13.0.0";
    // A paused byte count turns the update into a resume, and the chip shows the paused sizes
    // instead of the update text.
    instance.pausedBytes = 400;
    instance.pausedTotal = 1000;

    const auto online = hub::getPrimaryAction (instance, true);
    EXPECT_EQ (online.label, "RESUME");
    EXPECT_EQ (online.actionId, "resume");
    EXPECT_TRUE (online.enabled);
    EXPECT_EQ (hub::getStatusChipText (instance), "Paused at 400 B of 1000 B");
    // Offline the resume stays on the button but is disabled.
    EXPECT_FALSE (hub::getPrimaryAction (instance, false).enabled);

    // While it runs again it is a download, not a paused one.
    instance.state = ProductInstance::State::downloading;
    // pausedBytes is still set, yet the downloading state makes isDownloadPaused false, so the
    // action id is empty like any running download.
    EXPECT_FALSE (instance.isDownloadPaused());
    EXPECT_EQ (hub::getPrimaryAction (instance, true).actionId, "");
}
} // namespace

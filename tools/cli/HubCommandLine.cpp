/*
 * Runs each command-line verb against a HubModel with no window. The constructor registers as the
 * model's listener and replaces its dialogs, so warnings become output notices and every question
 * is declined. Each verb calls startHub, sends the commands the window would send, then spins the
 * message loop through pumpUntil. The wait lasts until a listener callback has written the outcome
 * into a field such as refreshes, downloadResults, installResults or moveEnded. Failures are kept
 * as the first message in a string, which finish or the verb itself turns into an exit code and a
 * result.
 */
#include "HubCommandLine.h"

#include "hub/HubSelfUpdate.h"

#include "hub/PrimaryAction.h"

#include "catalogue/ManifestService.h"

#include "hub/TransferText.h"

#include <atomic>
#include <csignal>
#include <optional>

namespace
{
// Gives the human description of where the catalogue came from; the signed case adds its key id
// and its timestamp as a date.
juce::String originWords (const ManifestService::Origin& origin)
{
    switch (origin.source)
    {
        case ManifestService::Origin::Source::signedCache:
            // The timestamp is multiplied by 1000 because juce::Time takes milliseconds, so it is
            // read as seconds.
            return "Signed catalogue " + juce::String::charToString (0x00b7) + " key " + origin.keyId + " " +
                   juce::String::charToString (0x00b7) + " " +
                   juce::Time (origin.timestamp * 1000).formatted ("%Y-%m-%d");
        case ManifestService::Origin::Source::localOverride:
            return "Local override (not signature-checked)";
        case ManifestService::Origin::Source::builtIn:
            break;
    }
    return "Built-in catalogue";
}

// Gives the one-word form of the same origin, used for the JSON "catalogue" field.
juce::String originWord (const ManifestService::Origin& origin)
{
    switch (origin.source)
    {
        case ManifestService::Origin::Source::signedCache:
            return "signed";
        case ManifestService::Origin::Source::localOverride:
            return "local-override";
        case ManifestService::Origin::Source::builtIn:
            break;
    }
    return "built-in";
}

/** Whether the Vault holds the catalogue's offered version of the product. */
bool offeredVersionVaulted (const ProductInstance& instance)
{
    return instance.vaultedVersion.isNotEmpty() &&
           compareProductVersions (instance.vaultedVersion, instance.product.version) == 0;
}

// A newer installed version also counts, unlike the Vault check above, which needs an exact match.
bool offeredVersionInstalled (const ProductInstance& instance)
{
    return instance.installedVersion.isNotEmpty() &&
           compareProductVersions (instance.installedVersion, instance.product.version) >= 0;
}

juce::String orDash (const juce::String& text)
{
    return text.isEmpty() ? juce::String ("-") : text;
}

// Written only by the signal handler and read by PauseOnInterrupt::interrupted; volatile
// sig_atomic_t is the type a handler may write to with well-defined results.
volatile std::sig_atomic_t interruptSeen = 0;

void noteInterrupt (int)
{
    interruptSeen = 1;
}

/** While downloads run, Ctrl-C (SIGINT) pauses them instead of ending the process; a second one ends it as usual. */
class PauseOnInterrupt
{
public:
    PauseOnInterrupt()
    {
        // An interrupt left over from an earlier run of downloads is forgotten, so it cannot pause
        // this one at once.
        interruptSeen = 0;
        struct sigaction action = {};
        action.sa_handler = noteInterrupt;
        action.sa_flags = (int)SA_RESETHAND; // the second Ctrl-C is the default one
        sigemptyset (&action.sa_mask);
        // When installing the handler fails, interrupted stays false and Ctrl-C keeps its previous
        // handling.
        installed = ::sigaction (SIGINT, &action, &previous) == 0;
    }

    ~PauseOnInterrupt()
    {
        // Restores whatever handled SIGINT before, so Ctrl-C after the downloads ends the process
        // again.
        if (installed)
            ::sigaction (SIGINT, &previous, nullptr);
    }

    bool interrupted() const noexcept { return interruptSeen != 0; }

private:
    struct sigaction previous = {};
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (PauseOnInterrupt)
};
} // namespace

HubCommandLine::HubCommandLine (HubModel& m, CliOutput& o)
    : model (m)
    , output (o)
{
    model.addListener (this);
    model.isWindowActive = [] { return true; }; // nothing is announced on the desktop for a command line
    // Warnings are kept, flattened to one line, in lastWarning. runDownloads, runInstalls,
    // vaultMove's neighbours and refresh read them as the failure reason after a command is
    // refused.
    model.dialogs.showMessage = [this] (HubDialogs::Icon icon, const juce::String& title, const juce::String& message)
    {
        const auto warning = icon == HubDialogs::Icon::warning;
        if (warning)
            lastWarning = message.replace ("\n\n", " ").replace ("\n", " ");
        output.notice (warning, title, message);
    };
    // The command line confirms nothing it was not asked to do: every question is answered "no".
    model.dialogs.askOkCancel = [] (const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                                    std::function<void (bool)> onClosed) { onClosed (false); };
    model.dialogs.askOkCancelWithIcon = [] (HubDialogs::Icon, const juce::String&, const juce::String&,
                                            const juce::String&, const juce::String&,
                                            std::function<void (bool)> onClosed) { onClosed (false); };
}

HubCommandLine::~HubCommandLine()
{
    model.removeListener (this);
    // The dialog callbacks capture this, so they are cleared before the object goes away.
    model.dialogs = {};
}

void HubCommandLine::pumpUntil (const std::function<bool()>& done)
{
    // One message at a time (or a millisecond's nap when none is waiting), so that the command goes on as soon as
    // the outcome is in rather than at the end of a longer slice of the loop.
    auto* messageManager = juce::MessageManager::getInstance();
    // done is checked before each pass, so a condition that is already true returns without
    // running the loop at all.
    while (!done())
        messageManager->runDispatchLoopUntil (0);
}

void HubCommandLine::startHub()
{
    // The count is taken before start, so a refresh reported during start itself still ends the
    // wait.
    const auto before = refreshes;
    model.start(); // starts the catalogue refresh
    // Waits for connectionChanged, which counts each finished refresh whether or not the server
    // was reached.
    pumpUntil ([this, before] { return refreshes > before; });
}

//==============================================================================
void HubCommandLine::connectionChanged (bool online)
{
    // startHub's wait ends when this counter passes the value it saw before starting the model.
    ++refreshes;
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("online", online);
    fields->setProperty ("catalogue", originWord (model.getCatalogueOrigin()));
    output.event ("catalogue", fields,
                  originWords (model.getCatalogueOrigin()) +
                      (online ? juce::String() : juce::String (" (offline: the vendor's server was not reached)")));
}

void HubCommandLine::downloadProgressChanged (const juce::String& name, double fraction,
                                              const ProductInstance::DownloadFigures& figures)
{
    juce::String id;
    // The model reports progress by name, so the id is found by matching names. The last match
    // wins, and an unknown name leaves the id empty.
    for (const auto& instance : model.getInstances())
        if (instance.product.name == name)
            id = instance.product.id;
    output.progress (id, name, fraction, figures);
}

void HubCommandLine::downloadFinished (const juce::String& productId, bool ok, const juce::String& message)
{
    // Recorded before the paused branch returns, so runDownloads sees the product as finished
    // either way.
    downloadResults[productId] = {ok, message};
    // A pause arrives as a failure with the message "Paused"; it gets its own event instead of a
    // failed "downloaded" one.
    if (!ok && message == "Paused")
    {
        const auto* instance = model.findInstance (productId);
        juce::DynamicObject::Ptr fields = new juce::DynamicObject();
        fields->setProperty ("product", productId);
        fields->setProperty ("bytesDone", instance != nullptr ? instance->pausedBytes : 0);
        fields->setProperty ("bytesTotal", instance != nullptr ? instance->pausedTotal : 0);
        output.event ("paused", fields,
                      instance != nullptr && instance->isDownloadPaused()
                          ? model.nameOf (productId) + ": " +
                                hub::formatPausedAt (instance->pausedBytes, instance->pausedTotal) + "."
                          : model.nameOf (productId) + ": paused before any bytes were kept.");
        return;
    }
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("product", productId);
    fields->setProperty ("ok", ok);
    fields->setProperty ("message", message);
    output.event ("downloaded", fields,
                  ok ? model.nameOf (productId) + ": the verified installer is in the Vault." : juce::String());
}

void HubCommandLine::installFinished (const juce::String& productId, bool ok, const juce::String& message)
{
    // runInstalls waits for this entry.
    installResults[productId] = {ok, message};
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("product", productId);
    fields->setProperty ("ok", ok);
    fields->setProperty ("message", message);
    output.event ("installed", fields, ok ? model.nameOf (productId) + " installed from the Vault." : juce::String());
}

void HubCommandLine::vaultMoveProgressChanged (juce::int64 bytesDone, juce::int64 bytesTotal)
{
    ProductInstance::DownloadFigures figures;
    figures.bytesDone = bytesDone;
    figures.bytesTotal = bytesTotal;
    // A move reuses the download bar under the key "vault", so plain mode prints a line per tenth
    // of the move; a zero total shows 0%.
    output.progress ("vault", "Vault", bytesTotal > 0 ? (double)bytesDone / (double)bytesTotal : 0.0, figures);
}

void HubCommandLine::vaultStateChanged (const juce::String& status)
{
    // Only non-empty statuses are kept, so lastVaultState holds the last reason given, which
    // vaultMove reports when the move is refused.
    if (status.isNotEmpty())
        lastVaultState = status;
}

void HubCommandLine::vaultMoveEnded (bool wasMoved, const juce::String& text)
{
    // vaultMove pumps until moveEnded is set.
    moveEnded = true;
    moved = wasMoved;
    moveText = text;
}

//==============================================================================
juce::var HubCommandLine::describe (const ProductInstance& instance) const
{
    // The action is what the window's main button would show for this product, given the
    // connection state.
    const auto action = hub::getPrimaryAction (instance, model.isOnline());
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("id", instance.product.id);
    object->setProperty ("name", instance.product.name);
    object->setProperty ("state", ProductInstance::getStateLogWord (instance.state));
    object->setProperty ("installedVersion", instance.installedVersion);
    object->setProperty ("vaultedVersion", instance.vaultedVersion);
    object->setProperty ("offeredVersion", instance.product.version);
    if (instance.isDownloadPaused())
    {
        object->setProperty ("pausedBytes", instance.pausedBytes);
        object->setProperty ("pausedTotal", instance.pausedTotal);
    }
    // Where the Vault's installer came from: a mirror's URL, the vendor's, or an imported folder.
    VaultService::Record record;
    // The source is reported only when a version is in the Vault and its record can be read; an
    // empty source in the record is reported as "vendor".
    if (instance.vaultedVersion.isNotEmpty() &&
        VaultService::readProductRecord (
            VaultService::getProductMetadataFile (model.getVaultLocation(), instance.product.id), record))
        object->setProperty ("installerSource", record.source.isNotEmpty() ? record.source : juce::String ("vendor"));
    juce::DynamicObject::Ptr actionObject = new juce::DynamicObject();
    actionObject->setProperty ("label", action.label);
    actionObject->setProperty ("id", action.actionId);
    actionObject->setProperty ("enabled", action.enabled);
    actionObject->setProperty ("reason", action.tooltip);
    object->setProperty ("action", juce::var (actionObject.get()));
    return juce::var (object.get());
}

int HubCommandLine::list()
{
    startHub();

    juce::Array<juce::var> products;
    juce::StringArray lines;
    const auto row = [] (const juce::String& a, const juce::String& b, const juce::String& c, const juce::String& d,
                         const juce::String& e) {
        // Fixed column widths: 24 for the id and 12 for each version. paddedRight does not cut
        // longer values, so they push the next column right.
        return a.paddedRight (' ', 24) + b.paddedRight (' ', 12) + c.paddedRight (' ', 12) + d.paddedRight (' ', 12) +
               e;
    };
    lines.add (row ("PRODUCT", "INSTALLED", "VAULT", "OFFERED", "ACTION"));
    for (const auto& instance : model.getInstances())
    {
        products.add (describe (instance));
        const auto action = hub::getPrimaryAction (instance, model.isOnline());
        // Missing versions print as "-" so the columns stay readable; a disabled action adds its
        // reason in parentheses.
        lines.add (row (instance.product.id, orDash (instance.installedVersion), orDash (instance.vaultedVersion),
                        orDash (instance.product.version),
                        action.enabled ? action.label : action.label + " (" + action.tooltip + ")"));
    }

    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("online", model.isOnline());
    fields->setProperty ("catalogue", originWord (model.getCatalogueOrigin()));
    fields->setProperty ("catalogueSource", model.getCatalogueSource());
    fields->setProperty ("products", products);
    const auto newerHub = model.getNewerHubVersion();
    fields->setProperty ("newerHubVersion", newerHub);
    if (newerHub.isNotEmpty())
        lines.add ("\n" + hubSelfUpdate::noticeText (newerHub) + ": " + hubSelfUpdate::updateCommand());
    // In JSON mode the table is dropped, and the same data goes out as the products field.
    output.result (exitOk, output.getMode() == CliOutput::Mode::json ? juce::String() : lines.joinIntoString ("\n"),
                   fields);
    return exitOk;
}

int HubCommandLine::refresh()
{
    startHub();
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("online", model.isOnline());
    fields->setProperty ("catalogue", originWord (model.getCatalogueOrigin()));
    if (!model.isOnline())
    {
        // The last warning the model showed during the refresh is the more specific reason, when
        // there is one.
        const auto reason = lastWarning.isNotEmpty() ? lastWarning
                                                     : juce::String ("The vendor's server could not be reached; the "
                                                                     "catalogue shown is the last one verified.");
        output.result (exitFailed, reason, fields);
        return exitFailed;
    }
    output.result (exitOk, "Catalogue refreshed: " + originWords (model.getCatalogueOrigin()) + ".", fields);
    return exitOk;
}

std::vector<ProductInstance> HubCommandLine::findProducts (const juce::StringArray& productIds,
                                                           juce::String& unknown) const
{
    std::vector<ProductInstance> found;
    for (const auto& id : productIds)
    {
        const auto* instance = model.findInstance (id);
        if (instance == nullptr)
        {
            // Stops at the first unknown id and returns nothing, so no command runs for a partly
            // valid list.
            unknown = id;
            return {};
        }
        // Copies are kept, so later changes in the model do not show in these.
        found.push_back (*instance);
    }
    return found;
}

void HubCommandLine::runDownloads (const std::vector<ProductInstance>& products, juce::String& failure)
{
    std::vector<juce::String> started;
    for (const auto& instance : products)
    {
        const auto id = instance.product.id;
        // An earlier result for the same id is cleared, so the wait below needs a fresh one.
        downloadResults.erase (id);

        // Whether the window would offer a download for it, with its reason when not.
        auto asNew = instance;
        // Treating the product as not installed asks whether a download would be offered, whatever
        // its installed state.
        asNew.state = ProductInstance::State::notInstalled;
        const auto action = hub::getPrimaryAction (asNew, model.isOnline());
        if (!action.enabled)
        {
            // Only the first failure is kept; later products still start.
            failure = failure.isEmpty() ? instance.product.name + " could not be downloaded. " + action.tooltip + "."
                                        : failure;
            continue;
        }

        // Cleared so that a warning shown by this startDownload, and not an earlier one, becomes
        // the reason when the download is refused.
        lastWarning = {};
        model.startDownload (instance);
        // Neither running nor finished means the download did not start; it is not waited for.
        if (model.getActiveDownloads().count (id) == 0 && downloadResults.count (id) == 0)
        {
            failure = failure.isEmpty() ? lastWarning : failure;
            continue;
        }
        started.push_back (id);
    }

    // Lives only for the wait, so Ctrl-C pauses downloads here and nowhere else.
    PauseOnInterrupt interrupt;
    pumpUntil (
        [this, &started, &interrupt]
        {
            // The paused flag makes pauseAllDownloads run once, however often the predicate is
            // checked.
            if (interrupt.interrupted() && !paused)
            {
                paused = true;
                model.pauseAllDownloads();
            }
            // With nothing started, all_of on an empty list is true and the wait ends at once.
            return std::all_of (started.begin(), started.end(),
                                [this] (const juce::String& id) { return downloadResults.count (id) > 0; });
        });

    juce::StringArray pausedIds;
    for (const auto& id : started)
        if (downloadResults[id].second == "Paused")
            pausedIds.add (id);
    // The pause message takes precedence over the per-product failures below, but not over a
    // refusal already recorded.
    if (paused && failure.isEmpty())
        failure = "Paused. To resume, run `orven-hub download " + pausedIds.joinIntoString (" ") + "` again.";

    // Only the first failed result is named, and only when nothing earlier set failure.
    for (const auto& id : started)
        if (!downloadResults[id].first && failure.isEmpty())
            failure = model.nameOf (id) + " could not be downloaded. " + downloadResults[id].second;
}

void HubCommandLine::runInstalls (const std::vector<ProductInstance>& products, juce::String& failure)
{
    // One at a time, as the window's single install at a time.
    for (const auto& listed : products)
    {
        const auto id = listed.product.id;
        // Looked up again, because the downloads just run may have changed the instance's Vault
        // state.
        const auto* instance = model.findInstance (id);
        if (instance == nullptr)
            continue;

        const auto copy = *instance;
        installResults.erase (id);
        lastWarning = {};
        // The second argument is true when the product is already installed.
        model.startInstall (copy, copy.state == ProductInstance::State::installed);
        if (model.getActiveInstalls().count (id) == 0 && installResults.count (id) == 0)
        {
            failure = failure.isEmpty() ? lastWarning : failure;
            continue;
        }

        // Waits for each install to finish before starting the next.
        pumpUntil ([this, &id] { return installResults.count (id) > 0; });
        // A failed install does not stop the rest; only the first failure is named.
        if (!installResults[id].first && failure.isEmpty())
            failure = copy.product.name + " could not be installed. " + installResults[id].second;
    }
}

int HubCommandLine::finish (const juce::String& failure)
{
    // With a failure, the code is 130 when Ctrl-C paused the downloads and 1 otherwise; a paused
    // run thus gives 130 along with its resume hint.
    const auto code = failure.isEmpty() ? exitOk : paused ? exitPaused : exitFailed;
    output.result (code, failure);
    return code;
}

int HubCommandLine::fetchThenInstall (const std::vector<ProductInstance>& toFetch,
                                      const std::vector<ProductInstance>& toInstall)
{
    juce::String failure;
    runDownloads (toFetch, failure);
    // Any failed or paused download skips every install.
    if (failure.isEmpty())
        runInstalls (toInstall, failure);
    return finish (failure);
}

int HubCommandLine::download (const juce::StringArray& productIds)
{
    startHub();
    juce::String unknown;
    const auto products = findProducts (productIds, unknown);
    // An unknown id fails before any download starts.
    if (unknown.isNotEmpty())
        return finish ("No product \"" + unknown + "\" in the catalogue.");

    std::vector<ProductInstance> toFetch;
    for (const auto& instance : products)
    {
        // A product whose offered version is already in the Vault is reported, not fetched, and
        // does not count as a failure.
        if (offeredVersionVaulted (instance))
            output.info (instance.product.name + " " + instance.product.version + " is already in the Vault.");
        else
            toFetch.push_back (instance);
    }

    juce::String failure;
    runDownloads (toFetch, failure);
    return finish (failure);
}

int HubCommandLine::install (const juce::StringArray& productIds, bool fetchFirst)
{
    startHub();
    juce::String unknown;
    const auto products = findProducts (productIds, unknown);
    if (unknown.isNotEmpty())
        return finish ("No product \"" + unknown + "\" in the catalogue.");

    std::vector<ProductInstance> toFetch, toInstall;
    for (const auto& instance : products)
    {
        // Products already at or above the offered version are reported and skipped.
        if (offeredVersionInstalled (instance))
        {
            output.info (instance.product.name + " " + instance.installedVersion + " is already installed.");
            continue;
        }
        // With fetchFirst, a product whose offered version is not in the Vault is downloaded
        // first. Without it, the product still goes to the install list, and the model decides
        // what happens.
        if (fetchFirst && !offeredVersionVaulted (instance))
            toFetch.push_back (instance);
        toInstall.push_back (instance);
    }

    return fetchThenInstall (toFetch, toInstall);
}

int HubCommandLine::updateAll()
{
    startHub();
    std::vector<ProductInstance> toFetch, toInstall;
    for (const auto& instance : model.getInstances())
    {
        // Only products the model marks as having an update are touched.
        if (instance.state != ProductInstance::State::updateAvailable)
            continue;
        // Products for which hub::updateInstallsFromVault is false are downloaded first; all of
        // them are then installed.
        if (!hub::updateInstallsFromVault (instance))
            toFetch.push_back (instance);
        toInstall.push_back (instance);
    }

    if (toInstall.empty())
    {
        output.result (exitOk, "Everything is up to date.");
        return exitOk;
    }

    return fetchThenInstall (toFetch, toInstall);
}

int HubCommandLine::verify()
{
    startHub();
    bool finished = false, allOk = false;
    std::vector<juce::String> failed;
    // The callback runs when the check ends; ok and the ids whose installers failed are kept for
    // use after the wait.
    model.verifyVault (
        [&] (bool ok, const std::vector<juce::String>& ids)
        {
            finished = true;
            allOk = ok;
            failed = ids;
        });
    pumpUntil ([&finished] { return finished; });

    juce::Array<juce::var> failedIds;
    juce::StringArray names;
    for (const auto& id : failed)
    {
        failedIds.add (id);
        names.add (model.nameOf (id));
    }
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("failed", failedIds);

    // Named mismatches are reported before a general failure, even when ok is also false.
    if (!failed.empty())
    {
        output.result (exitFailed, "Installers that do not match their records: " + names.joinIntoString (", "),
                       fields);
        return exitFailed;
    }
    if (!allOk)
    {
        output.result (exitFailed, "The Vault could not be checked.", fields);
        return exitFailed;
    }
    output.result (exitOk, "All installers in the Vault match their records.", fields);
    return exitOk;
}

int HubCommandLine::vault (const juce::String& verb, const juce::File& folder)
{
    if (verb == "move")
        return vaultMove (folder);
    // Any verb other than "move" and "import" runs an export.
    return exchange (verb == "import", folder);
}

int HubCommandLine::exchange (bool importing, const juce::File& folder)
{
    startHub();
    std::optional<HubModel::VaultExchangeReport> report;
    // The report is copied into the optional, and its having a value ends the wait.
    const auto done = [&report] (const HubModel::VaultExchangeReport& r) { report = r; };
    if (importing)
        model.importVaultFolder (folder, done);
    else
        model.exportVault (folder, done);
    pumpUntil ([&report] { return report.has_value(); });

    juce::Array<juce::var> products, refused;
    for (const auto& id : report->products)
        products.add (id);
    for (const auto& [id, reason] : report->refused)
    {
        juce::DynamicObject::Ptr item = new juce::DynamicObject();
        item->setProperty ("product", id);
        item->setProperty ("message", reason);
        refused.add (juce::var (item.get()));
    }
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("folder", folder.getFullPathName());
    fields->setProperty ("products", products);
    fields->setProperty ("refused", refused);
    // The exit code follows only report->ok; refused products are listed in the fields either way.
    const auto code = report->ok ? exitOk : exitFailed;
    output.result (code, report->message, fields);
    return code;
}

int HubCommandLine::vaultMove (const juce::File& destination)
{
    startHub();
    moveEnded = false;
    // Both are reset, so a refusal is judged only by what this startVaultMove reports.
    lastVaultState = {};
    model.startVaultMove (destination);
    // Neither running nor ended means the move was refused at once; the last status the model gave
    // becomes the message.
    if (!model.isVaultMoveRunning() && !moveEnded)
    {
        output.result (exitFailed, lastVaultState);
        return exitFailed;
    }

    pumpUntil ([this] { return moveEnded; });
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    fields->setProperty ("vault", model.getVaultDirectory().getFullPathName());
    // The vault field gives the Vault's directory after the attempt, whether or not it moved.
    output.result (moved ? exitOk : exitFailed, moveText, fields);
    return moved ? exitOk : exitFailed;
}

// HubModel: the Vault carried on a folder to a machine without network, and back.

#include "hub/HubModel.h"

#include "platform/BackgroundWork.h"
#include "vault/VaultExchange.h"

namespace
{
// Joins each refused product as "name: reason", with single spaces between entries. For example,
// refusals ("a", "gone") and ("b", "bad"), with nameOf giving "A" and "B", yield "A: gone B: bad".
// An empty list yields an empty string.
juce::String refusedText (const std::vector<std::pair<juce::String, juce::String>>& refused,
                          const std::function<juce::String (const juce::String&)>& nameOf)
{
    juce::StringArray parts;
    for (const auto& [id, reason] : refused)
        parts.add (nameOf (id) + ": " + reason);
    return parts.joinIntoString (" ");
}
} // namespace

// Writes the signed catalogue into the folder on the calling thread, then copies the vaulted
// installers there in a background job. done gets the report on the message thread. When the
// folder or catalogue step fails, or the job cannot start, done is called before this returns.
void HubModel::exportVault (const juce::File& folder, VaultExchangeDone done)
{
    VaultExchangeReport report;
    juce::String error;
    // A folder that already exists passes createDirectory, so isDirectory is tested as well; only
    // an actual directory goes on to the catalogue export.
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        error = "The folder " + folder.getFullPathName() + " could not be created.";
    else if (!manifestService->exportSignedCatalogue (folder, error))
        juce::Logger::writeToLog ("[HUB][VAULT] export refused: " + error);

    if (error.isNotEmpty())
    {
        report.message = error;
        done (report);
        return;
    }

    // Only instances with a vaulted version are exported. Their products are copied into a local
    // list, so the job never reads the model's instances.
    std::vector<Product> vaulted;
    for (const auto& instance : instances)
        if (instance.vaultedVersion.isNotEmpty())
            vaulted.push_back (instance.product);

    juce::WeakReference<HubModel> weakThis (this);
    const bool launched = backgroundWork::launch (
        "Vault export",
        [weakThis, folder, vaulted, done, place = vault]
        {
            // The report is shared, so the lambda posted to the message thread carries it without
            // copying its lists.
            auto result = std::make_shared<VaultExchangeReport>();
            for (const auto& product : vaulted)
            {
                const auto [ok, reason] = vaultExchange::exportInstaller (place, product, folder);
                if (ok)
                    result->products.add (product.id);
                else
                    result->refused.push_back ({product.id, reason});
            }
            // The README is written even when every installer was refused, and its success alone
            // becomes result->ok.
            const bool readme = folder.getChildFile ("README.txt").replaceWithText (vaultExchange::readmeText());
            juce::MessageManager::callAsync (
                [weakThis, result, readme, folder, done]
                {
                    // If the model is gone by the time this runs, done is never called.
                    if (weakThis == nullptr)
                        return;
                    // Refused installers are named in the message but do not make the export fail.
                    result->ok = readme;
                    result->message =
                        "Exported the signed catalogue and " + juce::String (result->products.size()) +
                        " installer(s) to " + folder.getFullPathName() + "." +
                        (result->refused.empty() ? juce::String()
                                                 : " Left out: " + refusedText (result->refused, [&] (const auto& id)
                                                                                { return weakThis->nameOf (id); }));
                    // A failed README replaces the whole message, which drops the installer count
                    // and the list of left-out products.
                    if (!readme)
                        result->message = "The README could not be written to " + folder.getFullPathName() + ".";
                    juce::Logger::writeToLog ("[HUB][VAULT] export: " + result->message);
                    done (*result);
                });
        });

    // When the job cannot be launched, done receives a report that carries only this message.
    if (!launched)
    {
        report.message = "The export could not be started.";
        done (report);
    }
}

// Refuses to start while the Vault is unavailable or any download or install runs. Otherwise it
// accepts the folder's signed catalogue on this thread, then imports, in a background job, the
// installers that the new catalogue lists.
void HubModel::importVaultFolder (const juce::File& folder, VaultExchangeDone done)
{
    VaultExchangeReport report;
    if (refuseVaultWork())
    {
        report.message = "The Vault cannot take installers now.";
        done (report);
        return;
    }
    // This check runs before the catalogue is touched, so a refusal leaves the current catalogue
    // and library as they were.
    if (!downloads.isEmpty() || !activeInstalls.empty())
    {
        report.message = "Wait for the running downloads and installs to finish before importing.";
        done (report);
        return;
    }
    if (!folder.isDirectory())
    {
        report.message = "There is no folder at " + folder.getFullPathName() + ".";
        done (report);
        return;
    }

    // The catalogue first: only what it publishes, signed and not older than the last one accepted, is admitted.
    const auto taken = manifestService->importSignedCatalogue (folder);
    if (!taken.accepted)
    {
        juce::Logger::writeToLog ("[HUB][VAULT][WARN] import refused: " + taken.refusal);
        report.message = taken.refusal;
        done (report);
        return;
    }
    // After acceptance the model adopts the new products and origin, and records the folder as the
    // catalogue source. Listeners hear of the change before any installer is copied.
    catalogue = manifestService->getCurrentProducts();
    origin = manifestService->getCatalogueOrigin();
    // The false argument leaves any URL parameters out of the stored text.
    catalogueSource = juce::URL (folder).toString (false);
    refreshLibrary();
    tellListeners ([] (Listener& l) { l.catalogueChanged(); });

    // Only products of the just-accepted catalogue whose installer file is present in the folder
    // are offered; any other files there are ignored.
    std::vector<Product> offered;
    for (const auto& product : catalogue)
        if (vaultExchange::installerIn (folder, product).existsAsFile())
            offered.push_back (product);

    juce::WeakReference<HubModel> weakThis (this);
    const bool launched = backgroundWork::launch (
        "Vault import",
        [weakThis, folder, offered, done, place = vault]
        {
            auto result = std::make_shared<VaultExchangeReport>();
            for (const auto& product : offered)
            {
                const auto [ok, reason] = vaultExchange::importInstaller (place, product, folder);
                if (ok)
                    result->products.add (product.id);
                else
                    result->refused.push_back ({product.id, reason});
            }
            juce::MessageManager::callAsync (
                [weakThis, result, folder, done]
                {
                    if (weakThis == nullptr)
                        return;
                    // The library is refreshed first, so whoever receives done sees the imported
                    // installers.
                    weakThis->refreshLibrary();
                    // Unlike export, a single refused installer makes the import not ok, although
                    // the new catalogue stays accepted.
                    result->ok = result->refused.empty();
                    result->message =
                        "Imported the signed catalogue and " + juce::String (result->products.size()) +
                        " installer(s) from " + folder.getFullPathName() + "." +
                        (result->refused.empty() ? juce::String()
                                                 : " Refused: " + refusedText (result->refused, [&] (const auto& id)
                                                                               { return weakThis->nameOf (id); }));
                    juce::Logger::writeToLog ("[HUB][VAULT] import: " + result->message);
                    done (*result);
                });
        });

    // When launch fails, the catalogue has already been switched; only the installers are missing.
    if (!launched)
    {
        report.message = "The import could not be started.";
        done (report);
    }
}

// Does nothing without a folder dialog. The dialog opens at the user's home directory, and the
// import's report is shown as an information dialog when ok or as a warning when not.
void HubModel::chooseVaultImportFolder()
{
    if (dialogs.chooseFolder == nullptr)
        return;

    juce::WeakReference<HubModel> weakThis (this);
    dialogs.chooseFolder (
        "Choose a folder exported from a Vault", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
        [weakThis] (const juce::File& folder)
        {
            // The dialog may answer after the model has been destroyed, and so may the import's
            // completion below.
            if (weakThis == nullptr)
                return;
            weakThis->importVaultFolder (folder,
                                         [weakThis] (const VaultExchangeReport& report)
                                         {
                                             if (weakThis == nullptr)
                                                 return;
                                             if (report.ok)
                                                 weakThis->showInformation ("Vault Import", report.message);
                                             else
                                                 weakThis->showWarning ("Vault Not Imported", report.message);
                                         });
        });
}

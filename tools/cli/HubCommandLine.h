#pragma once

#include "CliOutput.h"
#include "hub/HubModel.h"

#include <functional>
#include <map>

/** The command line's verbs, run on the hub model with no window: each starts the model, waits for its catalogue
    refresh where the verb needs the catalogue, sends the commands the window's buttons send, and pumps the message
    loop until the model reports the outcome. Each returns the process's exit code (0 done, 1 failed). */
class HubCommandLine : private HubModel::Listener
{
public:
    static constexpr int exitOk = 0;
    static constexpr int exitFailed = 1;
    static constexpr int exitUsage = 2;
    static constexpr int exitLocked = 3;
    /** Ctrl-C paused the downloads (the shell's code for an interrupted command); running it again resumes them. */
    static constexpr int exitPaused = 130;

    HubCommandLine (HubModel& model, CliOutput& output);
    ~HubCommandLine() override;

    int list();
    int refresh();
    int download (const juce::StringArray& productIds);
    /** Installs from the Vault; with fetchFirst, a product whose offered version is not in the Vault is downloaded
        first. */
    int install (const juce::StringArray& productIds, bool fetchFirst);
    /** Downloads and installs every product with an update. */
    int updateAll();
    int verify();
    /** Checks the installed files of the products (every installed product when none is named); 1 when anything is
        damaged or missing, or could not be checked. */
    int verifyInstalled (const juce::StringArray& productIds);
    int repair (const juce::String& productId) { return changeInstalled (productId, false); }
    int uninstall (const juce::String& productId) { return changeInstalled (productId, true); }
    int vaultMove (const juce::File& destination);
    /** "move", "export" or "import" with the folder. */
    int vault (const juce::String& verb, const juce::File& folder);

private:
    void startHub();
    void pumpUntil (const std::function<bool()>& done);
    /** The instances for the ids, or a failure result (an unknown id) with an empty list. */
    std::vector<ProductInstance> findProducts (const juce::StringArray& productIds, juce::String& unknown) const;
    /** Starts the downloads and waits for them; names the first failure in `failure`. */
    void runDownloads (const std::vector<ProductInstance>& products, juce::String& failure);
    void runInstalls (const std::vector<ProductInstance>& products, juce::String& failure);
    /** Downloads, then (when every download succeeded) installs; the result names the first failure. */
    int fetchThenInstall (const std::vector<ProductInstance>& toFetch, const std::vector<ProductInstance>& toInstall);
    /** Writes the result: done when `failure` is empty, failed with it as the message otherwise. */
    int finish (const juce::String& failure);
    /** Runs an export or an import and writes its result. */
    int exchange (bool importing, const juce::File& folder);
    juce::var describe (const ProductInstance& instance) const;
    /** Repairs or removes an installed product and writes the result. */
    int changeInstalled (const juce::String& productId, bool removing);

    void connectionChanged (bool online) override;
    void downloadProgressChanged (const juce::String& name, double fraction,
                                  const ProductInstance::DownloadFigures& figures) override;
    void downloadFinished (const juce::String& productId, bool ok, const juce::String& message) override;
    void installFinished (const juce::String& productId, bool ok, const juce::String& message) override;
    void vaultMoveProgressChanged (juce::int64 bytesDone, juce::int64 bytesTotal) override;
    void vaultStateChanged (const juce::String& status) override;
    void vaultMoveEnded (bool moved, const juce::String& text) override;

    HubModel& model;
    CliOutput& output;

    int refreshes = 0;
    juce::String lastWarning;
    juce::String lastVaultState;
    std::map<juce::String, std::pair<bool, juce::String>> downloadResults, installResults;
    bool moveEnded = false, moved = false;
    bool paused = false; // Ctrl-C paused the downloads
    juce::String moveText;

    JUCE_DECLARE_NON_COPYABLE (HubCommandLine)
};

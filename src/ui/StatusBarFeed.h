#pragma once

#include "hub/HubModel.h"

#include "ui/StatusBar.h"

/** Puts what the hub model reports into the status bar: the status line, the progress of a download or of the Vault's
    move with its figures, the Vault's place and the free space on its volume. A click on the Vault's path opens the
    Vault. */
class StatusBarFeed : private HubModel::Listener
{
public:
    /** The model and the bar must outlive the feed. */
    StatusBarFeed (HubModel& model, StatusBar& bar);
    ~StatusBarFeed() override;

    /** The Vault path and its volume's free space into the bar. */
    void refreshVaultInfo();

private:
    void libraryChanged() override { refreshVaultInfo(); }
    void vaultStateChanged (const juce::String&) override { refreshVaultInfo(); }
    void statusMessageChanged (const juce::String& text) override;
    void downloadProgressChanged (const juce::String& name, double fraction,
                                  const ProductInstance::DownloadFigures& figures) override;
    void progressCleared() override { bar.clearDownloadProgress(); }
    void vaultMoveProgressChanged (juce::int64 bytesDone, juce::int64 bytesTotal) override;

    HubModel& model;
    StatusBar& bar;

    JUCE_DECLARE_NON_COPYABLE (StatusBarFeed)
};

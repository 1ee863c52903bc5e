#pragma once

#include "catalogue/ProductInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip along the bottom of the window: the Vault path (a link), the free space on its volume, and either
    the running download's progress or a status message. The owner pushes every value in. */
class StatusBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Free space below this is shown as a warning. */
    static constexpr juce::int64 lowDiskThreshold = (juce::int64)5 * 1024 * 1024 * 1024;

    StatusBar();

    void setVaultPath (const juce::String& path);
    void setFreeDisk (juce::int64 bytes);

    /** Shows a download's progress (clamped to 0..1) instead of the status message. */
    void setDownloadProgress (double fraction, const juce::String& label);
    void clearDownloadProgress();

    /** Shows another task's progress in the same place, with its own line of text (a Vault move's bytes). */
    void setTaskProgress (double fraction, const juce::String& text);

    /** What the running download has done: bytes, speed and time left, shown beside its bar. Formatted here, once
        per report, never while painting. Cleared with the progress. */
    void setDownloadFigures (const ProductInstance::DownloadFigures& figures);

    /** The two lines of the download detail, as last set (empty when there is nothing to say). */
    const juce::String& getDownloadBytesLine() const noexcept { return downloadBytesLine; }
    const juce::String& getDownloadRateLine() const noexcept { return downloadRateLine; }

    /** Where a download is drawn on a bar of that width (40 high): the bar's track, the percentage above it, the
        product's line below it, and the detail's two lines to its left, clear of the centred free-space text. */
    struct DownloadLayout
    {
        juce::Rectangle<int> track, percent, label, bytesLine, rateLine;
    };
    static DownloadLayout downloadLayoutFor (int width, bool withDetail);

    /** A message on the bar's right; `detail`, when given, is its tooltip until the message goes. */
    void setStatusMessage (const juce::String& text, const juce::String& detail = {});
    void clearStatusMessage();

    double getDownloadProgress() const noexcept { return downloadProgress; }

    /** Where the Vault path was last drawn: the link's hover and click target. */
    juce::Rectangle<int> getVaultPathArea() const noexcept { return vaultPathArea; }
    bool isVaultPathHovered() const noexcept { return vaultPathHovered; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onVaultPathClicked;

private:
    void setVaultPathHovered (bool hovered);

    juce::String vaultPath;
    juce::int64 freeDiskBytes = 0;
    double downloadProgress = -1.0;
    juce::String downloadLabel;
    juce::String taskText; // replaces "Downloading <label>…" while another task's progress is shown

    juce::String downloadBytesLine, downloadRateLine;
    juce::String statusMessage;
    juce::Rectangle<int> vaultPathArea;
    bool vaultPathHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};

#pragma once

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

    void setStatusMessage (const juce::String& text);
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
    juce::String statusMessage;
    juce::Rectangle<int> vaultPathArea;
    bool vaultPathHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};

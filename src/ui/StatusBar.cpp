/*
 * Draws the bottom bar from values the owner sets. Each setter stores its value and repaints, and
 * paint puts the Vault label and path at the left, the free space in the centre, and at the right
 * either the progress or the status message. A negative downloadProgress means no progress is
 * shown: both progress setters clamp into 0..1, and clearDownloadProgress sets it back to -1.
 * paint records where the path was drawn in vaultPathArea, and the mouse handlers test that area
 * for hover and click, so the link responds only after a first paint.
 */
#include "ui/StatusBar.h"

#include "ui/HubDisplayRules.h"
#include "ui/HubLookAndFeel.h"

#include <cmath>

namespace
{
constexpr int shownPathCharacters = 50;
constexpr int detailClearOfCentre = 64; // half the free-space text's width, and a gap
constexpr int detailGap = 12;

// Widths are rounded up to whole pixels, so a box sized from them is never narrower than its text.
int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}
} // namespace

StatusBar::StatusBar() = default;

void StatusBar::setVaultPath (const juce::String& path)
{
    vaultPath = path;
    // The tooltip holds the full path while the bar draws a shortened one. A status message's
    // detail replaces it until the message is cleared.
    setTooltip ("Vault: " + path);
    repaint();
}

void StatusBar::setFreeDisk (juce::int64 bytes)
{
    freeDiskBytes = bytes;
    repaint();
}

void StatusBar::setDownloadProgress (double fraction, const juce::String& label)
{
    downloadProgress = juce::jlimit (0.0, 1.0, fraction);
    downloadLabel = label;
    // Download progress discards any task text, so the line reads "Downloading" followed by the
    // label.
    taskText.clear();
    repaint();
}

void StatusBar::setTaskProgress (double fraction, const juce::String& text)
{
    // Task progress leaves downloadLabel and both detail lines as they are; taskText takes the
    // label's place when painting.
    downloadProgress = juce::jlimit (0.0, 1.0, fraction);
    taskText = text;
    repaint();
}

void StatusBar::clearDownloadProgress()
{
    downloadProgress = -1.0;
    downloadLabel.clear();
    taskText.clear();
    downloadBytesLine.clear();
    downloadRateLine.clear();
    repaint();
}

void StatusBar::setDownloadFigures (const ProductInstance::DownloadFigures& figures)
{
    const auto text = hub::getDownloadDetailText (figures);
    auto bytesLine = text.bytes;
    // The parts are prefixed leftwards, so the line reads update size, then the resumed note, then
    // the bytes, joined by the separator.
    if (text.resumed.isNotEmpty())
        bytesLine = text.resumed + hub::detailSeparator + bytesLine;
    if (figures.updateSize.isNotEmpty())
        bytesLine = figures.updateSize + hub::detailSeparator + bytesLine;

    // Unchanged text skips the repaint.
    if (bytesLine == downloadBytesLine && text.rate == downloadRateLine)
        return;

    downloadBytesLine = bytesLine;
    downloadRateLine = text.rate;
    repaint();
}

StatusBar::DownloadLayout StatusBar::downloadLayoutFor (int width, bool withDetail)
{
    DownloadLayout l;
    // The bar column is 150 wide with a 12 px right margin; on an 800-wide bar x0 is 638.
    const auto x0 = width - 162;
    l.track = {x0, 15, 150, 4};
    l.percent = {x0, 2, 150, 12};
    // With the detail beside it, the product's line keeps to the bar's column so that the two never meet.
    l.label = withDetail ? juce::Rectangle<int> (x0, 22, 150, 14) : juce::Rectangle<int> (width - 282, 22, 270, 14);

    // The detail starts 64 px right of centre and ends 12 px before the bar column. At width 800
    // it runs from 464 for 162 px, and on a narrow bar its width is 0.
    const auto left = width / 2 + detailClearOfCentre;
    const auto detailWidth = juce::jmax (0, x0 - detailGap - left);
    l.bytesLine = {left, 4, detailWidth, 14};
    l.rateLine = {left, 22, detailWidth, 14};
    return l;
}

void StatusBar::setStatusMessage (const juce::String& text, const juce::String& detail)
{
    statusMessage = text;
    setTooltip (detail.isNotEmpty() ? detail : "Vault: " + vaultPath);
    repaint();
}

void StatusBar::clearStatusMessage()
{
    statusMessage.clear();
    setTooltip ("Vault: " + vaultPath);
    repaint();
}

void StatusBar::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const juce::Font font (11.0f);

    g.fillAll (HubLookAndFeel::bgSunken);
    g.setColour (HubLookAndFeel::border);
    g.fillRect (0, 0, w, 1);

    g.setFont (font);
    // The left half of the inner width holds the label and the path, keeping them clear of the
    // centred free-space text.
    const auto half = juce::jmax (0, w - 24) / 2;
    const auto label = juce::String ("Vault: ");
    const auto labelWidth = juce::jmin (half, textWidth (font, label));
    g.setColour (HubLookAndFeel::textDim);
    g.drawText (label, 12, 0, labelWidth, h, juce::Justification::centredLeft, false);

    const auto shortPath = hub::truncatePathForDisplay (vaultPath, shownPathCharacters);
    // The path box is as wide as its text, clipped to what the half leaves after the label; this
    // is also the link's hit area.
    vaultPathArea = {12 + labelWidth, 0, juce::jmax (0, juce::jmin (textWidth (font, shortPath), half - labelWidth)),
                     h};
    g.setColour (HubLookAndFeel::accentCyan);
    g.drawText (shortPath, vaultPathArea, juce::Justification::centredLeft, true);
    if (vaultPathHovered)
        g.fillRect (vaultPathArea.getX(), h / 2 + 8, vaultPathArea.getWidth(), 1);

    // A value of 0 is never shown as low.
    const auto lowDisk = freeDiskBytes > 0 && freeDiskBytes < lowDiskThreshold;
    g.setColour (lowDisk ? HubLookAndFeel::warning : HubLookAndFeel::textDim);
    g.drawText ("Free: " + hub::formatBytes (freeDiskBytes), 12, 0, juce::jmax (0, w - 24), h,
                juce::Justification::centred, true);

    if (downloadProgress >= 0.0)
    {
        const bool withDetail = downloadBytesLine.isNotEmpty() || downloadRateLine.isNotEmpty();
        const auto l = downloadLayoutFor (w, withDetail);
        g.setColour (HubLookAndFeel::bgRaised);
        g.fillRoundedRectangle (l.track.toFloat(), 2.0f);
        g.setColour (HubLookAndFeel::accentOrange);
        // The fill starts at zero width at the track's left and grows to progress times the track
        // width, at most 150 px.
        g.fillRoundedRectangle (l.track.withWidth (0).toFloat().withWidth (
                                    juce::jmax (0.0f, (float)downloadProgress * (float)l.track.getWidth())),
                                2.0f);

        g.setFont (juce::Font (10.0f));
        g.setColour (HubLookAndFeel::textPrimary);
        g.drawText (juce::String (juce::roundToInt (downloadProgress * 100.0)) + "%", l.percent,
                    juce::Justification::centred, false);
        g.drawText (downloadBytesLine, l.bytesLine, juce::Justification::centredRight, true);
        g.setColour (HubLookAndFeel::textDim);
        const auto line = taskText.isNotEmpty()
                              ? taskText
                              : "Downloading " + downloadLabel + juce::String::charToString ((juce::juce_wchar)0x2026);
        g.drawText (line, l.label, juce::Justification::centredRight, true);
        g.drawText (downloadRateLine, l.rateLine, juce::Justification::centredRight, true);
    }
    else if (statusMessage.isNotEmpty())
    {
        g.setColour (HubLookAndFeel::textDim);
        // The status message shows only while no progress is running.
        g.drawText (statusMessage, 12, 0, juce::jmax (0, w - 24), h, juce::Justification::centredRight, true);
    }
}

void StatusBar::setVaultPathHovered (bool hovered)
{
    if (vaultPathHovered == hovered)
        return;

    vaultPathHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void StatusBar::mouseMove (const juce::MouseEvent& e)
{
    setVaultPathHovered (vaultPathArea.contains (e.getPosition()));
}

void StatusBar::mouseExit (const juce::MouseEvent&)
{
    setVaultPathHovered (false);
}

void StatusBar::mouseUp (const juce::MouseEvent& e)
{
    // A click counts only if the button is released inside the last drawn path area.
    if (vaultPathArea.contains (e.getPosition()) && onVaultPathClicked)
        onVaultPathClicked();
}

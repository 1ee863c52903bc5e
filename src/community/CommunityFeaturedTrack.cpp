/*
 * Draws a non-playing mock of a featured-track player: placeholder album art, title text, a fixed
 * waveform, and a disabled play button beside a submit button that runs the callback given to the
 * constructor. getLayout computes every position from the bounds alone, and both resized and paint
 * call it, so the child buttons and the painted text stay aligned. The arrangement switches
 * between wide and narrow at wideSectionWidth.
 */
#include "community/CommunityFeaturedTrack.h"

#include "ui/HubLookAndFeel.h"

using namespace communitySections;
using juce::Rectangle;

CommunityExperience::FeaturedTrack::FeaturedTrack (std::function<void()> submit)
{
    setTitle ("Community player preview");
    setDescription ("A non-playing demonstration of how an approved creator track could be featured.");

    // Decorative: there is no audio behind it, so it can neither be pressed nor focused.
    playButton.setButtonText (juce::String::charToString ((juce::juce_wchar)0x25B6));
    playButton.setEnabled (false);
    playButton.setMouseClickGrabsKeyboardFocus (false);
    playButton.setTitle ("Demo player unavailable");
    playButton.setDescription ("Decorative preview control. No audio is loaded and playback is disabled.");
    playButton.setTooltip ("Demo player - no audio loaded");
    addAndMakeVisible (playButton);

    // The submit callback is moved into the action button, which becomes the section's only
    // working control.
    configureActionButton (submitButton, "Submit a Track", "Submit a track for review",
                           "Open an email draft to submit a track you own or control.", ButtonStyle::primary,
                           std::move (submit));
    addAndMakeVisible (submitButton);
}

CommunityExperience::FeaturedTrack::Layout CommunityExperience::FeaturedTrack::getLayout (Rectangle<int> bounds)
{
    const int w = bounds.getWidth(), h = bounds.getHeight();
    Layout layout;
    layout.wide = w >= wideSectionWidth;

    // Wide: the album art on the left, the text column and the buttons beside it. Narrow: the art centred on top,
    // the column below it.
    const int buttonsLeft = layout.wide ? 244 : 20;
    // A 40-high button row whose top is 62 (wide) or 55 (narrow) pixels above the bottom. Example:
    // a narrow 400×455 section puts the row at y 400, the play button at x 20..62 and the submit
    // button at 76..226.
    auto buttonRow = Rectangle<int> (buttonsLeft, h - (layout.wide ? 62 : 55), w - buttonsLeft, 40);
    layout.playButton = buttonRow.removeFromLeft (42);
    buttonRow.removeFromLeft (14);
    // withWidth fixes the submit button at 150 pixels whatever width the row has left.
    layout.submitButton = buttonRow.withWidth (150);

    // Narrow art is centred with integer division before the conversion to float; for example,
    // width 400 gives x 114.
    layout.albumArt = layout.wide ? Rectangle<float> (21.0f, 22.0f, 196.0f, 196.0f)
                                  : Rectangle<float> ((float)((w - 172) / 2), 19.0f, 172.0f, 172.0f);
    // The wide column starts at 244, in line with the buttons, and leaves 22 pixels free on the
    // right (244 + 22 = 266).
    layout.textColumn =
        layout.wide ? Rectangle<int> (244, 24, w - 266, h - 44) : Rectangle<int> (20, 205, w - 40, h - 220);
    layout.waveformHeight = layout.wide ? 58 : 48;
    return layout;
}

void CommunityExperience::FeaturedTrack::resized()
{
    const auto layout = getLayout (getLocalBounds());
    playButton.setBounds (layout.playButton);
    submitButton.setBounds (layout.submitButton);
}

void CommunityExperience::FeaturedTrack::paint (juce::Graphics& g)
{
    // The same layout as resized, so the painted column sits beside the real buttons.
    const auto layout = getLayout (getLocalBounds());
    paintSectionFrame (g, getLocalBounds(), 13.0f);
    paintAlbumArt (g, layout.albumArt);

    // Rows are drawn top-down from this copy of the text column; the waveform takes its own height
    // from the column between the text rows.
    auto column = layout.textColumn;
    drawRow (g, column, 18, "FEATURED TRACK  /  MOCKUP", boldFont (10.0f), labelOrange());
    drawRow (g, column, 32, "Your Track Could Be Here", boldFont (21.0f), HubLookAndFeel::textPrimary);
    drawRow (g, column, 21, "MADE WITH ORVEN  /  COMMUNITY PLAYER PREVIEW", boldFont (10.5f),
             HubLookAndFeel::textPrimary.withAlpha (0.74f));
    paintWaveform (g, column.removeFromTop (layout.waveformHeight));
    drawRow (g, column, 18, "DEMO PLAYER  /  NO AUDIO LOADED  /  0:00", boldFont (10.0f),
             HubLookAndFeel::textPrimary.withAlpha (0.76f));
    drawFittedRow (g, column, 35,
                   "Approved community submissions can become a genuine rotating showcase. The original master "
                   "stays yours.",
                   plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.72f), juce::Justification::topLeft, 2,
                   0.86f);
}

void CommunityExperience::FeaturedTrack::paintWaveform (juce::Graphics& g, Rectangle<int> row)
{
    // Fixed bar heights, given as fractions of the box's usable half-height.
    static constexpr float levels[] = {0.14f, 0.34f, 0.52f, 0.29f, 0.68f, 0.43f, 0.80f, 0.57f, 0.31f,
                                       0.71f, 0.92f, 0.46f, 0.64f, 0.38f, 0.83f, 0.54f, 0.24f, 0.61f,
                                       0.86f, 0.48f, 0.73f, 0.35f, 0.58f, 0.79f, 0.41f, 0.67f, 0.28f,
                                       0.49f, 0.76f, 0.55f, 0.89f, 0.44f, 0.63f, 0.20f};
    constexpr int lineCount = (int)std::size (levels);
    // Bars 0 through 20 are drawn in cyan and the rest in orange.
    constexpr int lastCyanLine = 20; // the played part of the mock track

    // The box is inset 7 pixels at the top and bottom; jmax keeps its height at zero or more for
    // short rows.
    const Rectangle<float> box ((float)row.getX(), (float)row.getY() + 7.0f, (float)row.getWidth(),
                                (float)juce::jmax (0, row.getHeight() - 14));
    g.setColour (HubLookAndFeel::bgSunken);
    g.fillRoundedRectangle (box, 6.0f);

    for (int i = 0; i < lineCount; ++i)
    {
        // Each bar sits at the centre of an equal slot; for example, a 300-wide box has 34 slots
        // of about 8.8 pixels, with bar 0 at x + 4.4.
        const auto x = box.getX() + ((float)i + 0.5f) * box.getWidth() / (float)lineCount;
        // At level 1 this leaves 5 pixels free above and below the bar inside the box.
        const auto half = levels[i] * (box.getHeight() - 10.0f) / 2.0f;
        g.setColour (i <= lastCyanLine ? HubLookAndFeel::accentCyan.withAlpha (0.78f)
                                       : HubLookAndFeel::accentOrange.withAlpha (0.58f));
        g.drawLine (x, box.getCentreY() - half, x, box.getCentreY() + half, 2.0f);
    }
}

// A rounded dark square, then a gradient disc covered in the middle by a darker disc so that a
// ring shows, a cyan outline at an inset between the two, and two lines of text.
void CommunityExperience::FeaturedTrack::paintAlbumArt (juce::Graphics& g, Rectangle<float> square)
{
    g.setColour (HubLookAndFeel::bgDark);
    g.fillRoundedRectangle (square, 10.0f);

    // The true argument makes the gradient radial, centred on the square's bottom-left corner.
    g.setGradientFill (juce::ColourGradient (HubLookAndFeel::accentCyan.withAlpha (0.55f), square.getBottomLeft(),
                                             HubLookAndFeel::accentOrange.withAlpha (0.34f), square.getTopRight(),
                                             true));
    g.fillEllipse (square.reduced (22.0f));
    g.setColour (HubLookAndFeel::bgDark.withAlpha (0.88f));
    g.fillEllipse (square.reduced (48.0f));
    g.setColour (HubLookAndFeel::accentCyan.withAlpha (0.78f));
    g.drawEllipse (square.reduced (31.0f), 2.0f);

    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (boldFont (22.0f));
    g.drawText ("ORVEN", square.reduced (12.0f), juce::Justification::centred, true);
    g.setColour (labelOrange());
    g.setFont (boldFont (9.0f));
    // The lower caption is centred in the bottom third of the square, after its top 66% is trimmed
    // away.
    g.drawText ("COMMUNITY PREVIEW", square.withTrimmedTop (square.getHeight() * 0.66f), juce::Justification::centred,
                true);
}

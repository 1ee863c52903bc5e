/*
 * A panel with a painted heading and three action buttons for the profile wizard, the local drafts
 * and music submission. getLayout is shared by resized() and paint(), so the buttons and the text
 * column come from the same bounds. Wide panels put the buttons in one row, and narrow ones stack
 * them at full width.
 */
#include "community/CommunityParticipation.h"

#include "ui/HubLookAndFeel.h"

using namespace communitySections;
using juce::Rectangle;

CommunityExperience::Participation::Participation (std::function<void()> openWizard, std::function<void()> reviewDrafts,
                                                   std::function<void()> submitMusic)
{
    setTitle ("Build your place in ORVEN");
    setDescription ("Private creator profile and local preview-draft actions, plus an email submission option.");

    addActionButtons (
        *this,
        {{profileButton, "Create / Edit Profile", "Create or edit your profile",
          "Open the private local creator-profile editor.", ButtonStyle::primary, std::move (openWizard)},
         {draftsButton, "Review Local Drafts", "Review local preview drafts",
          "Review private preview-draft references stored on this computer.", ButtonStyle::secondary,
          std::move (reviewDrafts)},
         {submitButton, "Submit Music", "Submit owned music", "Open an email draft to submit music you own or control.",
          ButtonStyle::secondary, std::move (submitMusic)}});
}

CommunityExperience::Participation::Layout CommunityExperience::Participation::getLayout (Rectangle<int> bounds)
{
    const int w = bounds.getWidth(), h = bounds.getHeight();
    Layout layout;
    constexpr int gap = 12;

    if (w >= wideSectionWidth)
    {
        // The row starts 22 in and 56 above the bottom, so the 38-tall buttons leave 18 below
        // them. The widths 178 + 12 + 178 + 12 + 142 end the row at x 544.
        auto row = Rectangle<int> (22, h - 56, w - 22, 38);
        layout.profileButton = row.removeFromLeft (178);
        row.removeFromLeft (gap);
        layout.draftsButton = row.removeFromLeft (178);
        row.removeFromLeft (gap);
        layout.submitButton = row.removeFromLeft (142);
    }
    else
    {
        // Stacked full width, 8 apart, ending 16 above the bottom edge.
        auto stack = Rectangle<int> (20, h - 140, w - 40, 124);
        // 124 = three 36-tall buttons plus two 8 gaps. Starting at h - 140, the stack ends at h -
        // 16.
        layout.profileButton = stack.removeFromTop (36);
        stack.removeFromTop (8);
        layout.draftsButton = stack.removeFromTop (36);
        stack.removeFromTop (8);
        layout.submitButton = stack.removeFromTop (36);
    }

    const auto r = frameArea (bounds).toNearestInt();
    // The text column runs from the top of the frame, while the buttons are placed from the
    // bottom. The two meet only when the panel is too short for both.
    layout.textColumn = r.withTrimmedLeft (22).withTrimmedRight (22).withTrimmedTop (17).withTrimmedBottom (17);
    return layout;
}

void CommunityExperience::Participation::resized()
{
    const auto layout = getLayout (getLocalBounds());
    profileButton.setBounds (layout.profileButton);
    draftsButton.setBounds (layout.draftsButton);
    submitButton.setBounds (layout.submitButton);
}

void CommunityExperience::Participation::paint (juce::Graphics& g)
{
    paintSectionFrame (g, getLocalBounds(), 12.0f);
    // The three rows use 18 + 31 + 34 = 83 pixels from the top of the column.
    auto column = getLayout (getLocalBounds()).textColumn;
    drawRow (g, column, 18, "YOUR COMMUNITY HOME", boldFont (10.0f), HubLookAndFeel::accentCyan);
    drawRow (g, column, 31, "Build your place in ORVEN", boldFont (21.0f), HubLookAndFeel::textPrimary);
    drawFittedRow (
        g, column, 34, "Profiles and preview drafts stay private on this computer. Nothing is uploaded or public.",
        plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.78f), juce::Justification::topLeft, 2, 0.86f);
}

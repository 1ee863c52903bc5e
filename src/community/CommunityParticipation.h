#pragma once

#include "community/CommunityExperience.h"
#include "community/CommunitySectionKit.h"

/** The participation panel: the private profile, the local preview drafts and a music submission. */
class CommunityExperience::Participation : public juce::Component
{
public:
    Participation (std::function<void()> openWizard, std::function<void()> reviewDrafts,
                   std::function<void()> submitMusic);

    /** Where everything goes in a panel of this size: the buttons in one row when wide, stacked when narrow. */
    struct Layout
    {
        juce::Rectangle<int> profileButton, draftsButton, submitButton, textColumn;
    };
    static Layout getLayout (juce::Rectangle<int> bounds);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    communitySections::ActionButton profileButton, draftsButton, submitButton;
};

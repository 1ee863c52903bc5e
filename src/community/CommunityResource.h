#pragma once

#include "community/CommunityExperience.h"
#include "community/CommunitySectionKit.h"

/** One resource card: a category, a title, a short description, a tag when there is room, and one action. */
class CommunityExperience::Resource : public juce::Component
{
public:
    Resource (const juce::String& cardCategory, const juce::String& cardTitle, const juce::String& cardDescription,
              const juce::String& cardTag, const juce::String& buttonText, const juce::String& buttonDescription,
              std::function<void()> onClick);

    /** Where everything goes in a card of this size; the tag area is empty when the text is too narrow for it. */
    struct Layout
    {
        juce::Rectangle<int> button, textColumn, tag;
    };
    static Layout getLayout (juce::Rectangle<int> bounds);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    juce::String category, title, description, tag;
    communitySections::ActionButton button;
};

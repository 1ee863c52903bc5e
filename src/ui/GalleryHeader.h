#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The one-line heading above the library's what's-included gallery. It only paints. */
class GalleryHeader : public juce::Component
{
public:
    GalleryHeader();

    static juce::String getText();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GalleryHeader)
};

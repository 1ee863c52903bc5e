#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvenTest
{
/** Sets the component to the given size, lays it out and paints it (children included) into a new ARGB image. */
juce::Image renderComponent (juce::Component& component, int width, int height);

/** Paints the component at its current size. */
juce::Image renderComponent (juce::Component& component);

/** Keeps a rendered image for people to look at: written as PNG to $ORVEN_UI_RENDERS_DIR (default
    "ui-renders" in the working folder) under the given name. Returns the file written. */
juce::File keepRender (const juce::Image& image, const juce::String& name);
} // namespace orvenTest

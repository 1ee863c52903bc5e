#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvenTest
{
/** Counts a component's repaint requests without a window. It takes the component's cached-image slot (which every
    repaint passes through, on screen or not) and swallows the requests; the component owns it from then on, so
    keep only the reference that attachTo returns. The component must be visible. Do not render it meanwhile. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo (juce::Component& component);

    int getCount() const noexcept { return count; }
    void reset() noexcept { count = 0; }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override {}

private:
    RepaintCounter() = default;
    int count = 0;
};

/** A mouse event at a position in the component's own coordinates, as if the main mouse had done it there. Hand
    it to the component's mouseMove, mouseUp and the like. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position);

/** How many pixels of the area satisfy the predicate. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate);

/** How many pixels differ between two images of the same size (every pixel when the sizes differ). */
int countDifferentPixels (const juce::Image& a, const juce::Image& b);

} // namespace orvenTest

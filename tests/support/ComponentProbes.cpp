/*
 * Probes for component tests: a repaint counter that sits in a component's cached-image slot, a
 * builder for synthetic mouse events, and pixel counters over images. The counter counts each
 * invalidation and answers false, which ends the repaint request there.
 */
#include "ComponentProbes.h"

namespace orvenTest
{
RepaintCounter& RepaintCounter::attachTo (juce::Component& component)
{
    auto* counter = new RepaintCounter();
    component.setCachedComponentImage (counter); // the component owns it from here
    counter->reset();                            // installing it asked for a repaint of its own
    return *counter;
}

bool RepaintCounter::invalidateAll()
{
    ++count;
    return false;
}

bool RepaintCounter::invalidate (const juce::Rectangle<int>&)
{
    ++count;
    return false;
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    const auto at = position.toFloat();
    // The press position and press time equal the event's own, the click count is 1 and no drag is
    // flagged, so the event reads as a single click that has not moved; event and originator are
    // both the component.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, at, now, 1, false);
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate)
{
    // Clipping first keeps getPixelAt inside the image; an area wholly outside it gives 0.
    area = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;
    return count;
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    // A size mismatch counts as the larger image's area, e.g. 10x10 against 20x10 gives 200.
    if (a.getBounds() != b.getBounds())
        return juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());

    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

} // namespace orvenTest

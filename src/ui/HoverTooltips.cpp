#include "ui/HoverTooltips.h"

HoverTooltips::HoverTooltips (juce::Component& ownerToWatch, int millisecondsBeforeTipAppears)
    : owner (ownerToWatch)
    , delayMs (millisecondsBeforeTipAppears)
{
    owner.addMouseListener (this, true);
    if (owner.isMouseOver (true))
        window = std::make_unique<juce::TooltipWindow> (&owner, delayMs);
}

HoverTooltips::~HoverTooltips()
{
    owner.removeMouseListener (this);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow> (&owner, delayMs);
}

void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    // Moving from one child to another leaves one and enters the next; JUCE already names the next one as under the
    // pointer when it reports the exit, so only a pointer that left the owner altogether lets the window go.
    if (!owner.isMouseOver (true))
        window.reset();
}

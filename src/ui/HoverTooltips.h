#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Tooltips for a component and everything inside it, with a window that exists only while the pointer is over it.
    JUCE's tooltip window runs a timer of its own and has the desktop poll the mouse ten times a second for as long as
    it lives; made on entry and let go on exit, a window the user is not pointing at wakes nobody. */
class HoverTooltips : private juce::MouseListener
{
public:
    HoverTooltips (juce::Component& owner, int millisecondsBeforeTipAppears);
    ~HoverTooltips() override;

    /** Whether the tooltip window exists right now (while the pointer is over the owner). */
    bool isActive() const noexcept { return window != nullptr; }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    juce::Component& owner;
    const int delayMs;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltips)
};

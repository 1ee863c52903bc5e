#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A popup menu entry drawn as the look-and-feel draws any entry, that carries a tooltip: JUCE 7 menus have no
    tooltips of their own, and a disabled entry should say why it cannot be chosen. The menu lives in a window of its
    own, which the hub window's tooltip window does not serve, so the entry brings a desktop tooltip window along for
    as long as the menu shows. */
class ReasonedMenuItem : public juce::PopupMenu::CustomComponent, public juce::SettableTooltipClient
{
public:
    ReasonedMenuItem (const juce::String& text, const juce::String& tooltip);

    /** A menu item showing this entry, with the id, text and enabled state given. */
    static juce::PopupMenu::Item makeItem (int itemId, const juce::String& text, bool enabled,
                                           const juce::String& tooltip);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

private:
    juce::String text;
    juce::TooltipWindow tooltipWindow{nullptr, 400};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReasonedMenuItem)
};

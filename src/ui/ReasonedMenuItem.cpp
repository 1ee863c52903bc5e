/*
 * Builds popup menu entries that draw themselves the way the look-and-feel draws any entry, with a
 * tooltip attached.
 */
#include "ui/ReasonedMenuItem.h"

ReasonedMenuItem::ReasonedMenuItem (const juce::String& itemText, const juce::String& tooltip)
    : text (itemText)
{
    setTooltip (tooltip);
}

juce::PopupMenu::Item ReasonedMenuItem::makeItem (int itemId, const juce::String& text, bool enabled,
                                                  const juce::String& tooltip)
{
    juce::PopupMenu::Item item (text);
    item.itemID = itemId;
    item.isEnabled = enabled;
    // The item's customComponent is reference-counted, so the item takes over the newly created
    // component.
    item.customComponent = new ReasonedMenuItem (text, tooltip);
    return item;
}

void ReasonedMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    getLookAndFeel().getIdealPopupMenuItemSize (text, false, -1, idealWidth, idealHeight);
}

void ReasonedMenuItem::paint (juce::Graphics& g)
{
    const auto* menuItem = getItem();
    // Before the entry is attached to an item it is drawn as enabled. A disabled entry is never
    // drawn highlighted.
    const bool active = menuItem == nullptr || menuItem->isEnabled;
    getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, active, active && isItemHighlighted(), false, false,
                                        text, {}, nullptr, nullptr);
}

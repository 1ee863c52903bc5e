#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvenTest
{
/** The first component below `root` (depth first, in child order) that is a T and satisfies `matches`, or null. Tests
    find controls the way a user does: by what they say, not by reaching into members. */
template <typename T>
T* findChild (juce::Component& root, const std::function<bool (T&)>& matches = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child); found != nullptr && (!matches || matches (*found)))
            return found;
        if (auto* below = findChild<T> (*child, matches))
            return below;
    }
    return nullptr;
}

/** The first text button with exactly this caption. */
juce::TextButton* findTextButton (juce::Component& root, const juce::String& caption);

/** The first component with exactly this accessibility title. */
juce::Component* findTitled (juce::Component& root, const juce::String& title);

/** The first label showing exactly this text. */
juce::Label* findLabel (juce::Component& root, const juce::String& text);

/** Returns once every message posted so far has been handled (messages are delivered in the order posted). */
void flushMessages();

/** Clicks the button as a user would, through the message JUCE posts for a click (so a disabled button ignores
    it), and returns once that message has been handled. */
void click (juce::Button& button);
} // namespace orvenTest

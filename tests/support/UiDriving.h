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
/** The first button with exactly this accessibility title. */
juce::Button* findTitledButton (juce::Component& root, const juce::String& title);

/** Puts the component on the desktop as a window of its own at its current bounds and waits until the window has
    the keyboard focus (needed before any component in it can take focus). False when focus never came. */
bool showFocusedOnDesktop (juce::Component& component, int timeoutMs = 5000);

/** What an open message box shows. */
struct AlertContent
{
    juce::String title;
    juce::String message;
    juce::StringArray buttons;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
};

/** The message box most recently put on the desktop, or null when none is open. */
juce::AlertWindow* findOpenAlert();

/** Waits (pumping messages) for a message box to be open and reads it. */
juce::AlertWindow* waitForAlert (int timeoutMs = 5000);
AlertContent readAlert (juce::AlertWindow& alert);

/** Presses one of the box's buttons and waits until the box has gone and its callback has run. */
bool pressAlertButton (juce::AlertWindow& alert, const juce::String& buttonText);

/** Answers an open JUCE file dialog (FileChooserDialogBox) with the given file, as a user typing its folder and
    name and pressing Open or Save would. False when no dialog appeared or it did not close. */
bool answerFileDialog (const juce::File& file, int timeoutMs = 5000);

/** Closes every open message box with its last button (its cancel). */
void dismissAllAlerts();
} // namespace orvenTest

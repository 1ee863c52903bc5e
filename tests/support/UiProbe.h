#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvenTest
{
/** The first component below root (root included, depth first) for which the predicate holds, or null. */
juce::Component* findComponent (juce::Component& root, const std::function<bool (juce::Component&)>& predicate);

/** The first component below root whose accessibility title is the given text. */
juce::Component* findByTitle (juce::Component& root, const juce::String& title);

/** The first button below root whose text is the given text. */
juce::Button* findButton (juce::Component& root, const juce::String& text);

/** The first button below root whose accessibility title is the given text. */
juce::Button* findButtonTitled (juce::Component& root, const juce::String& title);

/** Clicks the button as a user would (the click arrives asynchronously) and delivers the click. */
void clickAndDeliver (juce::Button& button);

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

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** How the hub tells the user an outcome and asks a question: the one seam between the hub model and whoever answers
    (asynchronous alert windows in the application, never a modal loop; a recorder in a test; nothing on a command
    line). The model and the pages call only these functions, so they run without a display. */
struct HubDialogs
{
    enum class Icon
    {
        warning,
        info
    };

    /** A message box with its default single button; nothing is called back. */
    using ShowMessage = std::function<void (Icon, const juce::String& title, const juce::String& message)>;

    /** An OK/Cancel question with the question icon; `onClosed` learns whether the first button was chosen, and is
        called at most once. */
    using AskOkCancel =
        std::function<void (const juce::String& title, const juce::String& message, const juce::String& okText,
                            const juce::String& cancelText, std::function<void (bool confirmed)> onClosed)>;

    /** The same OK/Cancel question with the information or warning icon in place of the question mark, for a box
        that offers a next step or confirms a loss rather than asks. */
    using AskOkCancelWithIcon =
        std::function<void (Icon, const juce::String& title, const juce::String& message, const juce::String& okText,
                            const juce::String& cancelText, std::function<void (bool confirmed)> onClosed)>;

    /** A folder chooser starting at the folder; `onChosen` gets the chosen folder, or is not called when the user
        cancels. */
    using ChooseFolder = std::function<void (const juce::String& title, const juce::File& initialFolder,
                                             std::function<void (const juce::File& folder)> onChosen)>;

    /** A file chooser, to open a file matching the patterns ("*.png;*.jpg") or to save one (asking before a file is
        replaced); `onChosen` gets the file, or is not called when the user cancels. */
    using ChooseFile =
        std::function<void (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                            bool forSaving, std::function<void (const juce::File& file)> onChosen)>;

    /** Puts the text on the system's clipboard. */
    using CopyText = std::function<void (const juce::String& text)>;

    ShowMessage showMessage;
    AskOkCancel askOkCancel;
    AskOkCancelWithIcon askOkCancelWithIcon;
    ChooseFolder chooseFolder;
    ChooseFile chooseFile;
    CopyText copyText;

    /** Says that something outside the hub (a folder, a link, a mail draft) could not be opened, and offers the path
        or address to copy: a warning with "Copy" and "Close". Does nothing without a question to ask. */
    void tellCannotOpen (const juce::String& title, const juce::String& sentence, const juce::String& toCopy) const;

    /** Calls whatever `target` holds at the time of each call, so that a page handed these follows its owner's
        dialogs when they are replaced (by a test's recorder, say). `target` must outlive them. */
    static HubDialogs forwardingTo (const HubDialogs& target);
};

/*
 * Builds a set of dialog functions that each look up the matching function of another set at the
 * moment they are called. Also offers one ready-made warning that lets the user copy a path. Both
 * call a function only when it is set, so an empty set makes every call do nothing.
 */
#include "hub/HubDialogs.h"

HubDialogs HubDialogs::forwardingTo (const HubDialogs& target)
{
    HubDialogs dialogs;
    // The target is captured by reference: the next call uses whatever function the target holds
    // by then. When that function is empty the call does nothing, so onClosed or onChosen is never
    // called.
    dialogs.showMessage = [&target] (Icon icon, const juce::String& title, const juce::String& message)
    {
        if (target.showMessage != nullptr)
            target.showMessage (icon, title, message);
    };
    dialogs.askOkCancel = [&target] (const juce::String& title, const juce::String& message, const juce::String& okText,
                                     const juce::String& cancelText, std::function<void (bool)> onClosed)
    {
        if (target.askOkCancel != nullptr)
            target.askOkCancel (title, message, okText, cancelText, std::move (onClosed));
    };
    dialogs.askOkCancelWithIcon = [&target] (Icon icon, const juce::String& title, const juce::String& message,
                                             const juce::String& okText, const juce::String& cancelText,
                                             std::function<void (bool)> onClosed)
    {
        if (target.askOkCancelWithIcon != nullptr)
            target.askOkCancelWithIcon (icon, title, message, okText, cancelText, std::move (onClosed));
    };
    dialogs.chooseFolder = [&target] (const juce::String& title, const juce::File& initialFolder,
                                      std::function<void (const juce::File&)> onChosen)
    {
        if (target.chooseFolder != nullptr)
            target.chooseFolder (title, initialFolder, std::move (onChosen));
    };
    dialogs.chooseFile = [&target] (const juce::String& title, const juce::File& initialFile,
                                    const juce::String& patterns, bool forSaving,
                                    std::function<void (const juce::File&)> onChosen)
    {
        if (target.chooseFile != nullptr)
            target.chooseFile (title, initialFile, patterns, forSaving, std::move (onChosen));
    };
    dialogs.copyText = [&target] (const juce::String& text)
    {
        if (target.copyText != nullptr)
            target.copyText (text);
    };
    return dialogs;
}

void HubDialogs::tellCannotOpen (const juce::String& title, const juce::String& sentence,
                                 const juce::String& toCopy) const
{
    // The log line is written even when no question can be asked.
    juce::Logger::writeToLog ("[HUB] could not open: " + toCopy);
    if (askOkCancelWithIcon == nullptr)
        return;
    // The clipboard function is copied when the question is asked; only the first button, Copy,
    // puts the text on the clipboard, and Close does nothing.
    askOkCancelWithIcon (Icon::warning, title, sentence + "\n\n" + toCopy, "Copy", "Close",
                         [copy = copyText, toCopy] (bool copyIt)
                         {
                             if (copyIt && copy != nullptr)
                                 copy (toCopy);
                         });
}

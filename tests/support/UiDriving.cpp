#include "support/UiDriving.h"

#include "support/MessagePump.h"

namespace orvenTest
{
juce::TextButton* findTextButton (juce::Component& root, const juce::String& caption)
{
    return findChild<juce::TextButton> (root,
                                        [&caption] (juce::TextButton& b) { return b.getButtonText() == caption; });
}

juce::Component* findTitled (juce::Component& root, const juce::String& title)
{
    return findChild<juce::Component> (root, [&title] (juce::Component& c) { return c.getTitle() == title; });
}

juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    return findChild<juce::Label> (root, [&text] (juce::Label& l) { return l.getText() == text; });
}

void flushMessages()
{
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    pumpUntil ([handled] { return *handled; });
}

void click (juce::Button& button)
{
    button.triggerClick();
    flushMessages();
}
} // namespace orvenTest

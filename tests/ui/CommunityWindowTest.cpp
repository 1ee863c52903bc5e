// The community page in a real window on the suite's private X display, driven as a user drives it: xdotool moves
// the pointer, clicks and types, and the X server delivers the events to JUCE. Screenshots of the whole screen are
// kept beside the component renders.
#include "CommunityPageFixture.h"

#include "support/ComponentRender.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
/** Runs a tool to its end while the message loop keeps delivering what it causes. */
bool runWhilePumping (const juce::StringArray& command)
{
    juce::ChildProcess tool;
    if (!tool.start (command, 0))
        return false;
    orvenTest::pumpUntil ([&] { return !tool.isRunning(); }, 20000);
    orvenTest::pumpFor (150);
    return !tool.isRunning() && tool.getExitCode() == 0;
}

bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command ("xdotool");
    command.addArray (args);
    return runWhilePumping (command);
}

class CommunityWindowTest : public CommunityPageFixture
{
protected:
    void SetUp() override
    {
        CommunityPageFixture::SetUp();
        page->setSize (1000, 720);
        window = std::make_unique<juce::DocumentWindow> ("ORVEN Hub", HubLookAndFeel::bgMain,
                                                         juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (page.get(), true);
        window->setTopLeftPosition (60, 40);
        window->setVisible (true);
        window->toFront (true);
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return window->getPeer() != nullptr && window->isActiveWindow(); }));
        orvenTest::pumpFor (300);
    }

    void TearDown() override
    {
        orvenTest::dismissAllAlerts();
        window.reset();
        CommunityPageFixture::TearDown();
    }

    /** Waits for what a click needs: the control on the screen and, for a control in a window of its own, that
        window active (the pointer's events go to whichever window X thinks they belong to, focused or not, but a
        window still being mapped or raised drops them). */
    static void waitUntilClickable (juce::Component& c)
    {
        orvenTest::pumpUntil (
            [&c]
            {
                auto* top = dynamic_cast<juce::TopLevelWindow*> (c.getTopLevelComponent());
                return c.isShowing() && (top == nullptr || top->isActiveWindow());
            });
    }

    /** Clicks the control in steps the control confirms, so that none is sent before it can be taken: the pointer
        is over it (its window has the pointer's arrival), then the button is down on it, and only then is the button
        let go. */
    void clickOn (juce::Component& c)
    {
        waitUntilClickable (c);
        ASSERT_TRUE (c.isShowing()) << c.getTitle();
        const auto centre = c.getScreenBounds().getCentre();
        // No --sync: it waits 15 s when the pointer is already there. A move has no effect of its own, so when the
        // window has not seen the pointer arrive, it is moved off by a pixel and back again (the X server can drop
        // a motion event the window was not yet taking).
        bool over = false;
        for (int move = 0; move < 3 && !over; ++move)
        {
            if (move > 0)
            {
                ASSERT_TRUE (xdotool ({"mousemove", juce::String (centre.x + 1), juce::String (centre.y + 1)}));
            }
            ASSERT_TRUE (xdotool ({"mousemove", juce::String (centre.x), juce::String (centre.y)}));
            over = orvenTest::pumpUntil ([&c] { return c.isMouseOver (true); }, 2000);
        }
        ASSERT_TRUE (over) << c.getTitle() << ": no pointer";
        ASSERT_TRUE (xdotool ({"mousedown", "1"}));
        const bool pressed = orvenTest::pumpUntil ([&c] { return c.isMouseButtonDown (true); });
        ASSERT_TRUE (xdotool ({"mouseup", "1"}));
        ASSERT_TRUE (pressed) << c.getTitle() << ": the press did not arrive";
    }

    void clickButton (juce::Component& root, const juce::String& text)
    {
        auto* b = orvenTest::findTextButton (root, text);
        ASSERT_NE (b, nullptr) << text;
        clickOn (*b);
    }

    void type (const juce::String& text) { ASSERT_TRUE (xdotool ({"type", "--delay", "20", text})); }

    /** Clicks into a text field, waits until it has the keyboard focus, types, and waits until the field holds what
        was typed (a key sent before the focus arrives is lost; a click on Next before the last key arrives collects
        less). `replace` selects the field's text first. */
    void typeInto (juce::Component& c, const juce::String& text, bool replace = false)
    {
        clickOn (c);
        EXPECT_TRUE (orvenTest::pumpUntil ([&c] { return c.hasKeyboardFocus (true); })) << c.getTitle();
        if (replace)
            keys ("ctrl+a");
        type (text);
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        {
            EXPECT_TRUE (orvenTest::pumpUntil ([editor, &text] { return editor->getText().endsWith (text); }))
                << editor->getText();
        }
    }

    /** Clicks a wizard button and waits until the wizard is at the step. */
    void clickToStep (CreatorProfileWizard& wizard, const juce::String& button, int step)
    {
        clickButton (wizard, button);
        EXPECT_TRUE (orvenTest::pumpUntil ([&] { return wizard.getStep() == step; }))
            << button << ": at step " << wizard.getStep() << ", not " << step;
    }
    void keys (const juce::String& keySequence) { ASSERT_TRUE (xdotool ({"key", "--delay", "40", keySequence})); }

    /** The visible component of the wizard with this accessibility title. */
    juce::Component& field (const juce::String& title)
    {
        auto* c = orvenTest::findChild<juce::Component> (page->getWizard(),
                                                         [&] (juce::Component& x)
                                                         {
                                                             return x.isVisible() && x.getTitle() == title &&
                                                                    (dynamic_cast<juce::TextEditor*> (&x) != nullptr ||
                                                                     dynamic_cast<juce::ComboBox*> (&x) != nullptr ||
                                                                     dynamic_cast<juce::ToggleButton*> (&x) != nullptr);
                                                         });
        EXPECT_NE (c, nullptr) << title;
        return c != nullptr ? *c : *page;
    }

    /** The item of the open popup menu with this text (menu items describe themselves by their text). */
    juce::Component& menuItem (const juce::String& text)
    {
        juce::Component* item = nullptr;
        orvenTest::pumpUntil (
            [&]
            {
                auto& desktop = juce::Desktop::getInstance();
                for (int i = 0; i < desktop.getNumComponents() && item == nullptr; ++i)
                    if (desktop.getComponent (i) != window.get())
                        item = orvenTest::findChild<juce::Component> (
                            *desktop.getComponent (i),
                            [&] (juce::Component& c)
                            {
                                auto* handler = c.getAccessibilityHandler();
                                return handler != nullptr && c.isShowing() &&
                                       handler->getRole() == juce::AccessibilityRole::menuItem &&
                                       handler->getTitle() == text;
                            });
                return item != nullptr;
            });
        EXPECT_NE (item, nullptr) << text;
        return item != nullptr ? *item : *page;
    }

    void screenshot (const juce::String& name)
    {
        orvenTest::pumpFor (100);
        const auto file = tempRoot().getChildFile ("screen.png");
        ASSERT_TRUE (runWhilePumping ({"import", "-window", "root", file.getFullPathName()}));
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        orvenTest::keepRender (image, name);
    }

    /** Presses a message box's button with the pointer, and returns what the box said. */
    orvenTest::AlertContent answerAlertWithPointer (const juce::String& screenshotName)
    {
        auto* alert = orvenTest::waitForAlert();
        EXPECT_NE (alert, nullptr);
        if (alert == nullptr)
            return {};
        juce::Component::SafePointer<juce::AlertWindow> safeAlert (alert);
        const auto content = orvenTest::readAlert (*alert);
        orvenTest::pumpFor (200);
        screenshot (screenshotName);
        clickButton (*alert, content.buttons[0]);
        EXPECT_TRUE (orvenTest::pumpUntil ([&] { return safeAlert == nullptr; }));
        return content;
    }

    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (CommunityWindowTest, WizardDrivenWithPointerAndKeyboard)
{
    auto& wizard = page->getWizard();
    screenshot ("community-window-content");

    clickButton (*page, "Create Your Profile");
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return wizard.isShowing(); }));
    // The welcome step has no field: the focus starts on Next, not on the card's first button.
    auto* next = orvenTest::findTextButton (wizard, "Next");
    ASSERT_NE (next, nullptr);
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return next->hasKeyboardFocus (false); }));
    screenshot ("community-window-wizard-step-0");

    // Step 1: the focus on the name; the name is required, said beside the field.
    clickToStep (wizard, "Next", 1);
    ASSERT_EQ (wizard.getStep(), 1);
    EXPECT_TRUE (
        orvenTest::pumpUntil ([&] { return field ("Creator / display name (required)").hasKeyboardFocus (false); }));
    clickButton (wizard, "Next");
    orvenTest::pumpFor (100);
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (wizard.getProblemText(), "Creator name is required to finish.");
    screenshot ("community-window-name-required");
    typeInto (field ("Creator / display name (required)"), "Nova Quinn");
    screenshot ("community-window-wizard-step-1");
    clickToStep (wizard, "Next", 2);
    ASSERT_EQ (wizard.getStep(), 2);
    EXPECT_EQ (wizard.getProfile().displayName, "Nova Quinn");

    // Step 2: the role from the combo's menu with the keyboard; secondary roles typed with a repeat in other case.
    auto& role = dynamic_cast<juce::ComboBox&> (field ("Primary role (required)"));
    clickOn (role);
    clickOn (menuItem ("Producer"));
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return role.getText() == "Producer"; })) << role.getText();
    typeInto (field ("Secondary roles (comma separated)"), "producer, Producer, , Composer");
    screenshot ("community-window-wizard-step-2");
    clickToStep (wizard, "Next", 3);
    ASSERT_EQ (wizard.getStep(), 3);
    EXPECT_EQ (wizard.getProfile().primaryRole, "Producer");
    EXPECT_EQ (wizard.getProfile().secondaryRoles, juce::StringArray ("producer", "Composer"));

    typeInto (field ("Genres"), "Afrobeats, Soul");
    screenshot ("community-window-wizard-step-3");
    clickToStep (wizard, "Next", 4);
    typeInto (field ("Style description"), "Warm drums and live keys.");
    screenshot ("community-window-wizard-step-4");
    clickToStep (wizard, "Next", 5);
    ASSERT_EQ (wizard.getStep(), 5);

    // Step 5: a five-digit colour is refused, six digits pass.
    typeInto (field ("Accent color (#RRGGBB)"), "#12345", true);
    clickButton (wizard, "Next");
    orvenTest::pumpFor (100);
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (wizard.getProblemText(), "Accent color: # and six hexadecimal digits, such as #00D4FF.");
    screenshot ("community-window-colour-refused");
    ASSERT_EQ (wizard.getStep(), 5);
    typeInto (field ("Accent color (#RRGGBB)"), "#1A2B3C", true);
    screenshot ("community-window-wizard-step-5");
    clickToStep (wizard, "Next", 6);
    ASSERT_EQ (wizard.getStep(), 6);
    screenshot ("community-window-wizard-step-6");
    clickToStep (wizard, "Skip", 7);
    screenshot ("community-window-wizard-step-7");
    clickToStep (wizard, "Skip", 8);
    ASSERT_EQ (wizard.getStep(), 8);

    // Step 8: Return starts the next link's line.
    auto& links = field ("Links");
    typeInto (links, "Site: https://example.com/nova");
    keys ("Return");
    type ("Video: https://example.com/v");
    EXPECT_TRUE (orvenTest::pumpUntil (
        [&links]
        { return dynamic_cast<juce::TextEditor&> (links).getText().endsWith ("Video: https://example.com/v"); }));
    screenshot ("community-window-wizard-step-8");
    clickToStep (wizard, "Next", 9);
    ASSERT_EQ (wizard.getStep(), 9);
    EXPECT_EQ (wizard.getProfile().socialLinks.size(), 2);

    clickOn (field ("Local website preview preference"));
    screenshot ("community-window-wizard-step-9");
    // Finish saves and hands the page back to the content, with the keyboard focus.
    clickButton (wizard, "Finish");
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return !wizard.isVisible(); }));
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_TRUE (page->getViewport().isShowing());
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return page->getViewport().hasKeyboardFocus (false); }));
    screenshot ("community-window-finished");

    const auto saved = store->load();
    EXPECT_TRUE (saved.completed);
    EXPECT_TRUE (saved.localWebsitePreviewRequested);
    EXPECT_EQ (saved.accentColour, "#1A2B3C");
    EXPECT_EQ (saved.genres, juce::StringArray ("Afrobeats", "Soul"));
    EXPECT_EQ (saved.socialLinks["Video"], "https://example.com/v");

    // Back in: the draft opens where it was left. Escape with a change asks first; Stay keeps it.
    clickButton (*page, "Create Your Profile");
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return wizard.isShowing(); }));
    ASSERT_EQ (wizard.getStep(), 9);
    clickOn (field ("Local website preview preference"));
    keys ("Escape");
    auto* ask = orvenTest::waitForAlert();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (orvenTest::readAlert (*ask).title, "Leave Without Saving?");
    orvenTest::pumpFor (200);
    screenshot ("community-window-leave-asked");
    clickButton (*ask, "Stay");
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return orvenTest::findOpenAlert() == nullptr; }));
    EXPECT_TRUE (wizard.isShowing());

    // Edit Later saves again and hands the page back; Escape with nothing unsaved leaves at once.
    clickButton (wizard, "Edit Later");
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return !wizard.isVisible(); }));
    EXPECT_TRUE (page->getViewport().isShowing());
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return page->getViewport().hasKeyboardFocus (false); }));
    screenshot ("community-window-after-edit-later");
    EXPECT_FALSE (store->load().localWebsitePreviewRequested);

    clickButton (*page, "Create Your Profile");
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return wizard.isShowing(); }));
    keys ("Escape");
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return !wizard.isVisible(); }));
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
}
} // namespace

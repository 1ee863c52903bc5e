/*
 * Drives the ten-step creator profile wizard through its buttons, fields, message boxes and file
 * dialogs, with a temporary home so drafts land in a scratch folder. SetUp builds one store and
 * one job service. Each open() wraps them in a fresh CreatorDrafts and wizard, so a later open()
 * starts from whatever an earlier wizard saved. The helpers find controls by accessibility title
 * or label text, press buttons by their caption, and read or answer alerts. The tests check what
 * each step shows, refusals shown beside a field, when the draft file is written, and the
 * confirmations around leaving and deleting.
 */
#include "community/CreatorProfileWizard.h"
#include "ui/HubLookAndFeel.h"

#include "support/ComponentRender.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/UiDriving.h"

#include <gtest/gtest.h>

namespace
{
// Explanation label expected on step 0 when no draft needs recovery.
const juce::String explanationFor0 = "This wizard is optional, works without internet or AI, and saves only a private "
                                     "local draft. You can leave at any time.";
// Shown on step 0 instead of the usual explanation when the stored draft could not be read.
const juce::String recoverySentence = "Your previous local draft needs recovery. It was preserved. Use Export Draft "
                                      "before Delete Draft; nothing was overwritten.";

class CreatorProfileWizardTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Every wizard is built and rendered with the hub look and feel as the default.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The draft lives at Creator/profile-v1.json under the temp root; tests check whether this
        // file exists to tell when a save really wrote.
        store = std::make_unique<CreatorProfileStore> (draftFile());
        jobs = std::make_unique<PublishingJobService> (tempRoot().getChildFile ("Creator/Publish Drafts"));
    }

    void TearDown() override
    {
        // Open alerts are dismissed and the wizard destroyed before the default look and feel is
        // cleared and the temp home removed.
        orvenTest::dismissAllAlerts();
        wizard.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        TempHomeTest::TearDown();
    }

    juce::File draftFile() const { return tempRoot().getChildFile ("Creator/profile-v1.json"); }

    // Each call replaces both drafts and wizard and drops the previous wizard, so a test can
    // reopen and see the step the stored draft records.
    CreatorProfileWizard& open()
    {
        drafts = std::make_unique<CreatorDrafts> (*store, *jobs);
        wizard = std::make_unique<CreatorProfileWizard> (*drafts);
        // Every close of the wizard is counted in closed, so the tests can check whether an action
        // left the wizard.
        wizard->onClose = [this] { ++closed; };
        // The tests answer file choosers through answerFileDialog, so the wizard is switched to
        // JUCE's own dialogs.
        wizard->useJuceFileDialogsForTesting();
        // A fixed size gives the renders, and the field heights checked later, the same layout on
        // every run.
        wizard->setSize (900, 720);
        return *wizard;
    }

    /** The visible component of the type whose accessibility title is the given text. */
    template <typename T>
    T& control (const juce::String& title)
    {
        // Only visible matches count, so a control of the same type and title on a hidden step is
        // passed over.
        auto* found = orvenTest::findChild<juce::Component> (
            *wizard, [&] (juce::Component& c)
            { return dynamic_cast<T*> (&c) != nullptr && c.isVisible() && c.getTitle() == title; });
        EXPECT_NE (found, nullptr) << title;
        return *dynamic_cast<T*> (found);
    }

    juce::TextEditor& editor (const juce::String& caption) { return control<juce::TextEditor> (caption); }

    juce::Label& labelWithText (const juce::String& text)
    {
        // Unlike control, this matches any Label by exact text, visible or not; a bare call works
        // as a check that the text exists.
        auto* found = orvenTest::findChild<juce::Component> (*wizard,
                                                             [&] (juce::Component& c)
                                                             {
                                                                 auto* l = dynamic_cast<juce::Label*> (&c);
                                                                 return l != nullptr && l->getText() == text;
                                                             });
        EXPECT_NE (found, nullptr) << text;
        return *dynamic_cast<juce::Label*> (found);
    }

    void press (const juce::String& text)
    {
        auto* b = orvenTest::findTextButton (*wizard, text);
        // ASSERT_NE in a void helper only returns from the helper, so a missing button is reported
        // while the test carries on.
        ASSERT_NE (b, nullptr) << text;
        orvenTest::click (*b);
    }

    /** The message box the last action opened, closed with its first button. */
    orvenTest::AlertContent takeAlert()
    {
        // Returns an empty AlertContent when no alert appears, after the failed expectation has
        // been recorded.
        auto* alert = orvenTest::waitForAlert();
        EXPECT_NE (alert, nullptr);
        if (alert == nullptr)
            return {};
        auto content = orvenTest::readAlert (*alert);
        // Closes the alert with its first button, which is the acknowledgement for the information
        // boxes these tests read.
        orvenTest::pressAlertButton (*alert, content.buttons[0]);
        return content;
    }

    /** Walks from step 0 to the given step with a name and a role entered on the way. */
    void walkTo (int target)
    {
        // Next refuses on step 1 without a name and on step 2 without a primary role, so both are
        // entered on the way.
        press ("Next");
        editor ("Creator / display name (required)").setText ("Nova Quinn");
        press ("Next");
        control<juce::ComboBox> ("Primary role (required)").setText ("Producer");
        press ("Next");
        // Skip is enabled only from step 3, and the walk always reaches step 3, so a target below
        // 3 fails the assert.
        while (wizard->getStep() < target)
            press ("Skip");
        ASSERT_EQ (wizard->getStep(), target);
    }

    /** Types into the current step's main field and presses Next; the refusal shown beside the field (never in a
        message box), or empty when it moved on. */
    juce::String nextWith (const juce::String& caption, const juce::String& text)
    {
        // The step number before pressing tells whether Next was accepted; an unchanged step means
        // it was refused.
        const int before = wizard->getStep();
        editor (caption).setText (text);
        press ("Next");
        if (wizard->getStep() != before)
            return {};
        EXPECT_EQ (orvenTest::findOpenAlert(), nullptr) << "a refusal is shown beside its field";
        return wizard->getProblemText();
    }

    // Members are destroyed in reverse order: the wizard, then drafts, jobs and store, then the
    // look and feel, so each object goes before anything it was built on.
    HubLookAndFeel lookAndFeel;
    std::unique_ptr<CreatorProfileStore> store;
    std::unique_ptr<PublishingJobService> jobs;
    std::unique_ptr<CreatorDrafts> drafts;
    std::unique_ptr<CreatorProfileWizard> wizard;
    // Counts the wizard's onClose calls, which the open() lambda increments.
    int closed = 0;
};

TEST_F (CreatorProfileWizardTest, TenStepsWithTheirQuestionsAndControls)
{
    struct Step
    {
        const char* question;
        const char* visible; // m main editor, s second editor, r role combo, t theme combo, i image, w toggle
    };
    // Row i describes step i: its question label and which of the six control kinds are visible
    // there.
    const Step steps[] = {
        {"Welcome to your creator profile.", ""},
        {"What should people call you?", "m"},
        {"What kind of creator are you?", "rs"},
        {"Which genres describe your work?", "m"},
        {"Describe your style.", "m"},
        {"Choose local profile-preview styling.", "mt"},
        {"Choose a profile picture.", "i"},
        {"Choose a banner image.", "i"},
        {"Add social links.", "m"},
        {"Save a local website-layout preference?", "w"},
    };

    auto& w = open();
    EXPECT_EQ (w.getTitle(), "ORVEN Creator Profile Wizard");
    EXPECT_TRUE (w.isKeyboardFocusContainer());
    auto* next = orvenTest::findTextButton (w, "Next");
    auto* back = orvenTest::findTextButton (w, "Back");
    auto* skip = orvenTest::findTextButton (w, "Skip");
    ASSERT_TRUE (next != nullptr && back != nullptr && skip != nullptr);
    EXPECT_EQ (skip->getTooltip(), "Leave this optional step empty and continue");
    EXPECT_EQ (skip->getDescription(), skip->getTooltip());
    EXPECT_EQ (skip->getTitle(), "Skip");

    // True when any visible child matches the predicate; it is used both to require a control and
    // to require its absence.
    const auto shown = [&] (auto predicate)
    {
        return orvenTest::findChild<juce::Component> (w, [&] (juce::Component& c)
                                                      { return c.isVisible() && predicate (c); }) != nullptr;
    };

    for (int i = 0; i < 10; ++i)
    {
        // Steps 1 and 2 refuse Next without these values, so they are filled in as the loop
        // arrives there.
        if (i == 1)
            editor ("Creator / display name (required)").setText ("Nova Quinn");
        if (i == 2)
            control<juce::ComboBox> ("Primary role (required)").setText ("Artist");

        SCOPED_TRACE (i);
        ASSERT_EQ (w.getStep(), i);
        orvenTest::keepRender (orvenTest::renderComponent (w), "creator-wizard-step-" + juce::String (i));

        labelWithText (steps[i].question);
        // The header counts from one, so step 0 shows Step 1 of 10 and step 9 shows Step 10 of 10.
        labelWithText (juce::String (juce::CharPointer_UTF8 ("Create Your ORVEN Profile  \xc2\xb7  Step ")) +
                       juce::String (i + 1) + " of 10");
        const juce::String visible (steps[i].visible);
        const auto isEditor = [] (juce::Component& c) { return dynamic_cast<juce::TextEditor*> (&c) != nullptr; };
        // The main editor is any visible editor except the secondary-roles one, so step 2 expects
        // only s, not m.
        EXPECT_EQ (shown ([&] (juce::Component& c)
                          { return isEditor (c) && c.getTitle() != "Secondary roles (comma separated)"; }),
                   visible.contains ("m"));
        EXPECT_EQ (shown ([&] (juce::Component& c)
                          { return isEditor (c) && c.getTitle() == "Secondary roles (comma separated)"; }),
                   visible.contains ("s"));
        EXPECT_EQ (shown ([] (juce::Component& c)
                          { return c.getTitle() == "Primary role (required)" && dynamic_cast<juce::ComboBox*> (&c); }),
                   visible.contains ("r"));
        EXPECT_EQ (shown ([] (juce::Component& c) { return c.getTitle() == "Local preview theme"; }),
                   visible.contains ("t"));
        EXPECT_EQ (shown ([] (juce::Component& c) { return c.getTitle() == "Choose Image"; }), visible.contains ("i"));
        EXPECT_EQ (shown ([] (juce::Component& c) { return c.getTitle() == "Local website preview preference"; }),
                   visible.contains ("w"));

        // Skip is enabled only from step 3, after the two required steps, and Back from step 1
        // onward.
        EXPECT_EQ (skip->isEnabled(), i >= 3);
        EXPECT_EQ (back->isEnabled(), i >= 1);
        EXPECT_EQ (next->getButtonText(), i == 9 ? "Finish" : "Next");
        EXPECT_EQ (w.getProfile().currentStep, i);

        // On step 9 the button reads Finish, which saves and closes, so the loop stops pressing
        // there.
        if (i < 9)
            press (next->getButtonText());
    }

    // Step 8's links field is tall and takes several lines; the others are single lines.
    press ("Back");
    // Seen from step 9, one Back lands on the links step.
    auto& links = editor ("Links");
    EXPECT_TRUE (links.isMultiLine());
    EXPECT_EQ (links.getHeight(), 90);
    // Three more Backs go from step 8 to step 5, where the accent field is a single 34-pixel line.
    press ("Back");
    press ("Back");
    press ("Back");
    EXPECT_FALSE (editor ("Accent color (#RRGGBB)").isMultiLine());
    EXPECT_EQ (editor ("Accent color (#RRGGBB)").getHeight(), 34);

    // Nothing reached the disk: only saving writes.
    EXPECT_FALSE (draftFile().exists());
}

TEST_F (CreatorProfileWizardTest, NameAndRoleAreRequired)
{
    auto& w = open();
    press ("Next");
    // Whitespace-only input counts as empty, so the refusal keeps the wizard on step 1.
    EXPECT_EQ (nextWith ("Creator / display name (required)", "   "), "Creator name is required to finish.");
    EXPECT_EQ (w.getStep(), 1);
    // Surrounding spaces are trimmed before the name is stored.
    EXPECT_TRUE (nextWith ("Creator / display name (required)", "  Nova Quinn ").isEmpty());
    EXPECT_EQ (w.getProfile().displayName, "Nova Quinn");

    // No role has been chosen yet, so Next stays on step 2 and the reason is shown there.
    press ("Next");
    EXPECT_EQ (w.getProblemText(), "Primary role is required to finish.");
    EXPECT_EQ (w.getStep(), 2);
    orvenTest::keepRender (orvenTest::renderComponent (w), "creator-wizard-role-refused");

    // Secondary roles: a repeat in other case and an empty item are dropped, the first spelling kept.
    control<juce::ComboBox> ("Primary role (required)").setText ("Recording Studio");
    editor ("Secondary roles (comma separated)").setText ("Producer, , producer, Composer");
    press ("Next");
    EXPECT_EQ (w.getStep(), 3);
    EXPECT_EQ (w.getProfile().primaryRole, "Recording Studio");
    // Traced: the four comma items are Producer, an empty item, producer and Composer; the empty
    // item and the case-only repeat go, which leaves two.
    EXPECT_EQ (w.getProfile().secondaryRoles, juce::StringArray ("Producer", "Composer"));

    // A stored role that is not one of the items still shows.
    press ("Back");
    // The combo keeps free text, so a role typed outside its item list comes back as typed.
    EXPECT_EQ (control<juce::ComboBox> ("Primary role (required)").getText(), "Recording Studio");
    // Stored roles are shown joined with a comma and a space.
    EXPECT_EQ (editor ("Secondary roles (comma separated)").getText(), "Producer, Composer");
}

TEST_F (CreatorProfileWizardTest, SplitListAndJoinList)
{
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    // Items split on commas and on both kinds of line break and are trimmed, and repeats that
    // differ only in case are dropped, keeping the first. A comma inside double quotes does not
    // split, and the quotes stay in the item. Blank or separator-only input gives an empty array.
    const Case cases[] = {
        {"Hip Hop, Jazz", {"Hip Hop", "Jazz"}},
        {"Soul\nFunk\r\nsoul,, ,FUNK", {"Soul", "Funk"}},
        {"\"Rock, Roll\", Blues", {"\"Rock, Roll\"", "Blues"}},
        {"  ,\n , ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (CreatorProfileWizard::splitList (c.text), c.expected) << c.text;

    // Joining uses a comma and a space; an empty array gives an empty string.
    EXPECT_EQ (CreatorProfileWizard::joinList ({"A", "B", "C"}), "A, B, C");
    EXPECT_EQ (CreatorProfileWizard::joinList ({}), "");
}

TEST_F (CreatorProfileWizardTest, SocialLinksAreParsedLineByLine)
{
    auto& w = open();
    walkTo (8);
    const juce::String caption = "Links";

    const juce::String badLink = "Links: each line is a name of at most 32 characters and an https:// address, such as "
                                 "Instagram: https://instagram.com/name.";
    // A bare address with no name before it gets the general link message.
    EXPECT_EQ (nextWith (caption, "https://example.com/nova"), badLink);
    // A name with no address gets its own, shorter message.
    EXPECT_EQ (nextWith (caption, "Instagram"),
               juce::String (juce::CharPointer_UTF8 ("Use Platform: https://\xe2\x80\xa6 for each link.")));
    // Only https addresses pass; the same line with http gets the general message.
    EXPECT_EQ (nextWith (caption, "Site: http://example.com/nova"), badLink);

    juce::StringArray thirteen;
    // Builds thirteen valid lines, one more than the limit of 12.
    for (int i = 0; i < 13; ++i)
        thirteen.add ("Site" + juce::String (i) + ": https://example.com/" + juce::String (i));
    EXPECT_EQ (nextWith (caption, thirteen.joinIntoString ("\n")), "Links: at most 12.");
    // Removing index 12 drops the last line, which leaves exactly twelve lines, and these are
    // accepted.
    thirteen.remove (12);
    EXPECT_TRUE (nextWith (caption, thirteen.joinIntoString ("\n")).isEmpty());
    EXPECT_EQ (w.getProfile().socialLinks.size(), 12);

    // Blank lines are ignored; a later line with the same name in other case replaces the earlier one.
    press ("Back");
    // Spaces around the name before the colon are allowed, and blank or whitespace-only lines are
    // skipped.
    EXPECT_TRUE (nextWith (caption, "Bandcamp: https://example.com/a\n\n   \nbandcamp : https://example.com/b\n"
                                    "Video: https://example.com/v")
                     .isEmpty());
    EXPECT_EQ (w.getProfile().socialLinks.size(), 2);
    EXPECT_EQ (w.getProfile().socialLinks["Bandcamp"], "https://example.com/b");

    // Shown again one per line.
    press ("Back");
    // The earlier spelling of the name is kept with the later address, and lines are joined with a
    // single newline.
    EXPECT_EQ (editor (caption).getText(), "Bandcamp: https://example.com/b\nVideo: https://example.com/v");
}

TEST_F (CreatorProfileWizardTest, AccentColourAndTheme)
{
    auto& w = open();
    walkTo (5);
    // The accent and theme defaults are already filled in when the step is first reached.
    EXPECT_EQ (editor ("Accent color (#RRGGBB)").getText(), "#00BCEB");
    auto& theme = control<juce::ComboBox> ("Local preview theme");
    EXPECT_EQ (theme.getText(), "ORVEN Dark");

    const juce::String badColour = "Accent color: # and six hexadecimal digits, such as #00D4FF.";
    // Five hex digits are too few.
    EXPECT_EQ (nextWith ("Accent color (#RRGGBB)", "#12345"), badColour);
    // Seven characters without the hash are refused too, since the hash is required.
    EXPECT_EQ (nextWith ("Accent color (#RRGGBB)", "1234567"), badColour);

    theme.setText ("Soft Light");
    // Surrounding spaces are trimmed, and lowercase hex is kept as typed.
    EXPECT_TRUE (nextWith ("Accent color (#RRGGBB)", " #a1b2c3 ").isEmpty());
    EXPECT_EQ (w.getProfile().accentColour, "#a1b2c3");
    // The theme's display name is stored as a lowercase id with a hyphen, so Soft Light becomes
    // soft-light.
    EXPECT_EQ (w.getProfile().backgroundTheme, "soft-light");

    press ("Back");
    EXPECT_EQ (control<juce::ComboBox> ("Local preview theme").getText(), "Soft Light");
    // The text is set on the combo directly, and the following Next stores it as midnight.
    control<juce::ComboBox> ("Local preview theme").setText ("Midnight");
    press ("Next");
    EXPECT_EQ (w.getProfile().backgroundTheme, "midnight");
}

TEST_F (CreatorProfileWizardTest, BackKeepsWhatWasTypedEvenWhenItDoesNotPassYet)
{
    auto& w = open();
    walkTo (5);
    editor ("Accent color (#RRGGBB)").setText ("#12");
    // Back stores the step's text without validating it, so the invalid value reaches the working
    // copy.
    press ("Back");
    EXPECT_EQ (w.getStep(), 4);
    EXPECT_EQ (w.getProfile().accentColour, "#12");

    // The working copy now fails as a whole until the colour is mended: the save goes to the colour's step and says
    // why there.
    press ("Save Draft");
    // The save opens no alert; it moves to the failing step instead and shows the reason beside
    // the field.
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (w.getStep(), 5);
    EXPECT_EQ (w.getProblemText(), "Accent color: # and six hexadecimal digits, such as #00D4FF.");
    EXPECT_EQ (editor ("Accent color (#RRGGBB)").getText(), "#12") << "kept for mending";
    EXPECT_FALSE (draftFile().exists());
}

TEST_F (CreatorProfileWizardTest, FinishSavesAsCompletedAndReturns)
{
    auto& w = open();
    walkTo (9);
    // sendNotification makes the wizard's listener see the change, so the preference reaches the
    // saved profile.
    control<juce::ToggleButton> ("Local website preview preference").setToggleState (true, juce::sendNotification);
    press ("Finish");

    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (closed, 1) << "back to the community page";
    // Finishing closes the wizard but leaves its step at 9.
    EXPECT_EQ (w.getStep(), 9);

    // The store is read back directly to check what Finish wrote to disk.
    const auto saved = store->load();
    EXPECT_TRUE (saved.completed);
    EXPECT_TRUE (saved.localWebsitePreviewRequested);
    EXPECT_EQ (saved.displayName, "Nova Quinn");
    EXPECT_EQ (saved.primaryRole, "Producer");
    EXPECT_EQ (saved.currentStep, 9);

    // A new wizard opens where the draft was left.
    EXPECT_EQ (open().getStep(), 9);
}

TEST_F (CreatorProfileWizardTest, FinishWithoutANameIsRefused)
{
    // A draft saved at step 9 without a name: Finish must not mark it complete.
    CreatorProfile partial;
    partial.currentStep = 9;
    juce::String error;
    // saveDraft accepts a profile without a name; only finishing requires one.
    ASSERT_TRUE (store->saveDraft (partial, error)) << error;
    ASSERT_EQ (open().getStep(), 9);

    // Refused on the name's own step, with the reason beside the field.
    press ("Finish");
    // Finish jumps back to the name's step rather than opening a message box.
    EXPECT_EQ (wizard->getStep(), 1);
    EXPECT_EQ (wizard->getProblemText(), "Creator name is required to finish.");
    // A fresh wizard still opens at 9, so the refused Finish did not overwrite the stored step.
    EXPECT_EQ (open().getStep(), 9);
    press ("Skip"); // on the last step Skip saves as finished too
    EXPECT_EQ (wizard->getStep(), 1);
    EXPECT_EQ (wizard->getProblemText(), "Creator name is required to finish.");
    EXPECT_FALSE (store->load().completed);
    EXPECT_EQ (closed, 0);
}

TEST_F (CreatorProfileWizardTest, EditLaterSavesAndClosesUnlessTheSaveFails)
{
    auto& w = open();
    press ("Next");
    editor ("Creator / display name (required)").setText ("Nova Quinn");
    // Edit Later saves without asking or opening an alert, then closes the wizard.
    press ("Edit Later");
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (store->load().displayName, "Nova Quinn");
    EXPECT_FALSE (store->load().completed);
    // The saved step is the one shown when Edit Later was pressed.
    EXPECT_EQ (store->load().currentStep, 1);

    // A name with a line break cannot be saved: the wizard stays open and says why beside the field.
    editor ("Creator / display name (required)").setText ("Nova\nQuinn");
    // The same wizard object is used again after it closed, since onClose only counts.
    press ("Edit Later");
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    // The save is refused beside the field, so closed stays at 1 from the first Edit Later.
    EXPECT_EQ (w.getProblemText(), "Creator / display name: at most 80 characters, on one line.");
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (w.getStep(), 1);
}

TEST_F (CreatorProfileWizardTest, DraftThatNeedsRecoveryIsNeverOverwritten)
{
    // Content that is not valid JSON puts the stored draft into the needs-recovery state.
    orvenTest::writeFile (draftFile(), "{ not json");
    auto& w = open();
    // A draft that cannot be read gives no step to resume, so the wizard opens at step 0.
    EXPECT_EQ (w.getStep(), 0);
    labelWithText (recoverySentence);
    orvenTest::keepRender (orvenTest::renderComponent (w), "creator-wizard-recovery");

    // Save is refused with an alert here, and the unreadable file is left untouched.
    press ("Save Draft");
    const auto alert = takeAlert();
    EXPECT_EQ (alert.title, "Profile Draft Needs Attention");
    EXPECT_EQ (alert.message, "The draft on this computer could not be read, so it is kept as it is: use Export "
                              "Draft, then Delete Draft.\n\nExisting recovery data was not overwritten.");
    EXPECT_EQ (draftFile().loadFileAsString(), "{ not json");

    // Export keeps a copy byte for byte; then Delete clears the recovery state.
    const auto backup = home().getChildFile ("Backups/draft.json");
    // The backup folder is created first so the chosen path has a parent directory to write into.
    backup.getParentDirectory().createDirectory();
    press ("Export Draft");
    ASSERT_TRUE (orvenTest::answerFileDialog (backup));
    // The export completes through the message loop, so the test pumps it until the file appears.
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return backup.existsAsFile(); }));
    EXPECT_EQ (backup.loadFileAsString(), "{ not json");

    press ("Delete Draft");
    // Deleting needs the confirmation; its Delete Draft button is pressed to go ahead.
    ASSERT_TRUE (orvenTest::pressAlertButton (*orvenTest::waitForAlert(), "Delete Draft"));
    EXPECT_FALSE (draftFile().exists());
    // With the draft gone, step 0 shows the normal explanation again.
    labelWithText (explanationFor0);
}

TEST_F (CreatorProfileWizardTest, DeleteAsksFirstAndResetsToTheDefaults)
{
    auto& w = open();
    walkTo (5);
    EXPECT_TRUE (nextWith ("Accent color (#RRGGBB)", "#FF0000").isEmpty());
    press ("Save Draft");
    // A successful save opens an alert, which is closed before the next step.
    takeAlert();
    ASSERT_TRUE (draftFile().existsAsFile());

    press ("Delete Draft");
    auto* confirm = orvenTest::waitForAlert();
    ASSERT_NE (confirm, nullptr);
    const auto content = orvenTest::readAlert (*confirm);
    EXPECT_EQ (content.title, "Delete Local Creator Draft?");
    EXPECT_EQ (content.message, "This permanently deletes the local profile draft. No public data exists.");
    EXPECT_EQ (content.buttons, juce::StringArray ("Delete Draft", "Cancel"));
    EXPECT_EQ (content.icon, juce::MessageBoxIconType::WarningIcon);
    ASSERT_TRUE (orvenTest::pressAlertButton (*confirm, "Cancel"));
    EXPECT_TRUE (draftFile().existsAsFile());
    // The accepted Next moved the wizard from 5 to 6, and Cancel changes nothing.
    EXPECT_EQ (w.getStep(), 6);

    press ("Delete Draft");
    ASSERT_TRUE (orvenTest::pressAlertButton (*orvenTest::waitForAlert(), "Delete Draft"));
    EXPECT_FALSE (draftFile().exists());
    EXPECT_EQ (w.getStep(), 0);
    // After a confirmed delete, the working copy is back to the default accent, theme, empty name
    // and step 0.
    EXPECT_EQ (w.getProfile().accentColour, "#00BCEB");
    EXPECT_EQ (w.getProfile().backgroundTheme, "orven-dark");
    EXPECT_TRUE (w.getProfile().displayName.isEmpty());
}

TEST_F (CreatorProfileWizardTest, DialogsOutlivingTheWizardDoNothing)
{
    open();
    press ("Next");
    editor ("Creator / display name (required)").setText ("Nova Quinn");
    press ("Save Draft");
    takeAlert();

    press ("Delete Draft");
    auto* confirm = orvenTest::waitForAlert();
    ASSERT_NE (confirm, nullptr);
    // The wizard is destroyed while its confirmation is still open.
    wizard.reset();
    ASSERT_TRUE (orvenTest::pressAlertButton (*confirm, "Delete Draft"));
    // Confirming after the wizard is gone deletes nothing.
    EXPECT_TRUE (draftFile().existsAsFile());
}

TEST_F (CreatorProfileWizardTest, PreviewSummarisesTheWorkingCopy)
{
    auto& w = open();
    press ("Preview");
    // An empty working copy is previewed with placeholder text for every missing field.
    EXPECT_EQ (takeAlert().message, "LOCAL PROFILE PREVIEW\n\nUnnamed creator\nRole not selected\nGenres: Not added\n"
                                    "Style: Not added\nTheme: orven-dark  Accent: #00BCEB\n"
                                    "Website-layout preference: Not requested\n\n"
                                    "This is a private local preview. It is not a website or public profile.");

    // Preview leaves the step at 0, so walkTo can start from there.
    walkTo (3);
    editor ("Genres").setText ("Afrobeats, Soul");
    press ("Preview");
    const auto alert = takeAlert();
    EXPECT_EQ (alert.title, "Creator Profile Preview");
    EXPECT_TRUE (alert.message.startsWith ("LOCAL PROFILE PREVIEW\n\nNova Quinn\nProducer\nGenres: Afrobeats, Soul\n"))
        << alert.message;
    EXPECT_EQ (w.getStep(), 3);

    // A step that does not pass yet is named, not previewed.
    press ("Skip");
    press ("Skip");
    editor ("Accent color (#RRGGBB)").setText ("blue");
    // The invalid colour on the current step is reported beside the field instead of being
    // previewed.
    press ("Preview");
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (w.getProblemText(), "Accent color: # and six hexadecimal digits, such as #00D4FF.");
}

TEST_F (CreatorProfileWizardTest, ChosenImagesAreStoredAsLocalFileReferences)
{
    const auto image = home().getChildFile ("Pictures/portrait.png");
    image.getParentDirectory().createDirectory();
    {
        // The PNG is written inside a block, so the stream is flushed and closed by its destructor
        // before the wizard reads the file.
        juce::Image pixels (juce::Image::RGB, 4, 3, true);
        juce::FileOutputStream out (image);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (pixels, out));
    }

    auto& w = open();
    walkTo (6);
    labelWithText ("Optional PNG or JPEG, stored as a local file reference.");
    press ("Choose Image");
    ASSERT_TRUE (orvenTest::answerFileDialog (image));
    // The file choice arrives through the message loop, so the test pumps until the profile
    // records the path.
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return w.getProfile().profileImagePath == image.getFullPathName(); }));
    // The chosen image's full path is shown as a label on the step.
    labelWithText (image.getFullPathName());
    orvenTest::keepRender (orvenTest::renderComponent (w), "creator-wizard-step-6-image");

    press ("Next");
    EXPECT_EQ (w.getStep(), 7);
    press ("Choose Image");
    ASSERT_TRUE (orvenTest::answerFileDialog (image));
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return w.getProfile().bannerImagePath == image.getFullPathName(); }));

    // A file that is not an image is refused when the step is collected.
    const auto fake = home().getChildFile ("Pictures/fake.png");
    orvenTest::writeFile (fake, "not a png");
    press ("Choose Image");
    ASSERT_TRUE (orvenTest::answerFileDialog (fake));
    // Choosing stores the path without checking the file; the check comes when Next collects the
    // step.
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return w.getProfile().bannerImagePath == fake.getFullPathName(); }));
    press ("Next");
    EXPECT_EQ (w.getProblemText(), "Banner image: choose a PNG or JPEG file of at most 20 MB that is still there.");
    EXPECT_EQ (w.getStep(), 7);
}

TEST_F (CreatorProfileWizardTest, EscapeLeavesAndAsksFirstWhenSomethingIsUnsaved)
{
    auto& w = open();
    // Nothing changed: Escape leaves at once.
    EXPECT_TRUE (w.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);

    // A name typed and not saved: asked first; Stay keeps the wizard and the text.
    press ("Next");
    auto& name = editor ("Creator / display name (required)");
    name.setText ("Nova Quinn");
    // Escape sent to the text field reaches the wizard's handling too.
    name.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); // from inside the field, too
    auto* ask = orvenTest::waitForAlert();
    ASSERT_NE (ask, nullptr);
    const auto question = orvenTest::readAlert (*ask);
    EXPECT_EQ (question.title, "Leave Without Saving?");
    EXPECT_EQ (question.buttons, juce::StringArray ("Leave", "Stay"));
    ASSERT_TRUE (orvenTest::pressAlertButton (*ask, "Stay"));
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (name.getText(), "Nova Quinn");

    // Leave: the wizard closes and the working copy goes back to the saved draft (none).
    w.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (orvenTest::pressAlertButton (*orvenTest::waitForAlert(), "Leave"));
    EXPECT_EQ (closed, 2);
    EXPECT_TRUE (w.getProfile().displayName.isEmpty());
    EXPECT_EQ (w.getStep(), 0) << "a later visit starts from the saved draft";
    EXPECT_FALSE (draftFile().exists());

    // Saved, then Escape: nothing to ask.
    press ("Next");
    editor ("Creator / display name (required)").setText ("Nova Quinn");
    press ("Save Draft");
    // After a successful save nothing is unsaved, so the following Escape closes without asking.
    takeAlert();
    w.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
    EXPECT_EQ (closed, 3);
}

TEST_F (CreatorProfileWizardTest, ExportWithoutADraftSaysSo)
{
    open();
    const auto destination = home().getChildFile ("export.json");
    press ("Export Draft");
    // The export fails only after a destination has been chosen, and nothing is created there.
    ASSERT_TRUE (orvenTest::answerFileDialog (destination));
    const auto alert = takeAlert();
    EXPECT_EQ (alert.title, "Export Failed");
    EXPECT_EQ (alert.message, "There is no saved draft to export yet. Save Draft first.");
    EXPECT_FALSE (destination.exists());
}
} // namespace

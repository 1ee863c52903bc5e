/*
 * Drives the fixture's page through its buttons and checks several behaviours. These are the exact
 * contact links each button launches, the drafts dialog's text, buttons and folder reveal for
 * different draft counts, and dialogs reaching an owner's handlers. Further cases cover how the
 * content's size follows the page's, and how the profile wizard replaces the scrolling content and
 * returns the keyboard focus. Drafts are plain files written into the drafts folder; alerts are
 * read and answered through the support helpers.
 */
#include "CommunityPageFixture.h"

#include "support/ComponentRender.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
class CommunityPageTest : public CommunityPageFixture
{
protected:
    // Each name is the 1-based index in hex, padded to 32 characters, so i = 10 ends in "b". A
    // name depends only on its index, so a later call overwrites the same files rather than adding
    // new ones.
    void writeDrafts (int count)
    {
        for (int i = 0; i < count; ++i)
            orvenTest::writeFile (
                draftsDir().getChildFile (juce::String::toHexString (i + 1).paddedLeft ('0', 32) + ".json"), "{}");
    }

    // Searches only the experience's components, so the wizard's buttons are not found here.
    juce::Button& buttonTitled (const juce::String& title)
    {
        auto* b = orvenTest::findTitledButton (page->getExperience(), title);
        EXPECT_NE (b, nullptr) << title;
        return *b;
    }

    void click (juce::Button& b) { orvenTest::click (b); }

    int draftsWritten = 0;
};

TEST_F (CommunityPageTest, EveryMailTemplateOpensItsExactlyEscapedDraft)
{
    const juce::String to = "mailto:contact@orven.example";

    struct Case
    {
        const char* buttonTitle;
        const char* query;
    };
    // Each expected query is compared whole against what follows the fixed recipient, so any
    // change to a template's wording or escaping fails its case.
    const Case cases[] = {
        {"Submit your music",
         "?subject=Made%20with%20ORVEN%20Submission"
         "&body=Artist%20%2F%20producer%20name%3A%0A%0ATrack%20title%3A%0A%0APrivate%20listening%20link%3A%0A%0A"
         "Portrait%20or%20cover-art%20link%20(optional)%3A%0A%0AI%20confirm%20I%20own%20or%20control%20the%20"
         "submitted%20music%20and%20artwork%3A%20Yes%20%2F%20No%0AI%20grant%20ORVEN%20DAW%20permission%20to%20"
         "review%20this%20material%20for%20a%20possible%20community%20feature%3A%20Yes%20%2F%20No%0A"},
        {"Future producer spotlight",
         "?subject=Made%20with%20ORVEN%20Producer%20Premiere%20Submission"
         "&body=Producer%20%2F%20artist%20name%3A%0A%0AShort%20bio%3A%0A%0AORVEN-made%20track%20title%3A%0A%0A"
         "Private%20listening%20link%3A%0A%0APortrait%20%2F%20press-photo%20link%3A%0A%0AI%20own%20or%20control%20"
         "the%20music%20and%20image%20and%20grant%20ORVEN%20DAW%20permission%20to%20review%20this%20material%3A%20"
         "Yes%20%2F%20No%0A"},
        {"Future artist spotlight",
         "?subject=Made%20with%20ORVEN%20Artist%20Story%20Submission"
         "&body=Producer%20%2F%20artist%20name%3A%0A%0AYour%20story%3A%0A%0AORVEN-made%20track%20title%3A%0A%0A"
         "Private%20listening%20link%3A%0A%0APortrait%20%2F%20press-photo%20link%3A%0A%0AI%20own%20or%20control%20"
         "the%20music%20and%20image%20and%20approve%20review%20for%20a%20ORVEN%20community%20feature%3A%20Yes%20"
         "%2F%20No%0A"},
        {"Shape Future Community Packs",
         "?subject=ORVEN%20Sound%20Suggestion"
         "&body=Sound%20or%20preset%20idea%3A%0A%0AGenre%20%2F%20production%20context%3A%0A"},
        {"Report a Problem Directly",
         "?subject=ORVEN%20Bug%20%2F%20Issue%20Report"
         "&body=ORVEN%20version%3A%0A%0AComputer%20and%20operating%20system%3A%0A%0ASteps%20to%20reproduce%3A%0A%0A"
         "Expected%20result%3A%0A%0AActual%20result%3A%0A"},
        {"Help Shape the Next Release",
         "?subject=ORVEN%20Feature%20Request"
         "&body=Feature%20request%3A%0A%0AProduction%20workflow%20it%20would%20improve%3A%0A%0AWhy%20it%20"
         "matters%3A%0A"},
        {"Help Build the ORVEN Team",
         "?subject=ORVEN%20Team%20Application"
         "&body=Name%3A%0A%0ALocation%20%2F%20time%20zone%3A%0A%0ARole%20or%20discipline%3A%0A%0APortfolio%20%2F%20"
         "work%20samples%3A%0A%0AHow%20you%20use%20music%20technology%3A%0A%0AWhy%20you%20want%20to%20help%20"
         "build%20ORVEN%3A%0A%0AAvailability%3A%0A%0ANote%3A%20This%20is%20an%20expression%20of%20interest%2C%20"
         "not%20an%20offer%20of%20employment.%0A"},
    };

    for (const auto& c : cases)
    {
        // Cleared for each case, so the count below reflects this click alone.
        launched.clear();
        click (buttonTitled (c.buttonTitle));
        // Fatal, so launched[0] is read only when exactly one link was launched.
        ASSERT_EQ (launched.size(), 1) << c.buttonTitle;
        EXPECT_EQ (launched[0], to + c.query) << c.buttonTitle;
    }

    // Every other byte of UTF-8 is escaped; the six unreserved marks and brackets stay.
    EXPECT_EQ (CommunityPage::makeContactEmailLink (juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 _-.~()+&=")),
                                                    "a\r\nb#?"),
               to + "?subject=Caf%C3%A9%20_-.~()%2B%26%3D&body=a%0D%0Ab%23%3F");
}

TEST_F (CommunityPageTest, LocalDraftsDialogCountsAndOpensTheFolderOnlyWhenThereAreDrafts)
{
    struct Case
    {
        int drafts;
        const char* messageStart;
        const char* firstButton;
    };
    // With no drafts, the dialog offers OK instead of the folder; one and three drafts check the
    // singular and plural wording.
    const Case cases[] = {
        {0,
         "No local preview drafts have been saved yet. After a successful WAV render, use Prepare Preview in ORVEN "
         "Hub from the DAW.",
         "OK"},
        {1, "1 private local draft is saved on this computer. Nothing is uploaded or public.", "Open Draft Folder"},
        {3, "3 private local drafts are saved on this computer. Nothing is uploaded or public.", "Open Draft Folder"},
    };

    for (const auto& c : cases)
    {
        writeDrafts (c.drafts - draftsWritten);

        // Each count opens the dialog twice, once answered with its first button and once with
        // Close.
        for (const char* press : {"first", "Close"})
        {
            revealed.clear();
            click (buttonTitled ("Review local preview drafts"));
            auto* alert = orvenTest::waitForAlert();
            ASSERT_NE (alert, nullptr);
            const auto content = orvenTest::readAlert (*alert);
            EXPECT_EQ (content.title, "Local Preview Drafts");
            EXPECT_EQ (content.icon, juce::MessageBoxIconType::InfoIcon);
            EXPECT_TRUE (content.message.startsWith (c.messageStart)) << content.message;
            if (c.drafts > 0)
            {
                EXPECT_TRUE (content.message.endsWith (
                    "The DAW source WAV remains untouched.\n\n"
                    "The draft folder can be opened for owner-controlled export or deletion."))
                    << content.message;
            }
            EXPECT_EQ (content.buttons, juce::StringArray (c.firstButton, "Close"));

            // "first" stands for the case's first button, so the zero-draft case presses OK.
            const juce::String button = juce::String (press) == "first" ? c.firstButton : press;
            ASSERT_TRUE (orvenTest::pressAlertButton (*alert, button));

            // Only Open Draft Folder with at least one draft reveals the folder; OK and Close
            // reveal nothing.
            const bool opensFolder = c.drafts > 0 && button == "Open Draft Folder";
            EXPECT_EQ (revealed, opensFolder ? juce::StringArray (draftsDir().getFullPathName()) : juce::StringArray())
                << c.drafts << " " << button;
        }
    }
    // None of the dialog's buttons launches a link.
    EXPECT_TRUE (launched.isEmpty());
}

TEST_F (CommunityPageTest, DraftsDialogOutlivingThePageDoesNothing)
{
    writeDrafts (2);
    int revealsAfterDeath = 0;
    // The counter replaces the fixture's recorder, so any reveal after the page is gone would be
    // counted.
    page->revealInFileBrowser = [&] (const juce::File&) { ++revealsAfterDeath; };
    page->reviewLocalDrafts();
    auto* alert = orvenTest::waitForAlert();
    ASSERT_NE (alert, nullptr);

    // The alert is still open when the page is destroyed; pressing its button afterwards must not
    // call back into the page.
    page.reset();
    ASSERT_TRUE (orvenTest::pressAlertButton (*alert, "Open Draft Folder"));
    EXPECT_EQ (revealsAfterDeath, 0);
}

TEST_F (CommunityPageTest, MessageBoxesGoThroughTheOwnersDialogs)
{
    struct Shown
    {
        HubDialogs::Icon icon;
        juce::String title, message, buttons;
    };
    std::vector<Shown> shown;
    std::function<void (bool)> answer;

    // The owner replaces its dialogs after handing them on: the page follows.
    HubDialogs owner;
    // The forwarder is made before the owner's handlers are set, so it must consult the owner each
    // time a dialog is shown.
    page->setDialogs (HubDialogs::forwardingTo (owner));
    owner.showMessage = [&] (HubDialogs::Icon icon, const juce::String& title, const juce::String& message) {
        shown.push_back ({icon, title, message, {}});
    };
    // The continuation is kept so the test can answer later, as a user pressing a button would.
    owner.askOkCancelWithIcon = [&] (HubDialogs::Icon icon, const juce::String& title, const juce::String& message,
                                     const juce::String& ok, const juce::String& cancel,
                                     std::function<void (bool)> then)
    {
        shown.push_back ({icon, title, message, ok + "/" + cancel});
        answer = std::move (then);
    };

    writeDrafts (2);
    click (buttonTitled ("Review local preview drafts"));
    // The drafts dialog went to the owner once and opened no alert of its own.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].icon, HubDialogs::Icon::info);
    EXPECT_EQ (shown[0].title, "Local Preview Drafts");
    EXPECT_EQ (shown[0].buttons, "Open Draft Folder/Close");
    ASSERT_NE (answer, nullptr);
    // true stands for the first button, Open Draft Folder, so the folder is revealed.
    answer (true);
    EXPECT_EQ (revealed, juce::StringArray (draftsDir().getFullPathName()));

    // The content's guides and the wizard's messages reach the same owner; the wizard's checks stay beside their
    // fields.
    click (buttonTitled ("A Clean Starting Point"));
    page->openProfileWizard();
    auto* next = orvenTest::findTextButton (page->getWizard(), "Next");
    ASSERT_NE (next, nullptr);
    // The first Next reaches the name step and the second tries to leave it with the name empty.
    // The refusal is shown as the wizard's problem text, not as a dialog to the owner.
    click (*next);
    click (*next);
    EXPECT_EQ (page->getWizard().getProblemText(), "Creator name is required to finish.");
    click (*orvenTest::findTextButton (page->getWizard(), "Back"));
    click (*orvenTest::findTextButton (page->getWizard(), "Preview"));
    // The three dialogs are the drafts dialog, the guide's tip and the profile preview; the name
    // check added none.
    ASSERT_EQ (shown.size(), 3u);
    EXPECT_EQ (shown[1].title, "ORVEN Tip 001 - Preserve Headroom");
    EXPECT_EQ (shown[1].icon, HubDialogs::Icon::info);
    EXPECT_EQ (shown[2].title, "Creator Profile Preview");
    // Every message went to the owner's handlers, so no JUCE alert window is left open.
    EXPECT_EQ (orvenTest::findOpenAlert(), nullptr);
}

TEST_F (CommunityPageTest, ContentWidthLeavesRoomForTheScrollBarAndFillsThePage)
{
    auto& experience = page->getExperience();
    EXPECT_EQ (page->getViewport().getScrollBarThickness(), 6);
    EXPECT_FALSE (page->getViewport().isHorizontalScrollBarShown());

    struct Case
    {
        int width, height, contentWidth, contentHeight;
    };
    // The content is the page width less the 6-pixel scroll bar. So 814 gives 808 and the wide
    // height 2224, while 813 gives 807 and the narrow 3947. A page taller than the preferred
    // height stretches the content to 3000. A 4-pixel page gives content width 0, not a negative
    // one.
    for (const auto& c :
         {Case{814, 720, 808, 2224}, Case{813, 720, 807, 3947}, Case{1200, 3000, 1194, 3000}, Case{4, 100, 0, 3947}})
    {
        page->setSize (c.width, c.height);
        EXPECT_EQ (experience.getWidth(), c.contentWidth) << c.width;
        EXPECT_EQ (experience.getHeight(), c.contentHeight) << c.width;
        // The viewport fills the page at every size.
        EXPECT_EQ (page->getViewport().getBounds(), page->getLocalBounds());
    }

    // Renders are kept on both sides of the breakpoint.
    for (int width : {813, 814})
        orvenTest::keepRender (orvenTest::renderComponent (*page, width, 720),
                               "community-page-" + juce::String (width) + "x720");
}

TEST_F (CommunityPageTest, WizardTakesThePlaceOfTheContentAndHandsFocusBack)
{
    // Keyboard focus needs a window on the desktop.
    page->setBounds (40, 40, 1000, 700);
    ASSERT_TRUE (orvenTest::showFocusedOnDesktop (*page));
    auto& wizard = page->getWizard();
    auto& viewport = page->getViewport();
    EXPECT_TRUE (viewport.isVisible());
    EXPECT_FALSE (wizard.isVisible());

    click (buttonTitled ("Create your ORVEN profile"));
    EXPECT_TRUE (wizard.isVisible());
    EXPECT_FALSE (viewport.isVisible());
    EXPECT_EQ (wizard.getBounds(), page->getLocalBounds());
    // The focus arrives through the message loop, so the loop is pumped until the wizard or one of
    // its children has it.
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return wizard.hasKeyboardFocus (true); }));

    // Resizing while the wizard shows keeps it on the whole page.
    page->setSize (900, 650);
    EXPECT_EQ (wizard.getBounds(), juce::Rectangle<int> (0, 0, 900, 650));

    wizard.closeWizard();
    EXPECT_FALSE (wizard.isVisible());
    EXPECT_TRUE (viewport.isVisible());
    // false asks that the viewport itself, not a child, has the focus once the wizard closes.
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return viewport.hasKeyboardFocus (false); }));

    // The participation panel opens it as well; the library button goes to the owner.
    click (buttonTitled ("Create or edit your profile"));
    EXPECT_TRUE (wizard.isVisible());
    wizard.closeWizard();
    click (buttonTitled ("Get ORVEN DAW"));
    EXPECT_EQ (libraryOpened, 1);

    // The button is then found under its new accessibility title while its text is the given
    // upper-case string.
    page->setLibraryActionState ("UPDATE ORVEN DAW", "Open Library to review the verified ORVEN DAW update.");
    EXPECT_EQ (buttonTitled ("Update ORVEN DAW").getButtonText(), "UPDATE ORVEN DAW");
    // Taken off the desktop before the fixture destroys the page.
    page->removeFromDesktop();
}
} // namespace

/*
 * Tests for the product detail pane: each case builds a ProductInstance from the library fixtures,
 * hands it to DetailPane::setProduct, then checks the fact lines, button captions, tooltips,
 * bounds, scroll positions or rendered pixels that follow from it. The pane is reused within a
 * case, so each later setProduct must fully replace what the earlier product set up. Button clicks
 * reach the test through onAction, which collects the action ids, and onClose. Online state is a
 * separate input through setOnlineState, and it changes the primary and reinstall rules without a
 * new setProduct.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"
#include "support/UiDriving.h"

#include "platform/PlatformWords.h"
#include "ui/DetailPane.h"

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

// Prefix of every fact line: U+2022 followed by a space, so expectations compare whole strings.
const juce::String bullet = juce::String::charToString (0x2022) + " ";

// Takes the instance by value and returns the copy with count more notes ("Note 1", "Note 2", …)
// appended, so the caller's instance is left as it was.
ProductInstance withNotes (ProductInstance instance, int count)
{
    // Each summary is long enough that it may wrap, which makes the release-notes height depend on
    // real text layout.
    for (int i = 0; i < count; ++i)
        instance.product.releaseNotes.push_back ({"Note " + juce::String (i + 1),
                                                  "What changed in this part of the release, in a sentence or two "
                                                  "that may need a second line."});
    return instance;
}

/** The DAW as the library shows it after an install: description, release date, notes. */
ProductInstance installedDaw (const juce::File& vaulted)
{
    // Uses DetailPane::dawProductId, so the pane treats this product as the DAW and shows the
    // gallery for it.
    auto daw = withNotes (makeInstance (DetailPane::dawProductId, State::installed), 2);
    daw.product.description = "The ORVEN digital audio workstation, with its instruments, effects and mixer.";
    daw.product.releaseDate = "2026-03-01";
    // An empty File gives the DAW no vaulted installer; the scrolling test passes a real one.
    daw.vaultedInstallerPath = vaulted;
    return daw;
}

using DetailPaneTest = LibraryViewTest;

TEST_F (DetailPaneTest, EmptyPaneShowsThePlaceholderOnly)
{
    // A default pane with no product and no size set by the test.
    DetailPane pane;
    const auto image = orvenTest::renderComponent (pane, 320, 720);
    orvenTest::keepRender (image, "detail-test-empty");

    // With no product the id is empty and every action control is hidden.
    EXPECT_EQ (pane.getProductId(), "");
    EXPECT_FALSE (pane.getPrimaryButton().isVisible());
    EXPECT_FALSE (pane.getShowInFileBrowserLink().isVisible());
    EXPECT_FALSE (pane.getReinstallButton().isVisible());
    // 257 is the 250 top that facts start at plus the trailing 7, with no facts in between.
    EXPECT_EQ (pane.contentTopForGallery(), 257);
    EXPECT_EQ (pane.releaseNotesBlockHeight(), 0);

    // Column 0 is the divider colour and column 10 is the panel fill.
    EXPECT_EQ (image.getPixelAt (0, 100), L::border) << "the divider down the left edge";
    EXPECT_EQ (image.getPixelAt (10, 100), L::bgPanel);
}

TEST_F (DetailPaneTest, FactLinesFollowWhatIsKnown)
{
    DetailPane pane;

    auto bare = makeInstance ("bare", State::notInstalled);
    bare.product.sizeBytes = 0; // the size then comes from the platform asset
    pane.setProduct (bare);
    // 315.167 MB comes from the platform asset because sizeBytes is 0.
    EXPECT_EQ (pane.getFactLines(), juce::StringArray (bullet + "Version: 13.0.1", bullet + "Size: 315.167 MB"));
    // Two facts at 17 each: 250 + 34 + 7 = 291.
    EXPECT_EQ (pane.contentTopForGallery(), 250 + 2 * 17 + 7) << "facts start at 250 without a description";

    // With no platforms there is no asset to take a size from, so the Size line is left out.
    bare.product.platforms.clear();
    pane.setProduct (bare);
    EXPECT_EQ (pane.getFactLines(), juce::StringArray (bullet + "Version: 13.0.1")) << "no size known, no line";

    auto pack = makeInstance ("orven-synths", State::installed, "ORVEN Synths");
    pack.product.installType = Product::InstallType::factoryContent;
    // 1536 bytes shows as 1.5 KB, so sizes are divided by 1024.
    pack.product.sizeBytes = 1536;
    pack.product.category = "Sound pack";
    pack.product.content.credit = "ORVEN Sound Team";
    pack.product.content.licenseId = "CC-BY-4.0";
    pack.product.content.sourceUrl = "https://orven.example/packs";
    pane.setProduct (pack);
    EXPECT_EQ (pane.getFactLines(),
               juce::StringArray (bullet + "Version: 13.0.1", bullet + "Category: Sound pack", bullet + "Size: 1.5 KB",
                                  bullet + "Installed: v13.0.1", bullet + "Credit: ORVEN Sound Team",
                                  bullet + "License: CC-BY-4.0", bullet + "Source: https://orven.example/packs"));

    pack.product.installType = Product::InstallType::application;
    pane.setProduct (pack);
    // As an application the pack keeps only its first four lines; Credit, License and Source are
    // gone.
    EXPECT_EQ (pane.getFactLines().size(), 4) << "content credits only for content packs";
}

TEST_F (DetailPaneTest, AnUpdateThroughAPatchNamesIt)
{
    DetailPane pane;
    auto update = withPatchFromVault (makeInstance (DetailPane::dawProductId, State::updateAvailable));
    pane.setProduct (update);
    // The update fact gives the patch size, the version it patches from and the full size for
    // comparison.
    EXPECT_EQ (pane.getFactLines(),
               juce::StringArray (bullet + "Version: 13.0.1", bullet + "Size: 315.167 MB",
                                  bullet + "Update: 8.3 MB, a patch from 13.0.0 (315.2 MB in full)",
                                  bullet + "Installed: v13.0.0"));
    orvenTest::keepRender (orvenTest::renderComponent (pane, 320, 720), "detail-test-update-through-patch");

    // Replaces the vault hash with a different 64-character value, so the patch no longer starts
    // from what the Vault holds.
    update.vaultedSha256 = juce::String::repeatedString ("d", 64);
    pane.setProduct (update);
    EXPECT_EQ (pane.getFactLines().size(), 3) << "no patch from what the Vault holds, no line";
}

/** How tall a release note's summary is when wrapped whole to the notes' column of a pane that wide. */
int wholeSummaryHeight (const juce::String& summary, int paneWidth)
{
    juce::AttributedString text;
    text.setText (summary);
    text.setFont (juce::Font (10.5f));
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // The notes column is 60 narrower than the pane: 320 gives a 260-pixel wrap width.
    layout.createLayout (text, (float)(paneWidth - 60));
    // Rounded up to whole pixels, as the pane's integer heights are.
    return (int)std::ceil (layout.getHeight());
}

TEST_F (DetailPaneTest, ReleaseNotesAreShownWhole)
{
    DetailPane pane;
    pane.setSize (320, 800);
    auto product = withNotes (makeInstance ("a", State::notInstalled), 8);
    // Note 4 gets twelve repeats of a sentence, so it wraps over many lines.
    product.product.releaseNotes[3].summary = juce::String::repeatedString ("A long account of what changed. ", 12);
    pane.setProduct (product);

    // Each note takes its title (16), its summary as wrapped and a gap of 8; the box adds 42 for its heading.
    int expected = 42;
    for (const auto& note : product.product.releaseNotes)
        expected += 24 + wholeSummaryHeight (note.summary, 320);
    EXPECT_EQ (pane.releaseNotesBlockHeight(), expected);
    // Over 50 pixels at a 10.5 font shows the whole summary is counted, not a clipped part.
    EXPECT_GT (wholeSummaryHeight (product.product.releaseNotes[3].summary, 320), 5 * 10)
        << "the long summary runs over more than the three lines a note used to be cut to";

    auto daw = installedDaw ({});
    pane.setProduct (daw);
    // Both DAW notes have the same summary, so note 0's height counts twice.
    const auto notes = 42 + 2 * (24 + wholeSummaryHeight (daw.product.releaseNotes[0].summary, 320));
    EXPECT_EQ (pane.releaseNotesBlockHeight(), notes);
    // Description, four facts (version, released, size, installed) and two notes.
    EXPECT_EQ (pane.contentTopForGallery(), 250 + 72 + 4 * 17 + 10 + notes + 7);
}

TEST_F (DetailPaneTest, ButtonsFromTheBottomUp)
{
    DetailPane pane;
    pane.setSize (320, 800);

    pane.setProduct (makeInstance ("orven-synths", State::cached));
    // The close button is 24 square, 16 in from the top and right: 320 − 16 − 24 = 280.
    EXPECT_EQ (pane.getCloseButton().getBounds(), juce::Rectangle<int> (280, 16, 24, 24));
    // The link is at the bottom: 800 − 16 − 20 = 764.
    EXPECT_EQ (pane.getShowInFileBrowserLink().getBounds(), juce::Rectangle<int> (16, 764, 288, 20));
    // The primary button ends 8 above the link: 720 + 36 + 8 = 764.
    EXPECT_EQ (pane.getPrimaryButton().getBounds(), juce::Rectangle<int> (16, 720, 288, 36));
    EXPECT_FALSE (pane.getReinstallButton().isVisible()) << "cached: no REINSTALL";
    EXPECT_EQ (pane.getPrimaryButton().getButtonText(), "INSTALL");
    EXPECT_EQ (pane.getShowInFileBrowserLink().getButtonText(), platformWords::showInFileBrowser());

    pane.setProduct (makeInstance ("orven-synths", State::installed));
    EXPECT_TRUE (pane.getReinstallButton().isVisible());
    // Installed: REINSTALL takes the lowest button slot, and the primary button moves up by 36 + 8
    // to 676.
    EXPECT_EQ (pane.getReinstallButton().getBounds(), juce::Rectangle<int> (16, 720, 288, 36));
    EXPECT_EQ (pane.getPrimaryButton().getBounds(), juce::Rectangle<int> (16, 676, 288, 36));
}

TEST_F (DetailPaneTest, CancelSitsBesideTheProgressWhileTheProductDownloads)
{
    DetailPane pane;
    juce::StringArray sent;
    pane.onAction = [&sent] (const juce::String& id) { sent.add (id); };

    auto daw = installedDaw ({});
    daw.state = State::downloading;
    daw.downloadProgress = 0.5;
    daw.downloadFigures.bytesDone = 2 * 1024 * 1024;
    daw.downloadFigures.bytesTotal = 4 * 1024 * 1024;
    daw.downloadFigures.bytesPerSecond = 0.0;
    // A stalled download: zero speed while waiting for the server, which the layout must still
    // handle.
    daw.downloadFigures.waitingForServer = true;

    // The pane's height in the hub's smallest, opening and a large window.
    for (const auto height : {454, 574, 854})
    {
        pane.setSize (320, height);
        pane.setProduct (daw);
        auto& cancel = pane.getCancelButton();
        ASSERT_TRUE (cancel.isVisible()) << height;
        EXPECT_EQ (cancel.getButtonText(), "CANCEL");
        // CANCEL ends 16 from the right edge: 212 + 92 = 304; at height 454 its top is 374.
        EXPECT_EQ (cancel.getBounds(), juce::Rectangle<int> (212, height - 80, 92, 36)) << height;
        // PAUSE beside it, a quarter of the column at most; the progress keeps the rest.
        EXPECT_TRUE (pane.getPauseButton().isVisible());
        // PAUSE is 72 wide, a quarter of the 288 column, and ends 8 before CANCEL: 132 + 72 + 8 =
        // 212.
        EXPECT_EQ (pane.getPauseButton().getBounds(), juce::Rectangle<int> (132, height - 80, 72, 36)) << height;
        // The primary button keeps 16 to 124, 8 short of PAUSE, and is disabled while the download
        // runs.
        EXPECT_EQ (pane.getPrimaryButton().getBounds(), juce::Rectangle<int> (16, height - 80, 108, 36)) << height;
        EXPECT_FALSE (pane.getPrimaryButton().isEnabled());
        EXPECT_TRUE (pane.getPrimaryButton().getTooltip().contains ("CANCEL in its details"));
        const auto image = orvenTest::renderComponent (pane);
        orvenTest::keepRender (image, "detail-test-downloading-" + juce::String (height));
        // More than 20 bright pixels inside CANCEL, 4 in from its edges, shows the caption text
        // was painted and not just the fill.
        EXPECT_GT (orvenTest::countPixels (image, cancel.getBounds().reduced (4),
                                           [] (juce::Colour c) { return c.getBrightness() > 0.8f; }),
                   20)
            << "the caption is drawn";
    }

    // Clicks reach the pane as it was laid out last, at height 854.
    orvenTest::click (pane.getCancelButton());
    orvenTest::click (pane.getPauseButton());
    EXPECT_EQ (sent, juce::StringArray ({"cancel", "pause"}));

    // Once the download ends there is nothing to cancel, and the primary button has the column again.
    daw.state = State::installed;
    pane.setProduct (daw);
    EXPECT_FALSE (pane.getCancelButton().isVisible());
    // With the download over, the primary button spans the full column again: 320 − 2 × 16 = 288.
    EXPECT_EQ (pane.getPrimaryButton().getWidth(), 288);
}

TEST_F (DetailPaneTest, APausedDownloadAndAnUpdateAreSaidAboveTheButton)
{
    DetailPane pane;
    juce::StringArray sent;
    pane.onAction = [&sent] (const juce::String& id) { sent.add (id); };
    pane.setOnlineState (true);

    // Paused: how far it got over RESUME, and CANCEL (which deletes the bytes) beside it; nothing to pause.
    auto paused = installedDaw ({});
    paused.state = State::notInstalled;
    // Not installed, with no installed version but paused bytes kept, makes the primary button
    // RESUME.
    paused.installedVersion = {};
    paused.pausedBytes = 160 * 1024 * 1024;
    // 330476601 bytes is 315.2 MB and 160 × 1024 × 1024 is 160.0 MB, both divided by 1024².
    paused.pausedTotal = 330476601;
    pane.setSize (320, 720);
    pane.setProduct (paused);
    orvenTest::keepRender (orvenTest::renderComponent (pane), "detail-test-paused");
    EXPECT_EQ (pane.getDownloadDetailLines(), juce::StringArray ("Paused at 160.0 MB of 315.2 MB"));
    EXPECT_EQ (pane.getPrimaryButton().getButtonText(), "RESUME");
    EXPECT_TRUE (pane.getCancelButton().isVisible());
    EXPECT_FALSE (pane.getPauseButton().isVisible());
    // The download detail lines end 6 pixels above the primary button.
    EXPECT_EQ (pane.getDownloadDetailArea().getBottom() + 6, pane.getPrimaryButton().getY());
    orvenTest::click (pane.getPrimaryButton());
    orvenTest::click (pane.getCancelButton());
    EXPECT_EQ (sent, juce::StringArray ({"resume", "cancel"}));

    // An update: the release notes in the body, the versions it goes between right above UPDATE.
    auto update = withNotes (makeInstance (DetailPane::dawProductId, State::updateAvailable), 3);
    update.product.version = "13.0.0";
    update.availableVersion = "13.0.0";
    update.installedVersion = "12.0.0";
    update.product.description = "The ORVEN digital audio workstation, with its instruments, effects and mixer.";
    pane.setProduct (update);
    orvenTest::keepRender (orvenTest::renderComponent (pane), "detail-test-update-notes");
    EXPECT_EQ (pane.getDownloadDetailLines(),
               juce::StringArray (juce::String (juce::CharPointer_UTF8 ("Installed 12.0.0 \xc2\xb7 Offered 13.0.0"))));
    EXPECT_EQ (pane.getPrimaryButton().getButtonText(), "UPDATE");
    EXPECT_GT (pane.releaseNotesBlockHeight(), 0);
    EXPECT_FALSE (pane.getCancelButton().isVisible());
}

TEST_F (DetailPaneTest, ReinstallNeedsTheVaultCopy)
{
    DetailPane pane;
    pane.setSize (320, 800);

    auto installed = makeInstance ("orven-synths", State::installed);
    installed.vaultedInstallerPath = makeVaultedInstaller();
    pane.setProduct (installed);
    EXPECT_TRUE (pane.getReinstallButton().isEnabled());
    EXPECT_EQ (pane.getReinstallButton().getTooltip(), "Reinstall from the Vault (no download needed)");

    auto update = makeInstance ("orven-synths", State::updateAvailable);
    // A sibling path the test never creates, so the Vault copy is missing and REINSTALL is
    // disabled.
    update.vaultedInstallerPath = installed.vaultedInstallerPath.getSiblingFile ("gone.dmg");
    pane.setProduct (update);
    EXPECT_TRUE (pane.getReinstallButton().isVisible());
    EXPECT_FALSE (pane.getReinstallButton().isEnabled());
    EXPECT_TRUE (pane.getReinstallButton().getTooltip().startsWith ("Installer not in the Vault "));
    EXPECT_TRUE (pane.getReinstallButton().getTooltip().endsWith ("download it once to enable offline reinstall"));

    const auto image = orvenTest::renderComponent (pane);
    orvenTest::keepRender (image, "detail-test-reinstall-disabled");

    // Online, an installed product without its installer offers to fetch it in REINSTALL's place.
    juce::StringArray sent;
    pane.onAction = [&sent] (const juce::String& id) { sent.add (id); };
    auto installedNoCopy = installed;
    installedNoCopy.vaultedInstallerPath = update.vaultedInstallerPath;
    pane.setProduct (installedNoCopy);
    // Going online after setProduct still relabels the row, so the online rule is applied again on
    // each state change.
    pane.setOnlineState (true);
    EXPECT_EQ (pane.getReinstallButton().getButtonText(), "DOWNLOAD INSTALLER");
    EXPECT_TRUE (pane.getReinstallButton().isEnabled());
    EXPECT_EQ (pane.getReinstallButton().getTooltip(),
               "Download the installer to the Vault, so that REINSTALL works offline");
    orvenTest::keepRender (orvenTest::renderComponent (pane), "detail-test-download-installer");
    orvenTest::click (pane.getReinstallButton());
    EXPECT_EQ (sent, juce::StringArray ("download-installer"));

    // Once it is in the Vault, the row is REINSTALL again and reinstalls.
    pane.setProduct (installed);
    EXPECT_EQ (pane.getReinstallButton().getButtonText(), "REINSTALL");
    orvenTest::click (pane.getReinstallButton());
    EXPECT_EQ (sent, juce::StringArray ({"download-installer", "reinstall"}));
    pane.setOnlineState (false);
    // Back offline with the missing copy, the same state as the image rendered earlier, so its
    // pixels can be checked against these bounds.
    pane.setProduct (update);
    const auto reinstall = pane.getReinstallButton().getBounds();
    // At the left edge the outline colour, 8 pixels in the panel fill: the disabled button is
    // drawn as an outline with no fill.
    EXPECT_EQ (image.getPixelAt (reinstall.getX(), reinstall.getCentreY()), L::border) << "outline only";
    EXPECT_EQ (image.getPixelAt (reinstall.getX() + 8, reinstall.getCentreY()), L::bgPanel);
}

TEST_F (DetailPaneTest, TheTextAndTheGalleryScrollAboveTheButtonsAtEverySize)
{
    DetailPane pane;
    const auto daw = installedDaw (makeVaultedInstaller());
    auto& viewport = pane.getBodyViewport();
    auto& gallery = pane.getGallery();

    // The pane at the smallest window, the opening window and a tall one.
    for (const int height : {454, 620, 1400})
    {
        // Failures inside the loop are labelled with the height they happened at.
        SCOPED_TRACE (height);
        pane.setSize (320, height);
        pane.setProduct (daw);
        const auto top = pane.contentTopForGallery();
        const auto primaryY = pane.getPrimaryButton().getY();

        ASSERT_TRUE (viewport.isVisible());
        // Between the close button and the buttons; the body's content is the pane's layout moved up by its top.
        EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 44, 320, primaryY - 8 - 44));
        ASSERT_TRUE (gallery.isVisible());
        // The gallery's y is the pane's content top plus 26, less the viewport's 44, because the
        // body's origin is the viewport's top.
        EXPECT_EQ (gallery.getBounds(), juce::Rectangle<int> (16, top + 26 - 44, 288, gallery.getContentHeight (288)))
            << "the gallery whole, at its full height";
        auto* body = viewport.getViewedComponent();
        ASSERT_NE (body, nullptr);
        // The body is never shorter than the viewport, and otherwise ends 8 below the gallery.
        EXPECT_EQ (body->getHeight(), std::max (viewport.getHeight(), gallery.getBottom() + 8));

        // The end of the gallery can be reached with the keyboard, and the top again.
        pane.keyPressed (juce::KeyPress (juce::KeyPress::endKey));
        // End scrolls to the largest position, body height less view height.
        EXPECT_EQ (viewport.getViewPositionY(), body->getHeight() - viewport.getViewHeight());
        EXPECT_TRUE (
            viewport.getViewArea().contains (gallery.getBounds().withHeight (1).withY (gallery.getBottom() - 1)))
            << "the gallery's last row is in view";
        orvenTest::keepRender (orvenTest::renderComponent (pane),
                               "detail-test-daw-scrolled-to-end-320x" + juce::String (height));
        pane.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
        EXPECT_EQ (viewport.getViewPositionY(), 0);
        orvenTest::keepRender (orvenTest::renderComponent (pane), "detail-test-daw-320x" + juce::String (height));

        // And with the wheel, a notch at a time.
        if (body->getHeight() > viewport.getViewHeight())
        {
            juce::MouseWheelDetails wheel{};
            // A negative deltaY turns the wheel toward the bottom, so the view moves down from 0.
            wheel.deltaY = -1.0f;
            const auto event =
                juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {40.0f, 100.0f}, {}, 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &viewport, &viewport, juce::Time::getCurrentTime(), {40.0f, 100.0f},
                                  juce::Time::getCurrentTime(), 0, false);
            viewport.mouseWheelMove (event, wheel);
            EXPECT_GT (viewport.getViewPositionY(), 0) << "a wheel turn scrolls the body";
            // Home resets the scroll so the next height starts at the top, which the check after
            // the loop confirms.
            pane.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
        }
    }
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    auto other = daw;
    // Only the letter case differs from the DAW id.
    other.product.id = "ORVEN-DAW";
    pane.setProduct (other);
    EXPECT_FALSE (gallery.isVisible()) << "the id is compared exactly";

    pane.setProduct (daw);
    // clearProduct hides the body and the buttons again, as in the empty pane.
    pane.clearProduct();
    EXPECT_FALSE (viewport.isVisible());
    EXPECT_FALSE (pane.getPrimaryButton().isVisible());
}

TEST_F (DetailPaneTest, ButtonsSendTheirActionIds)
{
    DetailPane pane;
    pane.setSize (320, 800);
    auto installed = makeInstance ("orven-synths", State::installed);
    installed.product.installType = Product::InstallType::factoryContent;
    installed.vaultedInstallerPath = makeVaultedInstaller();
    pane.setProduct (installed);

    juce::StringArray sent;
    int closes = 0;
    pane.onAction = [&sent] (const juce::String& id) { sent.add (id); };
    pane.onClose = [&closes] { ++closes; };

    orvenTest::click (pane.getShowInFileBrowserLink());
    orvenTest::click (pane.getReinstallButton());
    orvenTest::click (pane.getPrimaryButton());
    orvenTest::click (pane.getCloseButton());
    EXPECT_EQ (closes, 1);
    // For installed factory content the primary button sends "reveal", the same id as the link;
    // the close button goes to onClose instead.
    EXPECT_EQ (sent, juce::StringArray ({"reveal", "reinstall", "reveal"}));
}

TEST_F (DetailPaneTest, OnlineStateFeedsThePrimaryRule)
{
    DetailPane pane;
    pane.setSize (320, 800);
    pane.setProduct (makeInstance ("orven-synths", State::notInstalled));
    // Offline and not installed, the primary button is disabled.
    EXPECT_FALSE (pane.getPrimaryButton().isEnabled());

    pane.setVisible (true);
    auto& repaints = orvenTest::RepaintCounter::attachTo (pane);
    pane.setOnlineState (true);
    EXPECT_TRUE (pane.getPrimaryButton().isEnabled());
    EXPECT_EQ (pane.getPrimaryButton().getButtonText(), "DOWNLOAD");
    // The count restarts after the first change, so only the repeated call below is measured.
    repaints.reset();
    pane.setOnlineState (true);
    // Setting the same online state again causes no repaint.
    EXPECT_EQ (repaints.getCount(), 0);
}
} // namespace

/*
 * Tests ProductCard on its own: the bounds of its buttons, its colours sampled at fixed pixels of
 * a render, its primary action, its overflow menu and its callbacks. Each test builds an instance
 * with makeInstance, wraps it in a card and either renders it or reads its child components. A new
 * card is offline until setOnlineState(true), so any action that needs the network is disabled
 * before that call. Pixel coordinates assume the fixed 272×380 size that render uses.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"
#include "support/UiDriving.h"

#include "platform/PlatformWords.h"
#include "ui/HubDisplayRules.h"
#include "ui/ProductCard.h"

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

// ProductGridTest expects getCardWidth(600) to be 272, so these renders match a real grid card.
// Every sampled coordinate in this file depends on this width and the height below.
constexpr int cardWidth = 272; // a card of the two-column grid at 600
constexpr int cardHeight = 380;

// One popup-menu item flattened so that a whole menu can be compared as a vector. In the expected
// tables, separators carry id 0 and empty text and are compared only by their flag.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled;
    bool separator;
};

// Walks the menu with MenuItemIterator and copies each item's id, text, enabled flag and separator
// flag, in menu order.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({item.itemID, item.text, item.isEnabled, item.isSeparator});
    }
    return entries;
}

class ProductCardTest : public LibraryViewTest
{
protected:
    // Renders at the fixed card size and keeps the image under "card-test-" plus the given name.
    // The image is returned for pixel checks.
    juce::Image render (ProductCard& card, const juce::String& keepAs)
    {
        auto image = orvenTest::renderComponent (card, cardWidth, cardHeight);
        orvenTest::keepRender (image, "card-test-" + keepAs);
        return image;
    }
};

// Bounds follow from 272×380. The primary button is inset 10 on each side, giving width 252, and
// its top is 380 - 10 - 36 = 334. The overflow button sits 4 from the top and right edges: 272 - 4
// - 24 = 244.
TEST_F (ProductCardTest, LayoutOfButtons)
{
    ProductCard card (makeInstance ("orven-daw", State::notInstalled));
    card.setSize (cardWidth, cardHeight);
    EXPECT_EQ (card.getPrimaryButton().getBounds(), juce::Rectangle<int> (10, 334, 252, 36));
    EXPECT_EQ (card.getOverflowButton().getBounds(), juce::Rectangle<int> (244, 4, 24, 24));
    EXPECT_EQ (card.getOverflowButton().getName(), "More");
    EXPECT_EQ (card.getOverflowButton().getTooltip(), "More options");

    // At 12 wide the insets would leave 12 - 20 = -8. The expected width is 0, so the layout
    // clamps at zero.
    card.setSize (12, 30);
    EXPECT_EQ (card.getPrimaryButton().getBounds(), juce::Rectangle<int> (10, 10, 0, 10)) << "never negative";
}

TEST_F (ProductCardTest, ChipColoursPerState)
{
    // Two samples on row y 242 tell an outlined chip from a filled one. If both pixels match the
    // state colour, the chip is filled; the panel colour at x 14 means an outline only.
    struct Row
    {
        State state;
        juce::Colour atLeftEdge; // x 12: the outline or the fill
        juce::Colour insideLeft; // x 14: the fill, or the card body without one
    };
    // Busy and update states are filled with the warning colour and installed is filled with
    // success. Cached is outlined in the border colour and notInstalled in cyan.
    const Row rows[] = {
        {State::downloading, L::warning, L::warning},     {State::installing, L::warning, L::warning},
        {State::updateAvailable, L::warning, L::warning}, {State::installed, L::success, L::success},
        {State::cached, L::border, L::bgPanel},           {State::notInstalled, L::accentCyan, L::bgPanel},
    };

    for (const auto& row : rows)
    {
        ProductCard card (makeInstance ("orven-daw", row.state));
        const auto image = render (card, "chip-" + ProductInstance::getStateLogWord (row.state));
        SCOPED_TRACE (ProductInstance::getStateLogWord (row.state).toStdString());
        EXPECT_EQ (image.getPixelAt (12, 242), row.atLeftEdge);
        EXPECT_EQ (image.getPixelAt (14, 242), row.insideLeft);
        // x 9 lies left of the chip's start at x 12, so it must still show the card body.
        EXPECT_EQ (image.getPixelAt (9, 242), L::bgPanel) << "nothing left of the chip";
    }
}

// A cached card at rest. Each sample point shows one part of it: the body at the centre of y 300,
// the outline at x 0, and the artwork well at (4,40). At (4,158) the pixel must be darker than the
// well, showing the gradient. More than 100 bright pixels in the top artwork area show that the
// logo is drawn.
TEST_F (ProductCardTest, BodyArtworkAndOutline)
{
    ProductCard card (makeInstance ("orven-daw", State::cached));
    const auto image = render (card, "resting");

    EXPECT_EQ (image.getPixelAt (cardWidth / 2, 300), L::bgPanel) << "resting body";
    EXPECT_EQ (image.getPixelAt (0, 250), L::border) << "outline";
    EXPECT_EQ (image.getPixelAt (4, 40), L::bgSunken) << "artwork well above the gradient";
    EXPECT_LT (image.getPixelAt (4, 158).getBrightness(), L::bgSunken.getBrightness()) << "darkened towards the text";
    EXPECT_GT (orvenTest::countPixels (image, {16, 16, cardWidth - 32, 128},
                                       [] (juce::Colour c) { return c.getBrightness() > 0.6f; }),
               100)
        << "the logo is drawn";
}

// An update that fetches a patch says its size on the version row; the version is then on the chip.
TEST_F (ProductCardTest, AnUpdateThroughAPatchSaysWhatItCosts)
{
    // The two cards differ only in the patch, so comparing their renders isolates what the patch
    // adds.
    ProductCard plain (makeInstance ("orven-daw", State::updateAvailable));
    ProductCard patched (withPatchFromVault (makeInstance ("orven-daw", State::updateAvailable)));
    const auto before = render (plain, "update");
    const auto after = render (patched, "update-through-patch");

    // computeLayout is static, so the version row's rectangle comes from the card's own layout
    // rules rather than being hard-coded here.
    const auto versionRow = ProductCard::computeLayout (cardWidth, cardHeight).version;
    EXPECT_GT (
        orvenTest::countDifferentPixels (before.getClippedImage (versionRow), after.getClippedImage (versionRow)), 50);
    EXPECT_EQ (orvenTest::countDifferentPixels (before.getClippedImage ({0, 0, cardWidth, versionRow.getY()}),
                                                after.getClippedImage ({0, 0, cardWidth, versionRow.getY()})),
               0)
        << "nothing else changes";

    // The whole text fits the row: its last pixels stop short of the row's end.
    const auto inked = orvenTest::countPixels (after, versionRow.withTrimmedLeft (versionRow.getWidth() - 8),
                                               [] (juce::Colour c) { return c.getBrightness() > 0.4f; });
    // Only the last 8 pixels of the row are searched for ink brighter than 0.4. Finding none shows
    // the text ends before the card's edge.
    EXPECT_EQ (inked, 0) << "clipped at the card's edge";
}

TEST_F (ProductCardTest, DisabledButtonIsAnOutlineOnlyEnabledIsFilled)
{
    auto downloading = makeInstance ("orven-daw", State::downloading);
    // A progress of 0.425 is expected to read "42%" on the disabled button.
    downloading.downloadProgress = 0.425;
    ProductCard busy (downloading);
    const auto busyImage = render (busy, "downloading");
    EXPECT_EQ (busy.getPrimaryButton().getButtonText(), "42%");
    EXPECT_FALSE (busy.getPrimaryButton().isEnabled());
    // The button's bounds start at x 10, so that pixel is its outline. x 20 is inside, where a
    // disabled button keeps the panel colour and an enabled one is filled.
    EXPECT_EQ (busyImage.getPixelAt (10, 352), L::border);
    EXPECT_EQ (busyImage.getPixelAt (20, 352), L::bgPanel) << "no fill inside a disabled button";

    ProductCard download (makeInstance ("orven-daw", State::notInstalled));
    // Downloading needs the network, so this card is put online before its fill is checked. The
    // installed card below is not put online and is still filled, because Open does not wait for
    // the network.
    download.setOnlineState (true);
    const auto downloadImage = render (download, "download-online");
    EXPECT_EQ (downloadImage.getPixelAt (20, 352), L::accentOrange);

    ProductCard open (makeInstance ("orven-daw", State::installed));
    EXPECT_EQ (render (open, "installed").getPixelAt (20, 352), L::accentCyan);
    EXPECT_EQ (open.getPrimaryButton().getButtonText(), "Open");
    EXPECT_EQ (open.getPrimaryButton().getTooltip(), "Launch ORVEN DAW");
}

TEST_F (ProductCardTest, LongChipTextIsClippedToTheCard)
{
    auto update = makeInstance ("orven-daw", State::updateAvailable);
    // The version is "13.0." repeated 40 times, 200 characters, which is far wider than the card.
    // This forces the chip to its widest.
    update.availableVersion = juce::String::repeatedString ("13.0.", 40);
    ProductCard card (update);
    const auto image = render (card, "long-chip");

    // The chip starts at x 12 and is 272 - 24 = 248 wide, so it ends at 260. x 258 is inside it
    // and x 262 is outside.
    EXPECT_EQ (image.getPixelAt (cardWidth - 14, 242), L::warning) << "the chip runs to the width less 24";
    EXPECT_EQ (image.getPixelAt (cardWidth - 10, 242), L::bgPanel);
}

TEST_F (ProductCardTest, OnlineStateAppliesTheRuleAndRepeatsAreIgnored)
{
    ProductCard card (makeInstance ("orven-daw", State::notInstalled));
    card.setSize (cardWidth, cardHeight);
    card.setVisible (true);
    EXPECT_FALSE (card.getPrimaryButton().isEnabled()) << "offline until told otherwise";

    // Counts repaints from now on. A real change must repaint, and a repeat of the same state must
    // not, so setOnlineState compares with the current flag first.
    auto& repaints = orvenTest::RepaintCounter::attachTo (card);
    card.setOnlineState (true);
    EXPECT_TRUE (card.getPrimaryButton().isEnabled());
    EXPECT_GT (repaints.getCount(), 0);

    repaints.reset();
    card.setOnlineState (true);
    EXPECT_EQ (repaints.getCount(), 0);
}

TEST_F (ProductCardTest, PrimaryClickSendsTheActionOnlyWhenEnabled)
{
    ProductCard card (makeInstance ("orven-daw", State::notInstalled));
    juce::StringArray sent;
    // onAction receives the action id as a string. A click on the disabled button sends nothing.
    card.onAction = [&sent] (const juce::String& id) { sent.add (id); };

    orvenTest::click (card.getPrimaryButton());
    EXPECT_TRUE (sent.isEmpty()) << "offline: disabled";

    card.setOnlineState (true);
    orvenTest::click (card.getPrimaryButton());
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0], "download");

    // The instance is swapped on the same card. A cached product's primary action becomes
    // "install".
    card.setProductInstance (makeInstance ("orven-daw", State::cached));
    orvenTest::click (card.getPrimaryButton());
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ (sent[1], "install");
}

TEST_F (ProductCardTest, ClickOnTheSurfaceSelects)
{
    ProductCard card (makeInstance ("orven-daw", State::notInstalled));
    card.setSize (cardWidth, cardHeight);
    int selected = 0;
    card.onSelected = [&selected] { ++selected; };

    // A release inside the card selects it. A release at y 385, past the 380-pixel height, does
    // not, so the card checks where the release happens rather than selecting on every mouseUp.
    card.mouseUp (orvenTest::mouseEventAt (card, {100, 200}));
    EXPECT_EQ (selected, 1);
    card.mouseUp (orvenTest::mouseEventAt (card, {100, cardHeight + 5})); // released after dragging off the card
    EXPECT_EQ (selected, 1);
}

TEST_F (ProductCardTest, OverflowMenuPerState)
{
    const auto reveal = platformWords::showInFileBrowser();
    const juce::String uninstall ("Uninstall" + juce::String::charToString (0x2026));
    const juce::String verify ("Verify Installation");
    const auto installer = makeVaultedInstaller();

    auto notVaulted = makeInstance ("orven-daw", State::notInstalled);
    // The path names a file that does not exist. Compared with the "vaulted" row, where the file
    // exists, only Delete from Vault changes from disabled to enabled, so the card looks at the
    // file on disk, not only at whether a path is set.
    notVaulted.vaultedInstallerPath = installer.getSiblingFile ("deleted-behind-our-back.dmg");

    auto cached = makeInstance ("orven-daw", State::cached);
    cached.vaultedInstallerPath = installer;

    auto downloading = makeInstance ("orven-daw", State::downloading);
    downloading.vaultedInstallerPath = installer; // an older installer is in the Vault

    auto installing = makeInstance ("orven-daw", State::installing);
    installing.vaultedInstallerPath = installer;

    auto installedNoInstaller = makeInstance ("orven-daw", State::installed);
    // Reuses the missing path, so this installed product has no installer on disk.
    installedNoInstaller.vaultedInstallerPath = notVaulted.vaultedInstallerPath;

    struct Row
    {
        std::string name;
        ProductInstance instance;
        std::vector<MenuEntry> expected;
        // Defaults to false, so only the row that sets it sees the online menu.
        bool online = false;
    };
    // Ids in the tables: 1 reveal, 6 verify, 2 uninstall, 20 pause, 4 cancel, 5 download
    // installer, 3 delete. In every row, reveal is enabled and a separator comes just before
    // Delete. Verify and uninstall are enabled only in the installed rows. The two installed rows
    // differ only in the online flag; offline, Download installer is missing, not disabled.
    const Row rows[] = {
        {"Vault file gone",
         notVaulted,
         {{1, reveal, true, false},
          {6, verify, false, false},
          {2, uninstall, false, false},
          {0, {}, true, true},
          {3, "Delete from Vault", false, false}}},
        {"vaulted",
         cached,
         {{1, reveal, true, false},
          {6, verify, false, false},
          {2, uninstall, false, false},
          {0, {}, true, true},
          {3, "Delete from Vault", true, false}}},
        {"downloading",
         downloading,
         {{1, reveal, true, false},
          {6, verify, false, false},
          {2, uninstall, false, false},
          {20, "Pause Download", true, false},
          {4, "Cancel Download", true, false},
          {0, {}, true, true},
          {3, "Delete from Vault", false, false}}},
        {"installing from the Vault",
         installing,
         {{1, reveal, true, false},
          {6, verify, false, false},
          {2, uninstall, false, false},
          {0, {}, true, true},
          {3, "Delete from Vault", false, false}}},
        {"installed, its installer not in the Vault: it can be fetched",
         installedNoInstaller,
         {{1, reveal, true, false},
          {6, verify, true, false},
          {2, uninstall, true, false},
          {5, "Download installer", true, false},
          {0, {}, true, true},
          {3, "Delete from Vault", false, false}},
         true},
        {"installed, its installer not in the Vault, offline",
         installedNoInstaller,
         {{1, reveal, true, false},
          {6, verify, true, false},
          {2, uninstall, true, false},
          {0, {}, true, true},
          {3, "Delete from Vault", false, false}}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProductCard card (row.instance);
        card.setOnlineState (row.online);
        const auto entries = entriesOf (card.createOverflowMenu());
        // ASSERT stops this row before the loop below could index past the shorter vector.
        ASSERT_EQ (entries.size(), row.expected.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].separator, row.expected[i].separator) << i;
            // Only the flag is compared for separators, because their id and text in the table are
            // placeholders.
            if (row.expected[i].separator)
                continue;
            EXPECT_EQ (entries[i].id, row.expected[i].id) << i;
            EXPECT_EQ (entries[i].text, row.expected[i].text) << i;
            EXPECT_EQ (entries[i].enabled, row.expected[i].enabled) << i;
        }
    }
}

TEST_F (ProductCardTest, DeleteFromVaultSaysWhyWhileTheProductInstalls)
{
    auto installing = makeInstance ("orven-daw", State::installing);
    installing.product.name = "ORVEN DAW";
    installing.vaultedInstallerPath = makeVaultedInstaller();

    // Finds the Delete item by id and reads a tooltip from its custom component through
    // TooltipClient. It returns an empty string when the item has no such component, so "" also
    // stands for the plain item.
    const auto tooltipOfDelete = [] (const juce::PopupMenu& menu) -> juce::String
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == ProductCard::deleteFromVaultItem)
                if (auto* client = dynamic_cast<juce::TooltipClient*> (it.getItem().customComponent.get()))
                    return client->getTooltip();
        return {};
    };

    ProductCard card (installing);
    EXPECT_EQ (tooltipOfDelete (card.createOverflowMenu()),
               "Not available while ORVEN DAW is being installed from the Vault");

    // Once installed, the entry is the plain one again.
    installing.state = State::installed;
    // The same card is given the installed instance, and its new menu must no longer carry the
    // explanation.
    card.setProductInstance (installing);
    EXPECT_EQ (tooltipOfDelete (card.createOverflowMenu()), "");
}

TEST_F (ProductCardTest, OverflowResultsBecomeActionIds)
{
    ProductCard card (makeInstance ("orven-daw", State::downloading));
    // Called before onAction is set. The card must skip the call without failing.
    card.handleOverflowMenuResult (1); // nobody listening yet: nothing happens

    juce::StringArray sent;
    card.onAction = [&sent] (const juce::String& id) { sent.add (id); };
    // Results 1 to 6 map in turn to reveal, uninstall, delete-vault, cancel, download-installer
    // and verify-installed. 0 (a dismissed menu) and 99 (an unknown id) send nothing, so eight
    // results give six ids.
    for (const auto result : {1, 2, 3, 4, 5, 6, 0, 99})
        card.handleOverflowMenuResult (result);

    EXPECT_EQ (sent, juce::StringArray (
                         {"reveal", "uninstall", "delete-vault", "cancel", "download-installer", "verify-installed"}));
}
} // namespace

namespace
{
TEST_F (ProductCardTest, APausedDownloadSaysHowFarItGotAndOffersResume)
{
    auto paused = makeInstance ("orven-daw", State::notInstalled);
    // 160 × 1024 × 1024 bytes reads "160.0 MB", and 330476601 / 1048576 ≈ 315.17 reads "315.2 MB".
    // So the chip divides by 1024² and shows one decimal.
    paused.pausedBytes = 160 * 1024 * 1024;
    paused.pausedTotal = 330476601;
    ProductCard card (paused);
    card.setOnlineState (true);
    const auto image = render (card, "paused");

    EXPECT_EQ (hub::getStatusChipText (paused), "Paused at 160.0 MB of 315.2 MB");
    EXPECT_EQ (card.getPrimaryButton().getButtonText(), "RESUME");
    EXPECT_TRUE (card.getPrimaryButton().isEnabled());
    // The chip is outlined in the colour of work in progress.
    EXPECT_GT (orvenTest::countPixels (image, {12, 232, 200, 20},
                                       [] (juce::Colour c) { return c == HubLookAndFeel::warning; }),
               20);

    // Its menu cancels it (deleting the bytes); there is nothing running to pause.
    const auto entries = entriesOf (card.createOverflowMenu());
    // True if any entry of the menu carries the id, wherever it is in the menu.
    const auto has = [&entries] (int id)
    { return std::any_of (entries.begin(), entries.end(), [id] (const auto& e) { return e.id == id; }); };
    EXPECT_TRUE (has (ProductCard::cancelDownloadItem));
    EXPECT_FALSE (has (ProductCard::pauseDownloadItem));

    // Resume needs the network, so going offline disables the button again.
    card.setOnlineState (false);
    EXPECT_FALSE (card.getPrimaryButton().isEnabled()) << "resuming needs the network";
}
} // namespace

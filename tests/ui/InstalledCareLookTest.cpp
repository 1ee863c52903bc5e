// What the user sees of verify and uninstall: the card's menu for an installed DAW, the question before an uninstall
// and the outcome of a check, each shown on a private display through the hub's own dialogs, kept as a screenshot of
// the screen and as a render of the window itself.

#include "hub/HubDialogs.h"
#include "install/InstallMaintenance.h"
#include "ui/HubAlertDialogs.h"
#include "ui/HubLookAndFeel.h"
#include "ui/ProductCard.h"

#include "support/ComponentRender.h"
#include "support/MessagePump.h"
#include "support/UiDriving.h"

#include <gtest/gtest.h>

namespace
{
/** The DAW as the library shows it once installed, its installer in the Vault. */
ProductInstance installedDaw()
{
    // The offered, installed and vaulted versions are all the same string, matching the versions
    // the uninstall question is built with below.
    ProductInstance instance;
    instance.product.id = "orven-daw";
    instance.product.name = "ORVEN DAW";
    instance.product.vendor = "ORVEN DAW";
    instance.product.version = "13.0.0";
    instance.state = ProductInstance::State::installed;
    instance.installedVersion = "13.0.0";
    instance.vaultedVersion = "13.0.0";
    return instance;
}

class InstalledCareLook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the card is made, so the card, its menu and every alert use the hub's
        // look and feel.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        card = std::make_unique<ProductCard> (installedDaw());
        card->setSize (280, 380);
        window = std::make_unique<juce::DocumentWindow> ("ORVEN Hub", HubLookAndFeel::bgMain,
                                                         juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        // Non-owned content: the fixture's unique_ptr keeps the card, and true sizes the window to
        // the card's 280 x 380.
        window->setContentNonOwned (card.get(), true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        window->toFront (true);
        // The window has no peer until the display has created it. Waiting for one, then pumping
        // 200 ms more, lets the first paint land before anything is captured.
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return window->getPeer() != nullptr; }));
        orvenTest::pumpFor (200);
    }

    void TearDown() override
    {
        // Menus and alerts are closed and their messages pumped before the window goes, so nothing
        // still shown refers to a card about to be destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        orvenTest::dismissAllAlerts();
        orvenTest::pumpFor (100);
        // The window is reset before the card because it only borrows the card as content.
        window.reset();
        card.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** The whole private screen, kept under the renders. */
    static juce::Image screenshot (const juce::String& name)
    {
        // The pump lets pending repaints reach the display before the capture.
        orvenTest::pumpFor (150);
        const auto file = juce::File::createTempFile (".png");
        juce::ChildProcess tool;
        // An external command captures the whole root window into a temporary PNG. EXPECT lets the
        // rest of the test run when the command cannot start.
        EXPECT_TRUE (tool.start (juce::StringArray{"import", "-window", "root", file.getFullPathName()}, 0));
        // Waits up to 20 s for the command to exit, with the message loop still running so the
        // windows stay painted.
        orvenTest::pumpUntil ([&] { return !tool.isRunning(); }, 20000);
        const auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();
        EXPECT_TRUE (image.isValid()) << name;
        orvenTest::keepRender (image, name);
        return image;
    }

    /** The top-level window other than the hub's own: the menu that has opened. */
    static juce::Component* openMenuWindow (const juce::Component& mainWindow)
    {
        auto& desktop = juce::Desktop::getInstance();
        // Returns the first showing top-level component that is neither the hub's window nor an
        // alert. With the card's menu open, that is the menu; if several qualify, the desktop's
        // order decides.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i);
                c != &mainWindow && c->isShowing() && dynamic_cast<juce::AlertWindow*> (c) == nullptr)
                return c;
        return nullptr;
    }

    HubLookAndFeel lookAndFeel;
    std::unique_ptr<ProductCard> card;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (InstalledCareLook, TheCardMenuOffersVerifyAndUninstallForAnInstalledProduct)
{
    // What the menu holds, item by item.
    juce::StringArray items;
    // createOverflowMenu builds the menu without showing it, so its items can be read directly.
    // Separators are skipped and disabled items are marked, giving one comparable string.
    const auto menuItems = card->createOverflowMenu();
    for (juce::PopupMenu::MenuItemIterator it (menuItems); it.next();)
        if (!it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
    EXPECT_EQ (items.joinIntoString ("|"), juce::String ("Show in Files|Verify Installation|Uninstall") +
                                               juce::String::charToString (0x2026) + "|Delete from Vault (disabled)");

    card->showOverflowMenu();
    juce::Component* menu = nullptr;
    // The menu opens asynchronously. The predicate keeps polling, and its assignment keeps the
    // found window for the snapshot below.
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return (menu = openMenuWindow (*window)) != nullptr; }));
    orvenTest::pumpFor (200);
    screenshot ("installed-menu-screen");
    // The snapshot renders the menu component itself, apart from whatever the screenshot caught.
    orvenTest::keepRender (menu->createComponentSnapshot (menu->getLocalBounds()), "installed-menu");

    juce::StringArray sent;
    // The handler is set only after the menu was shown, and before results are fed straight to it,
    // so sent records just the two calls below.
    card->onAction = [&sent] (const juce::String& id) { sent.add (id); };
    juce::PopupMenu::dismissAllActiveMenus();
    orvenTest::pumpFor (100);
    card->handleOverflowMenuResult (ProductCard::uninstallItem);
    card->handleOverflowMenuResult (ProductCard::verifyInstallationItem);
    // Order follows the calls: uninstallItem maps to uninstall, verifyInstallationItem to
    // verify-installed.
    EXPECT_EQ (sent, juce::StringArray ({"uninstall", "verify-installed"}));
}

TEST_F (InstalledCareLook, TheUninstallQuestionAndTheCheckOutcomesInTheHubsMessageBoxes)
{
    const auto dialogs = HubAlertDialogs::over (*card);
    const auto daw = installedDaw();
    // Only the bundle's location feeds the question, whose expected text names its parent folder;
    // the path need not exist.
    const auto bundle = juce::File ("/home/user/Applications/ORVEN DAW.app");

    // Each case holds how to show its box and the title and message the shown alert must carry.
    struct Shown
    {
        const char* name;
        std::function<void()> show;
        juce::String title, message;
    };

    installedFileVerifier::Report intact, damaged;
    // Both reports count 1204 files. The intact one has no damage entries, so its sentence reads
    // all files intact, with the count grouped by thousands.
    intact.filesChecked = 1204;
    damaged.filesChecked = 1204;
    // Three entries, one of each kind of damage, give the count of 3 asserted below.
    damaged.damaged = {{"Contents/MacOS/ORVEN DAW", installedFileVerifier::Damage::contentDiffers},
                       {"Contents/Resources/Banks/Bank1.bin", installedFileVerifier::Damage::missing},
                       {"Contents/Resources/Banks/Bank2.bin", installedFileVerifier::Damage::sizeDiffers}};

    const auto question = InstallMaintenance::uninstallQuestion (daw.product, "13.0.0", "13.0.0", bundle);
    // The report's sentence followed by a fixed paragraph. It is compared whole against the alert,
    // and its opening is checked separately.
    const auto repairText = damaged.sentence() + "\n\nThe list is in the log. Repair replaces what is damaged or "
                                                 "missing from the installer in the Vault.";
    const std::vector<Shown> boxes{
        {"uninstall-confirmation",
         [&]
         {
             // The answer is ignored: only the box's look and text are under test.
             dialogs.askOkCancelWithIcon (HubDialogs::Icon::warning, "Uninstall ORVEN DAW", question, "Uninstall",
                                          "Cancel", [] (bool) {});
         },
         "Uninstall ORVEN DAW", "Remove ORVEN DAW 13.0.0 from Applications? The installer stays in the Vault."},
        {"verify-intact",
         [&] { dialogs.showMessage (HubDialogs::Icon::info, "Verify Installation", intact.sentence()); },
         "Verify Installation", "All 1,204 files are intact."},
        {"verify-damaged",
         [&]
         {
             dialogs.askOkCancelWithIcon (HubDialogs::Icon::warning, "Verify Installation", repairText, "Repair",
                                          "Close", [] (bool) {});
         },
         "Verify Installation", repairText},
    };
    EXPECT_TRUE (repairText.startsWith ("3 files are damaged or missing."));

    for (const auto& box : boxes)
    {
        // show does not block. A null from waitForAlert stops this test, naming the box.
        box.show();
        auto* alert = orvenTest::waitForAlert();
        ASSERT_NE (alert, nullptr) << box.name;
        // readAlert gives the title and message as shown, so wrong wording in any box fails with
        // that box's name.
        const auto content = orvenTest::readAlert (*alert);
        EXPECT_EQ (content.title, box.title) << box.name;
        EXPECT_EQ (content.message, box.message) << box.name;

        orvenTest::pumpFor (200);
        screenshot (juce::String (box.name) + "-screen");
        orvenTest::keepRender (alert->createComponentSnapshot (alert->getLocalBounds()), box.name);
        // Each box is closed, and the closing pumped, before the next is shown, so waitForAlert
        // cannot find the previous one.
        orvenTest::dismissAllAlerts();
        orvenTest::pumpFor (100);
    }
}
} // namespace

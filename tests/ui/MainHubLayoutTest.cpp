// The hub window's pages and geometry at the sizes it opens with (1100 x 720) and shrinks to (900 x 600), rendered
// and kept as hub-*.png for people to look at.

#include "HubFixture.h"

#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"
#include "support/ManifestSigning.h"
#include "support/TestWorld.h"
#include "support/UiDriving.h"
#include "support/VaultFixtures.h"
#include "vault/VaultLocation.h"

namespace
{
using namespace hubTest;
using Tab = Sidebar::Tab;

/** Where a view of the window lies, in the window's coordinates. */
juce::Rectangle<int> inWindow (juce::Component& window, juce::Component& view)
{
    return window.getLocalArea (&view, view.getLocalBounds());
}

/** Whether the view and every parent up to the window are visible (the window is not on a desktop). */
bool shownIn (juce::Component& window, juce::Component& view)
{
    for (auto* c = &view; c != nullptr && c != &window; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

class MainHubLayoutTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        orvenTest::testWorld::clearServedFiles();
    }

    void keep (const juce::String& name)
    {
        const auto file = orvenTest::keepRender (orvenTest::renderComponent (*hub), "hub-" + name);
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    }

    void showLibrary()
    {
        orvenTest::click (hub->getSidebar().getTabButton (Tab::library));
        ASSERT_EQ (hub->getCurrentTab(), Tab::library);
    }

    /** The library's pieces below the grid, for a viewport of that width. */
    void expectLibraryContent (int viewportWidth, int expectedBannerHeight)
    {
        const int g = viewportWidth - 6;
        const int gridH = hub->getLibrary().getProductGrid().getPreferredContentHeight (g);
        const int galleryH = hub->getLibrary().getGallery().getContentHeight (g);
        EXPECT_GT (gridH, 0);
        EXPECT_EQ (hub->getLibrary().getProductGrid().getBounds(), juce::Rectangle<int> (0, 0, g, gridH));
        EXPECT_EQ (hub->getLibrary().getCampaignBanner().getBounds(),
                   juce::Rectangle<int> (0, gridH + 8, g, expectedBannerHeight));
        EXPECT_EQ (hub->getLibrary().getSoundPacksNotice().getBounds(),
                   juce::Rectangle<int> (0, gridH + expectedBannerHeight + 16, g, 320));
        EXPECT_EQ (hub->getLibrary().getGalleryHeader().getBounds(),
                   juce::Rectangle<int> (0, gridH + expectedBannerHeight + 344, g, 28));
        EXPECT_EQ (hub->getLibrary().getGallery().getBounds(),
                   juce::Rectangle<int> (0, gridH + expectedBannerHeight + 380, g, galleryH));
        EXPECT_EQ (hub->getLibrary().getContent().getWidth(), g);
        EXPECT_EQ (hub->getLibrary().getContent().getHeight(), gridH + expectedBannerHeight + 380 + galleryH);
    }

    /** The header's right end: the search box in a 200-pixel slot, a 12-pixel gap, the pill at its ideal width. */
    void expectHeader (int width)
    {
        const int right = width - 16;
        EXPECT_EQ (hub->getSearchBox().getBounds(), juce::Rectangle<int> (right - 200, 15, 200, 30));
        const int pillWidth = hub->getConnectionPill().getIdealWidth();
        EXPECT_EQ (hub->getConnectionPill().getBounds(),
                   juce::Rectangle<int> (right - 212 - pillWidth, 17, pillWidth, 26));
    }
};

TEST_F (MainHubLayoutTest, StartUpPaintsTheCommunityPageFirstAndAClickOnLibraryWaitsForTheLibrary)
{
    // As the application does: the model starts on the turn after the window's first paint.
    model = std::make_unique<HubModel>();
    hub =
        std::make_unique<MainHubComponent> (*model, CommunityPage::forHub, MainHubComponent::StartUp::afterFirstPaint);
    hub->onFirstPaint = [this] { model->start(); };
    hub->dialogs.showMessage = [] (HubDialogs::Icon, const juce::String&, const juce::String&) {};
    EXPECT_FALSE (hub->isReady());
    EXPECT_EQ (hub->getBounds(), juce::Rectangle<int> (0, 0, 1100, 720));
    EXPECT_TRUE (hub->getSidebar().isVisible());
    EXPECT_TRUE (hub->getStatusBar().isVisible());
    EXPECT_TRUE (hub->getCommunityPage().isVisible());
    EXPECT_EQ (hub->getCommunityPage().getBounds(), hub->getContentArea());
    EXPECT_EQ (hub->getPage (Tab::settings), nullptr) << "built after the first paint";
    EXPECT_EQ (log->count ("[HUB][CATALOG]"), 0) << "no catalogue is read before the first paint";

    keep ("startup-first-paint"); // the first paint: it asks for the rest to be built on the next turn
    EXPECT_FALSE (hub->isReady());

    // LIBRARY chosen before the library exists (the button's click handler, run before the posted build is): the
    // community page stays (no blank page) and the choice is kept.
    hub->getSidebar().getTabButton (Tab::library).onClick();
    EXPECT_EQ (hub->getSidebar().getCurrentTab(), Tab::library);
    EXPECT_EQ (hub->getCurrentTab(), Tab::community);
    EXPECT_TRUE (hub->getCommunityPage().isVisible());

    ASSERT_TRUE (orvenTest::pumpUntil ([this] { return hub->isReady(); }));
    EXPECT_EQ (hub->getCurrentTab(), Tab::library);
    EXPECT_EQ (hub->getPageTitle(), "LIBRARY");
    EXPECT_TRUE (shownIn (*hub, hub->getLibrary().getViewport()));
    EXPECT_FALSE (hub->getCommunityPage().isVisible());
    EXPECT_FALSE (hub->getModel().getInstances().empty());
    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getViewport()), hub->getContentArea());
    EXPECT_GT (log->count ("[HUB][CATALOG]"), 0);
    keep ("startup-library-after-early-click");

    // Built once: a later paint builds nothing again.
    const auto* manifestService = &hub->getModel().getManifestService();
    const auto* grid = &hub->getLibrary().getProductGrid();
    orvenTest::renderComponent (*hub);
    orvenTest::pumpFor (50);
    EXPECT_EQ (&hub->getModel().getManifestService(), manifestService);
    EXPECT_EQ (&hub->getLibrary().getProductGrid(), grid);
}

TEST_F (MainHubLayoutTest, FirstStartShowsTheCommunityPageAndGoesOnlineWithTheRefresh)
{
    ORVEN_REQUIRE_TESTWORLD();
    orvenTest::testWorld::serveSignedManifest (ManifestService::getBuiltInManifestText());

    model = std::make_unique<HubModel>();
    hub = std::make_unique<MainHubComponent> (*model, CommunityPage::forHub);
    model->start();
    EXPECT_EQ (hub->getBounds(), juce::Rectangle<int> (0, 0, 1100, 720));
    EXPECT_EQ (hub->getCurrentTab(), Tab::community);
    EXPECT_EQ (hub->getSidebar().getCurrentTab(), Tab::community);
    EXPECT_EQ (hub->getPageTitle(), "COMMUNITY");
    EXPECT_FALSE (hub->getConnectionPill().isOnline()) << "offline until the first refresh is back";
    EXPECT_FALSE (shownIn (*hub, hub->getLibrary().getViewport()));
    EXPECT_FALSE (hub->getSearchBox().isVisible());
    EXPECT_EQ (hub->getModel().getInstances().size(), 1u) << "the built-in catalogue";
    expectHeader (1100);

    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return hub->getConnectionPill().isOnline(); }, 20000));
    expectHeader (1100); // the pill's text, and so its width, changed
    keep ("community-1100x720");

    // The frame, whatever the page.
    EXPECT_EQ (hub->getStatusBar().getBounds(), juce::Rectangle<int> (0, 680, 1100, 40));
    EXPECT_EQ (hub->getSidebar().getBounds(), juce::Rectangle<int> (0, 0, 160, 680));
    EXPECT_EQ (hub->getReleaseNotice().getBounds(), juce::Rectangle<int> (160, 60, 940, 46));
    EXPECT_EQ (hub->getReleaseNotice().getText(),
               "ORVEN FOR WINDOWS   |   VERSION 13 AVAILABLE NOW   |   INSTALL THROUGH ORVEN HUB");
    EXPECT_EQ (hub->getHeaderArea(), juce::Rectangle<int> (160, 0, 940, 60));
    EXPECT_EQ (hub->getContentArea(), juce::Rectangle<int> (160, 106, 940, 574));
    EXPECT_EQ (hub->getStatusBar().getTooltip(), "Vault: " + VaultLocation::fromHubPaths().directory.getFullPathName());

    const auto image = orvenTest::renderComponent (*hub);
    EXPECT_EQ (image.getPixelAt (170, 30), HubLookAndFeel::bgPanel) << "header";
    EXPECT_EQ (image.getPixelAt (170, 59), HubLookAndFeel::border) << "header's bottom line";
    EXPECT_TRUE (hub->getCommunityPage().isVisible());
    EXPECT_EQ (hub->getCommunityPage().getBounds(), hub->getContentArea());
    EXPECT_FALSE (hub->getSettingsPage().isVisible());
    EXPECT_FALSE (hub->getAboutPage().isVisible());
}

TEST_F (MainHubLayoutTest, TheLibraryAtTheOpeningSizeAndTheMinimum)
{
    makeHub();
    showLibrary();

    EXPECT_EQ (hub->getPageTitle(), "LIBRARY");
    EXPECT_TRUE (shownIn (*hub, hub->getLibrary().getViewport()));
    EXPECT_FALSE (shownIn (*hub, hub->getLibrary().getDetailPane()));

    // The search box is a placeholder: it shows why and takes no input.
    auto& search = hub->getSearchBox();
    EXPECT_TRUE (search.isVisible());
    EXPECT_TRUE (search.isReadOnly());
    EXPECT_EQ (search.getTooltip(), "Product search is not available in this release");
    EXPECT_EQ (search.getTextToShowWhenEmpty(),
               "Search products" + juce::String::charToString (0x2026) + "  (planned)");

    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getViewport()), juce::Rectangle<int> (160, 106, 940, 574));
    EXPECT_FALSE (hub->getLibrary().getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (hub->getLibrary().getViewport().getScrollBarThickness(), 6);
    expectLibraryContent (940, 335); // (940 - 46) * 0.375 = 335.25
    expectHeader (1100);
    keep ("library-1100x720");

    hub->setSize (900, 600);
    EXPECT_EQ (hub->getStatusBar().getBounds(), juce::Rectangle<int> (0, 560, 900, 40));
    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getViewport()), juce::Rectangle<int> (160, 106, 740, 454));
    expectLibraryContent (740, 260); // (740 - 46) * 0.375 = 260.25
    expectHeader (900);
    keep ("library-900x600");

    // Clicking the card opens its details in 320 pixels on the right; the banner does not go below 180.
    auto* card = hub->getLibrary().getProductGrid().findCard ("orven-daw");
    ASSERT_NE (card, nullptr);
    card->mouseUp (orvenTest::mouseEventAt (*card, {60, 200}));
    EXPECT_TRUE (hub->getLibrary().isDetailOpen());
    EXPECT_EQ (hub->getLibrary().getSelectedProductId(), "orven-daw");
    EXPECT_EQ (hub->getLibrary().getDetailPane().getProductId(), "orven-daw");
    EXPECT_TRUE (shownIn (*hub, hub->getLibrary().getDetailPane()));
    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getDetailPane()), juce::Rectangle<int> (580, 106, 320, 454));
    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getViewport()), juce::Rectangle<int> (160, 106, 420, 454));
    expectLibraryContent (420, 180);
    keep ("detail-900x600");

    hub->setSize (1100, 720);
    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getDetailPane()), juce::Rectangle<int> (780, 106, 320, 574));
    expectLibraryContent (620, 215); // (620 - 46) * 0.375 = 215.25
    keep ("detail-1100x720");

    // The DAW's release notes do not fit above the buttons at this height: the text stops 8 pixels above them.
    auto& pane = hub->getLibrary().getDetailPane();
    const auto paneImage = orvenTest::renderComponent (pane);
    const auto gapAboveButtons = juce::Rectangle<int> (1, pane.getPrimaryButton().getY() - 8, pane.getWidth() - 1, 8);
    EXPECT_EQ (orvenTest::countPixels (paneImage, gapAboveButtons,
                                       [] (juce::Colour c) { return c != HubLookAndFeel::bgPanel; }),
               0);

    // Another page hides the library, its search box and the pane, and keeps the pane open for coming back.
    orvenTest::click (hub->getSidebar().getTabButton (Tab::about));
    EXPECT_EQ (hub->getPageTitle(), "ABOUT");
    EXPECT_FALSE (shownIn (*hub, hub->getLibrary().getViewport()));
    EXPECT_FALSE (hub->getSearchBox().isVisible());
    EXPECT_FALSE (shownIn (*hub, hub->getLibrary().getDetailPane()));
    ASSERT_NE (hub->getPage (Tab::about), nullptr);
    EXPECT_TRUE (hub->getPage (Tab::about)->isVisible());
    EXPECT_EQ (hub->getPage (Tab::about)->getBounds(), hub->getContentArea());
    keep ("about-1100x720");

    hub->navigateToLibrary();
    EXPECT_EQ (hub->getSidebar().getCurrentTab(), Tab::library);
    EXPECT_FALSE (hub->getPage (Tab::about)->isVisible());
    EXPECT_TRUE (shownIn (*hub, hub->getLibrary().getDetailPane()));

    // The pane's close button closes it like hideDetail.
    orvenTest::click (hub->getLibrary().getDetailPane().getCloseButton());
    EXPECT_FALSE (hub->getLibrary().isDetailOpen());
    EXPECT_TRUE (hub->getLibrary().getSelectedProductId().isEmpty());
    EXPECT_FALSE (shownIn (*hub, hub->getLibrary().getDetailPane()));
    EXPECT_EQ (inWindow (*hub, hub->getLibrary().getViewport()), juce::Rectangle<int> (160, 106, 940, 574));
}

TEST_F (MainHubLayoutTest, ARefreshThatDropsTheShownProductClosesItsDetails)
{
    const auto bytes = orvenTest::makeInstallerBytes (1000, 3);
    const auto keys = orvenTest::makeProduct ("orven-keys", "1.0.0", "https://downloads.orven.example/k.dmg", bytes);
    const auto bass = orvenTest::makeProduct ("orven-bass", "1.0.0", "https://downloads.orven.example/b.dmg", bytes);
    writeOverride ({keys, bass});
    makeHub();
    showLibrary();
    ASSERT_EQ (hub->getModel().getInstances().size(), 2u);

    hub->getLibrary().showDetail ("orven-bass");
    ASSERT_TRUE (shownIn (*hub, hub->getLibrary().getDetailPane()));

    // A refresh that still lists it keeps the pane; one that does not closes it.
    const auto refresh = [this]
    {
        const int before = log->count ("[HUB][MANIFEST]");
        hub->getModel().refreshManifest();
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return log->count ("[HUB][MANIFEST]") > before; }, 20000));
        orvenTest::flushMessages();
    };
    refresh();
    EXPECT_EQ (hub->getLibrary().getDetailPane().getProductId(), "orven-bass");

    writeOverride ({keys});
    refresh();
    ASSERT_EQ (hub->getModel().getInstances().size(), 1u);
    EXPECT_FALSE (hub->getLibrary().isDetailOpen());
    EXPECT_FALSE (shownIn (*hub, hub->getLibrary().getDetailPane()));
    EXPECT_TRUE (hub->getLibrary().getDetailPane().getProductId().isEmpty());
}
} // namespace

// The view gallery: every library view in each of its states, rendered at the sizes the hub gives them and kept as
// PNG files (<build>/ui-renders/views-*.png) for a reviewer to look through without clicking through the hub.

#include "LibraryViewFixtures.h"
#include "support/ComponentRender.h"

#include "ui/CampaignBanner.h"
#include "ui/ConnectionPill.h"
#include "ui/DetailPane.h"
#include "ui/GalleryHeader.h"
#include "ui/ProductGrid.h"
#include "ui/Sidebar.h"
#include "ui/SoundPacksNotice.h"
#include "ui/StatusBar.h"
#include "ui/WhatsIncludedGallery.h"

namespace
{
using namespace libraryViews;

// Renders views into PNG images. keep fails the test only when the file was not written.
class ViewGallery : public LibraryViewTest
{
protected:
    void keep (juce::Component& component, int width, int height, const juce::String& name)
    {
        // Each image is rendered at exactly width x height and named 'views-' plus the given name.
        const auto file =
            orvenTest::keepRender (orvenTest::renderComponent (component, width, height), "views-" + name);
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    }

    /** One instance per state the hub shows, named after it. */
    std::vector<std::pair<juce::String, ProductInstance>> everyState()
    {
        // One vaulted installer file, used by the cached instance.
        const auto vaulted = makeVaultedInstaller();

        auto downloading = makeInstance ("orven-daw", State::downloading);
        // 0.425 is the progress behind the 'downloading-42' name.
        downloading.downloadProgress = 0.425;
        auto cached = makeInstance ("orven-daw", State::cached);
        cached.vaultedInstallerPath = vaulted;
        auto pack = makeInstance ("orven-synths", State::installed, "ORVEN Synths Essentials");
        pack.product.installType = Product::InstallType::factoryContent;
        pack.product.vendor = "ORVEN Sound Team";
        auto noAsset = makeInstance ("orven-daw", State::notInstalled);
        // Clearing platforms leaves the product with no platform entry, the state shown as
        // no-download.
        noAsset.product.platforms.clear();
        // Name, vendor and version strings far longer than a card's width, to show how the views
        // handle text that does not fit.
        auto longNames = makeInstance ("orven-daw", State::updateAvailable,
                                       "ORVEN DAW Studio Edition with Every Instrument and Effect Included");
        longNames.product.vendor = "ORVEN Audio Software Laboratories International Incorporated";
        longNames.availableVersion = "13.0.1-beta.2+build.20260301.a1b2c3d4";

        // Nine named states. ProductCards renders each one online and offline, giving 18 card
        // images.
        return {
            {"not-installed", makeInstance ("orven-daw", State::notInstalled)},
            {"no-download", noAsset},
            {"downloading-42", downloading},
            {"cached", cached},
            {"installing", makeInstance ("orven-daw", State::installing)},
            {"installed-app", makeInstance ("orven-daw", State::installed)},
            {"installed-pack", pack},
            {"update", makeInstance ("orven-daw", State::updateAvailable)},
            {"long-texts", longNames},
        };
    }
};

TEST_F (ViewGallery, ProductCards)
{
    for (const auto online : {true, false})
        for (const auto& [name, instance] : everyState())
        {
            ProductCard card (instance);
            card.setOnlineState (online);
            keep (card, 272, 380, "card-" + name + (online ? "-online" : "-offline"));
        }

    ProductCard narrow (makeInstance ("orven-daw", State::installed));
    // Widths 239 and 376 on either side of the default 272, one card each, both 380 high.
    keep (narrow, 239, 380, "card-width-239");
    ProductCard wide (makeInstance ("orven-daw", State::cached));
    keep (wide, 376, 380, "card-width-376");

    ProductCard overflowHovered (makeInstance ("orven-daw", State::cached));
    // The overflow button's hover look is forced through setState, with no mouse.
    overflowHovered.getOverflowButton().setState (juce::Button::buttonOver);
    keep (overflowHovered, 272, 380, "card-overflow-hovered");
}

TEST_F (ViewGallery, ProductGrids)
{
    std::vector<ProductInstance> list;
    for (auto& [name, instance] : everyState())
    {
        // The state's name becomes the product id, so each grid entry has a distinct id even
        // though most share orven-daw.
        instance.product.id = name;
        list.push_back (instance);
    }

    // Each width gets a fresh grid, rendered at its preferred content height for that width so
    // that the whole grid is in the image.
    for (const auto width : {1200, 800, 600, 279})
    {
        ProductGrid grid;
        grid.setOnlineState (true);
        grid.setProducts (list);
        keep (grid, width, grid.getPreferredContentHeight (width), "grid-" + juce::String (width));
    }

    // A grid that was never given products, at a fixed 600 x 300.
    ProductGrid empty;
    keep (empty, 600, 300, "grid-empty");
}

TEST_F (ViewGallery, DetailPanes)
{
    DetailPane empty;
    keep (empty, 320, 720, "detail-empty");

    auto daw = makeInstance (DetailPane::dawProductId, State::installed);
    daw.product.description = "The ORVEN digital audio workstation: nine instrument engines, eight effects and a "
                              "mixer, installed and verified by ORVEN Hub.";
    // A description, date, category and two release notes fill the pane's text, and a vaulted
    // installer is added.
    daw.product.releaseDate = "2026-03-01";
    daw.product.category = "Digital audio workstation";
    daw.product.releaseNotes = {{"Faster mixer", "The mixer draws twice as fast on large sessions."},
                                {"Sampler slicing", "Slice loops by transient or grid, then map the slices to pads "
                                                    "in one step. Works with every sample format the DAW reads."}};
    daw.vaultedInstallerPath = makeVaultedInstaller();
    // The same installed DAW at 720 and at 900 high, showing its body with less and with more
    // room.
    for (const auto height : {720, 900})
    {
        DetailPane pane;
        pane.setOnlineState (true);
        pane.setProduct (daw);
        keep (pane, 320, height, "detail-daw-installed-" + juce::String (height));
    }

    // A copy of the DAW turned into an update from 13.0.0 to 13.0.1. Its vaulted installer is
    // reset to a default File, hence 'not-vaulted'.
    auto update = daw;
    update.state = State::updateAvailable;
    update.availableVersion = "13.0.1";
    update.installedVersion = "13.0.0";
    update.vaultedInstallerPath = juce::File();
    DetailPane updatePane;
    updatePane.setOnlineState (true);
    updatePane.setProduct (update);
    keep (updatePane, 320, 720, "detail-daw-update-not-vaulted");

    auto pack = makeInstance ("orven-synths", State::installed, "ORVEN Synths Essentials");
    // A factory-content pack whose content fields (credit, licence id, source link) give the pane
    // its credits.
    pack.product.installType = Product::InstallType::factoryContent;
    pack.product.description = "Forty synth instruments for the DAW's Synth engine.";
    pack.product.category = "Sound pack";
    pack.product.content.credit = "ORVEN Sound Team";
    pack.product.content.licenseId = "CC-BY-4.0";
    pack.product.content.sourceUrl = "https://orven.example/packs/synths";
    DetailPane packPane;
    packPane.setProduct (pack);
    keep (packPane, 320, 720, "detail-pack-installed");

    auto downloading = makeInstance ("orven-synths", State::downloading, "ORVEN Synths Essentials");
    downloading.downloadProgress = 0.67;
    DetailPane downloadingPane;
    downloadingPane.setProduct (downloading);
    // Both hover looks are forced into one image through setState.
    downloadingPane.getCloseButton().setState (juce::Button::buttonOver);
    downloadingPane.getShowInFileBrowserLink().setState (juce::Button::buttonOver);
    keep (downloadingPane, 320, 720, "detail-downloading-hovered-close-and-link");
}

TEST_F (ViewGallery, WhatsIncluded)
{
    // Each width is rendered at its own content height from getContentHeight, so nothing is cut
    // off.
    for (const auto width : {282, 600, 940})
    {
        WhatsIncludedGallery gallery;
        keep (gallery, width, gallery.getContentHeight (width), "whats-included-" + juce::String (width));
    }
}

TEST_F (ViewGallery, SidebarPillAndStatusBar)
{
    for (const auto tab : {Sidebar::Tab::community, Sidebar::Tab::library, Sidebar::Tab::settings, Sidebar::Tab::about})
    {
        Sidebar sidebar;
        sidebar.setCurrentTab (tab);
        // Files are named after the tab button's lower-cased name, for example
        // 'views-sidebar-community'.
        keep (sidebar, 160, 680, "sidebar-" + sidebar.getTabButton (tab).getName().toLowerCase());
    }
    Sidebar hovered;
    // Settings hovered and about pressed, shown together in one image.
    hovered.getTabButton (Sidebar::Tab::settings).setState (juce::Button::buttonOver);
    hovered.getTabButton (Sidebar::Tab::about).setState (juce::Button::buttonDown);
    keep (hovered, 160, 680, "sidebar-settings-hovered-about-pressed");

    for (const auto online : {true, false})
    {
        ConnectionPill pill;
        pill.setOnline (online);
        // Each pill at its own ideal width, 26 high.
        keep (pill, pill.getIdealWidth(), 26, online ? "pill-online" : "pill-offline");
    }

    const auto vault = "/home/someone/.local/share/ORVEN Hub/Vault";
    const auto gib = (juce::int64)1073741824;
    struct Case
    {
        const char* name;
        int width;
        juce::int64 free;
        double progress;
        const char* message;
    };
    // A progress of -1.0 means no download bar. low-disk has 3.2 GiB, under the five-GiB warning
    // line the status bar tests check.
    for (const auto& c : {Case{"idle", 1100, 120 * gib, -1.0, ""}, Case{"low-disk", 1100, 3 * gib + gib / 5, -1.0, ""},
                          Case{"downloading", 1100, 120 * gib, 0.42, ""},
                          Case{"message", 1100, 120 * gib, -1.0, "Installing ORVEN Synths Essentials\u2026"},
                          Case{"downloading-at-900", 900, 2 * gib, 0.9, ""}})
    {
        StatusBar bar;
        // Only the 900-wide case gets the longer path, squeezing more path into a narrower bar.
        bar.setVaultPath (vault + juce::String (c.width == 900 ? "/and/a/much/longer/tail/of/folders" : ""));
        bar.setFreeDisk (c.free);
        if (c.progress >= 0.0)
            bar.setDownloadProgress (c.progress, "ORVEN DAW");
        bar.setStatusMessage (juce::CharPointer_UTF8 (c.message));
        keep (bar, c.width, 40, juce::String ("statusbar-") + c.name);
    }
}

TEST_F (ViewGallery, LibraryNotices)
{
    // Banner heights as the library gives them: (width - 46) x 0.375 within 180 ... 360.
    for (const auto width : {740, 940, 1054})
    {
        CampaignBanner banner;
        // For example, 740 gives 694 x 0.375 = 260.25, rounded to 260; 940 gives 335; 1054 gives
        // 378, which is limited to 360.
        const auto height = juce::jlimit (180, 360, juce::roundToInt ((width - 46) * 0.375));
        keep (banner, width, height, "banner-" + juce::String (width));
    }

    // Two widths at the notice's fixed 320 height.
    for (const auto width : {420, 940})
    {
        SoundPacksNotice notice;
        keep (notice, width, 320, "sound-packs-" + juce::String (width));
    }

    GalleryHeader header;
    // The header at the library's 940 width and its fixed 28 height.
    keep (header, 940, 28, "gallery-header-940");
}
} // namespace

// Every view that shows artwork, drawn from the pixels the loader keeps (the largest size shown, at the display's
// scale factor) and from the image files themselves, at 1x and 2x. Both renders of each are kept as
// artwork-<view>-<scale>x-{kept,file}.png for people to compare; the test bounds how far they may differ.

#include "LibraryViewFixtures.h"

#include "community/CommunityExperience.h"
#include "ui/AboutPage.h"
#include "ui/ArtworkLoader.h"
#include "ui/CampaignBanner.h"
#include "ui/DetailPane.h"
#include "ui/ProductCard.h"
#include "ui/Sidebar.h"
#include "ui/SoundPacksNotice.h"
#include "ui/WhatsIncludedGallery.h"

#include "support/ComponentRender.h"
#include "support/MessagePump.h"

#include <functional>
#include <iostream>

namespace
{
using namespace libraryViews;

struct View
{
    const char* name;
    int width, height;
    std::function<std::unique_ptr<juce::Component> (ArtworkLoader*)> make;
};

std::vector<View> artworkViews()
{
    return {
        {"sidebar", 160, 636, [] (ArtworkLoader* a) { return std::make_unique<Sidebar> (a); }},
        {"card", 272, 380,
         [] (ArtworkLoader* a)
         { return std::make_unique<ProductCard> (makeInstance ("orven-daw", State::cached), a); }},
        {"detail", 320, 614,
         [] (ArtworkLoader* a)
         {
             auto pane = std::make_unique<DetailPane> (a);
             pane->setProduct (makeInstance ("orven-daw", State::installed));
             return pane;
         }},
        {"about", 940, 574, [] (ArtworkLoader* a) { return std::make_unique<AboutPage> (a); }},
        {"banner", 928, 333, [] (ArtworkLoader* a) { return std::make_unique<CampaignBanner> (a); }},
        {"packs", 928, 320, [] (ArtworkLoader* a) { return std::make_unique<SoundPacksNotice> (a); }},
        {"gallery", 928, 700, [] (ArtworkLoader* a) { return std::make_unique<WhatsIncludedGallery> (a); }},
        {"community", 924, 1400,
         [] (ArtworkLoader* a)
         {
             return std::make_unique<CommunityExperience> ([] (const juce::String&, const juce::String&) {}, [] {},
                                                           [] {}, [] {}, a);
         }},
    };
}

juce::Image renderAt (juce::Component& view, double scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (view.getWidth() * scale),
                       juce::roundToInt (view.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float)scale));
    view.paintEntireComponent (g, false);
    return image;
}

struct Difference
{
    double mean = 0.0;     // mean absolute difference per channel, 0 to 255
    double farShare = 0.0; // share of pixels with a channel more than 64 apart
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    long far = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            const int d[] = {std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                             std::abs (p.getBlue() - q.getBlue())};
            sum += d[0] + d[1] + d[2];
            far += (d[0] > 64 || d[1] > 64 || d[2] > 64) ? 1 : 0;
        }
    const auto pixels = (double)a.getWidth() * a.getHeight();
    return {sum / (3.0 * pixels), (double)far / pixels};
}

class ArtworkRenderTest : public LibraryViewTest
{
protected:
    /** The view drawn from what a loader of that scale factor keeps, once it has everything. */
    juce::Image renderKept (const View& v, double loaderScale, double renderScale)
    {
        ArtworkLoader loader (loaderScale);
        auto view = v.make (&loader);
        view->setSize (v.width, v.height);
        EXPECT_TRUE (orvenTest::pumpUntil ([&loader] { return loader.isIdle(); }, 30000)) << v.name;
        return renderAt (*view, renderScale);
    }

    /** The view drawn from the image files at full size, as the views drew before the loader kept less. */
    juce::Image renderFile (const View& v, double renderScale)
    {
        auto view = v.make (nullptr);
        view->setSize (v.width, v.height);
        return renderAt (*view, renderScale);
    }
};

TEST_F (ArtworkRenderTest, KeptPixelsDrawTheViewsAsTheFilesDidAt1xAnd2x)
{
    for (const auto& v : artworkViews())
    {
        for (const double scale : {1.0, 2.0})
        {
            const auto kept = renderKept (v, scale, scale);
            const auto file = renderFile (v, scale);
            const auto tag = juce::String ("artwork-") + v.name + "-" + juce::String ((int)scale) + "x";
            orvenTest::keepRender (kept, tag + "-kept");
            orvenTest::keepRender (file, tag + "-file");

            // The same picture in the same place: the kept pixels are averaged down where the file's were sampled,
            // so edges differ by a little, and nowhere by much.
            const auto d = compare (kept, file);
            std::cout << tag << ": mean difference " << d.mean << " / 255, pixels far apart " << d.farShare * 100.0
                      << " %\n";
            EXPECT_LT (d.mean, 3.0) << tag;
            EXPECT_LT (d.farShare, 0.01) << tag;

            if (scale == 2.0)
            {
                // Pixels kept for 1x and drawn on a 2x display are visibly softer: the scale factor is what keeps the
                // views sharp there.
                const auto soft = compare (renderKept (v, 1.0, 2.0), file);
                EXPECT_GT (soft.mean, d.mean) << tag;
            }
        }
    }
}
} // namespace

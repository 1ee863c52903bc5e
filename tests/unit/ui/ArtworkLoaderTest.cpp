#include "ui/ArtworkLoader.h"

#include "platform/BackgroundWork.h"
#include "support/MessagePump.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
ArtworkLoader::Source source (const char* data, int size)
{
    return {data, size};
}

/** Eight distinct embedded images, each a megapixel or more. */
std::vector<ArtworkLoader::Source> largeArtwork()
{
    return {
        source (BinaryData::drums_bg_png, BinaryData::drums_bg_pngSize),
        source (BinaryData::electronic_drums_bg_png, BinaryData::electronic_drums_bg_pngSize),
        source (BinaryData::bass_bg_png, BinaryData::bass_bg_pngSize),
        source (BinaryData::keys_bg_png, BinaryData::keys_bg_pngSize),
        source (BinaryData::guitar_bg_png, BinaryData::guitar_bg_pngSize),
        source (BinaryData::synth_bg_png, BinaryData::synth_bg_pngSize),
        source (BinaryData::sound_designer_bg_png, BinaryData::sound_designer_bg_pngSize),
        source (BinaryData::orven_community_hero_people_v1_png, BinaryData::orven_community_hero_people_v1_pngSize)};
}
} // namespace

TEST (ArtworkLoader, DeliversOnTheMessageThreadLaterAndSharesOneDecodePerImage)
{
    ArtworkLoader loader;
    juce::Component first, second;
    const auto logo = ArtworkLoader::familyLogo();

    juce::Image a, b;
    int deliveries = 0;
    loader.request (logo, first,
                    [&] (const Artwork& image)
                    {
                        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                        a = image.getPixels();
                        ++deliveries;
                    });
    loader.request (logo, second,
                    [&] (const Artwork& image)
                    {
                        b = image.getPixels();
                        ++deliveries;
                    });
    EXPECT_EQ (deliveries, 0) << "the first request must not decode on the message thread";
    EXPECT_FALSE (loader.isIdle());

    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }));
    EXPECT_EQ (deliveries, 2);
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getWidth(), 1600);
    EXPECT_EQ (a.getHeight(), 1000);
    EXPECT_EQ (a.getPixelData(), b.getPixelData()) << "two requests, one decode";

    // Once decoded, a later request is answered within the call, with the same pixels.
    juce::Image c;
    loader.request (logo, first, [&] (const Artwork& image) { c = image.getPixels(); });
    EXPECT_EQ (c.getPixelData(), a.getPixelData());

    // An image that cannot be decoded arrives invalid rather than never.
    static const char garbage[] = "not an image at all";
    bool garbageArrived = false;
    juce::Image invalid = a;
    loader.request (source (garbage, (int)sizeof (garbage)), first,
                    [&] (const Artwork& image)
                    {
                        invalid = image.getPixels();
                        garbageArrived = true;
                    });
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return garbageArrived; }));
    EXPECT_FALSE (invalid.isValid());
}

TEST (ArtworkLoader, WithoutALoaderAViewDecodesAtOnce)
{
    juce::Component view;
    juce::Image image;
    ArtworkLoader::request (nullptr, ArtworkLoader::familyLogo(), view,
                            [&] (const Artwork& i) { image = i.getPixels(); });
    EXPECT_TRUE (image.isValid());
}

TEST (ArtworkLoader, NothingReachesARequesterOrALoaderThatHasGone)
{
    int delivered = 0;
    {
        ArtworkLoader loader;
        juce::Component kept;
        {
            juce::Component gone;
            loader.request (largeArtwork()[0], gone, [&] (const Artwork&) { ++delivered; });
        }
        bool keptArrived = false;
        loader.request (largeArtwork()[0], kept, [&] (const Artwork&) { keptArrived = true; });
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return keptArrived; }));
        EXPECT_EQ (delivered, 0) << "a destroyed requester was called";

        // The loader goes with its queue full: the job stops after the image in hand and posts into the void.
        const auto artwork = largeArtwork();
        for (size_t i = 1; i < artwork.size(); ++i) // [0] is decoded already and would be answered at once
            loader.request (artwork[i], kept, [&] (const Artwork&) { ++delivered; });
        EXPECT_FALSE (loader.isIdle());
    }
    EXPECT_TRUE (backgroundWork::waitForAllJobs (10000));
    orvenTest::pumpFor (50);
    EXPECT_EQ (delivered, 0);
}

TEST (ArtworkLoader, APageShownNowIsDecodedBeforeTheHiddenOnes)
{
    ArtworkLoader loader;
    juce::Component page, hiddenPage, pageChild;
    page.addChildComponent (pageChild);

    std::vector<juce::String> order;
    const auto artwork = largeArtwork();
    for (size_t i = 0; i + 1 < artwork.size(); ++i)
        loader.request (artwork[i], hiddenPage,
                        [&order, i] (const Artwork&) { order.push_back ("hidden " + juce::String ((int)i)); });
    loader.request (artwork.back(), pageChild, [&order] (const Artwork&) { order.push_back ("shown"); });

    loader.decodeFirstFor (page);
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }, 30000));
    ASSERT_EQ (order.size(), artwork.size());

    // The job may have taken an image or two of the hidden page before the call; the shown one comes right after.
    const auto shownAt = (size_t)std::distance (order.begin(), std::find (order.begin(), order.end(), "shown"));
    EXPECT_LE (shownAt, 2u) << juce::StringArray (order.data(), (int)order.size()).joinIntoString (", ");
}

TEST (ArtworkLoader, KeepsEachImageAtTheLargestSizeShownAtTheScaleFactorAndGrowsItOnDemand)
{
    const auto logo = ArtworkLoader::familyLogo(); // 1600 x 1000

    struct Case
    {
        double scale;
        int keptWidth, keptHeight;
    };
    for (const auto& c : {Case{1.0, 96, 60}, Case{2.0, 192, 120}})
    {
        ArtworkLoader loader (c.scale);
        juce::Component sidebar, card;
        Artwork sidebarLogo, cardLogo;
        int sidebarDeliveries = 0;
        loader.request (logo, sidebar,
                        [&] (const Artwork& a)
                        {
                            sidebarLogo = a;
                            ++sidebarDeliveries;
                        });
        // Two places in the same turn of the loop: the larger one decides, and the image is decoded once.
        loader.showIn (logo, {0, 0, 136, 60}, ArtworkLoader::Fit::within);
        loader.showIn (logo, {0, 0, 100, 40}, ArtworkLoader::Fit::within);
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }));
        EXPECT_EQ (sidebarDeliveries, 1);
        ASSERT_TRUE (sidebarLogo.isValid());
        EXPECT_EQ (sidebarLogo.getWidth(), 1600) << "the views keep working in the file's geometry";
        EXPECT_EQ (sidebarLogo.getHeight(), 1000);
        EXPECT_EQ (sidebarLogo.getPixels().getWidth(), c.keptWidth);
        EXPECT_EQ (sidebarLogo.getPixels().getHeight(), c.keptHeight);

        // A later view that shows it larger (a card, 205 x 128): decoded again at that size, and everyone gets it.
        loader.request (logo, card, [&] (const Artwork& a) { cardLogo = a; });
        EXPECT_EQ (cardLogo.getPixels().getWidth(), c.keptWidth) << "answered at once with what is kept";
        loader.showIn (logo, {0, 0, 256, 128}, ArtworkLoader::Fit::within);
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }));
        EXPECT_EQ (sidebarDeliveries, 2);
        EXPECT_EQ (cardLogo.getPixels().getWidth(), juce::roundToInt (205 * c.scale));
        EXPECT_EQ (sidebarLogo.getPixels().getPixelData(), cardLogo.getPixels().getPixelData());

        // Smaller places change nothing; nothing is ever kept beyond the file's own size.
        loader.showIn (logo, {0, 0, 50, 50}, ArtworkLoader::Fit::within);
        loader.showIn (logo, {0, 0, 4000, 4000}, ArtworkLoader::Fit::within);
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }));
        EXPECT_EQ (sidebarDeliveries, 3);
        EXPECT_EQ (sidebarLogo.getPixels().getWidth(), 1600);
    }
}

TEST (ArtworkLoader, KeptFractionForEachFit)
{
    using P = ArtworkLoader::Placement;
    using F = ArtworkLoader::Fit;
    struct Case
    {
        std::vector<P> placements;
        double scale, expected;
    };
    const Case cases[] = {
        {{}, 1.0, 1.0},                                              // nowhere shown yet: the file's size
        {{P{160, 100, F::within}}, 1.0, 0.1},                        // fits exactly
        {{P{400, 100, F::within}}, 1.0, 0.1},                        // the height decides
        {{P{400, 100, F::cover}}, 1.0, 0.25},                        // covering: the width decides
        {{P{160, 100, F::within}, P{400, 100, F::cover}}, 2.0, 0.5}, // the largest need, at the scale factor
        {{P{3200, 2000, F::within}}, 1.0, 1.0},                      // never beyond the file
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ArtworkLoader::keptFraction (1600, 1000, c.placements, c.scale), c.expected);
}

TEST (ArtworkLoader, ReductionAveragesInsteadOfSampling)
{
    // One-pixel black and white stripes: any average of them is mid-grey, a point sample is black or white.
    juce::Image stripes (juce::Image::RGB, 1024, 64, false);
    for (int x = 0; x < stripes.getWidth(); ++x)
        for (int y = 0; y < stripes.getHeight(); ++y)
            stripes.setPixelAt (x, y, x % 2 == 0 ? juce::Colours::black : juce::Colours::white);

    const auto reduced = ArtworkLoader::reduce (stripes, 0.07);
    EXPECT_EQ (reduced.getWidth(), 72);
    EXPECT_EQ (reduced.getHeight(), 5);
    for (int x = 1; x + 1 < reduced.getWidth(); ++x)
    {
        const auto grey = reduced.getPixelAt (x, 2).getBrightness();
        EXPECT_NEAR (grey, 0.5f, 0.06f) << "x " << x;
    }
    EXPECT_EQ (ArtworkLoader::reduce (stripes, 1.0).getPixelData(), stripes.getPixelData());
}

// An opaque image's reduction is the same every time, whatever the memory it is drawn into held before: images of
// the reduction's sizes are filled with a different colour and freed before each one, for the allocator to hand on.
TEST (ArtworkLoader, ReductionDoesNotDependOnLeftoverMemory)
{
    juce::Image source (juce::Image::RGB, 301, 203, true);
    {
        juce::Graphics g (source);
        g.setGradientFill (
            juce::ColourGradient (juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange, 301.0f, 203.0f, false));
        g.fillAll();
    }

    std::vector<juce::Image> reductions;
    for (const auto leftover : {juce::Colours::white, juce::Colours::magenta, juce::Colours::lime})
    {
        for (const auto& size : {std::pair (150, 101), std::pair (76, 51)})
            for (int i = 0; i < 4; ++i)
                juce::Image (juce::Image::RGB, size.first, size.second, false)
                    .clear ({size.first, size.second}, leftover);
        reductions.push_back (ArtworkLoader::reduce (source, 0.25));
    }

    ASSERT_EQ (reductions[0].getBounds(), juce::Rectangle<int> (76, 51));
    for (size_t r = 1; r < reductions.size(); ++r)
        for (int y = 0; y < 51; ++y)
            for (int x = 0; x < 76; ++x)
                ASSERT_EQ (reductions[r].getPixelAt (x, y), reductions[0].getPixelAt (x, y))
                    << "reduction " << r << " at " << x << ", " << y;
}

TEST (ArtworkLoader, APausedLoaderDecodesNothingUntilResumed)
{
    ArtworkLoader loader;
    loader.pause();
    juce::Component view;
    int deliveries = 0;
    loader.request (ArtworkLoader::familyLogo(), view, [&] (const Artwork&) { ++deliveries; });
    orvenTest::pumpFor (300);
    EXPECT_EQ (deliveries, 0);
    EXPECT_EQ (backgroundWork::runningJobCount(), 0) << "no decode job before resume()";

    loader.resume();
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }));
    EXPECT_EQ (deliveries, 1);
}

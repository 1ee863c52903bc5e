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
                    [&] (const juce::Image& image)
                    {
                        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                        a = image;
                        ++deliveries;
                    });
    loader.request (logo, second,
                    [&] (const juce::Image& image)
                    {
                        b = image;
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
    loader.request (logo, first, [&] (const juce::Image& image) { c = image; });
    EXPECT_EQ (c.getPixelData(), a.getPixelData());

    // An image that cannot be decoded arrives invalid rather than never.
    static const char garbage[] = "not an image at all";
    bool garbageArrived = false;
    juce::Image invalid = a;
    loader.request (source (garbage, (int)sizeof (garbage)), first,
                    [&] (const juce::Image& image)
                    {
                        invalid = image;
                        garbageArrived = true;
                    });
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return garbageArrived; }));
    EXPECT_FALSE (invalid.isValid());
}

TEST (ArtworkLoader, WithoutALoaderAViewDecodesAtOnce)
{
    juce::Component view;
    juce::Image image;
    ArtworkLoader::request (nullptr, ArtworkLoader::familyLogo(), view, [&] (const juce::Image& i) { image = i; });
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
            loader.request (largeArtwork()[0], gone, [&] (const juce::Image&) { ++delivered; });
        }
        bool keptArrived = false;
        loader.request (largeArtwork()[0], kept, [&] (const juce::Image&) { keptArrived = true; });
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return keptArrived; }));
        EXPECT_EQ (delivered, 0) << "a destroyed requester was called";

        // The loader goes with its queue full: the job stops after the image in hand and posts into the void.
        const auto artwork = largeArtwork();
        for (size_t i = 1; i < artwork.size(); ++i) // [0] is decoded already and would be answered at once
            loader.request (artwork[i], kept, [&] (const juce::Image&) { ++delivered; });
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
                        [&order, i] (const juce::Image&) { order.push_back ("hidden " + juce::String ((int)i)); });
    loader.request (artwork.back(), pageChild, [&order] (const juce::Image&) { order.push_back ("shown"); });

    loader.decodeFirstFor (page);
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return loader.isIdle(); }, 30000));
    ASSERT_EQ (order.size(), artwork.size());

    // The job may have taken an image or two of the hidden page before the call; the shown one comes right after.
    const auto shownAt = (size_t)std::distance (order.begin(), std::find (order.begin(), order.end(), "shown"));
    EXPECT_LE (shownAt, 2u) << juce::StringArray (order.data(), (int)order.size()).joinIntoString (", ");
}

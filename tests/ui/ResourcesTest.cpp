/*
 * Checks the compiled-in resources. Each image must be found by its symbol name, report its
 * original filename and decode at the expected size. The fallback manifest must parse as a JSON
 * object. The total resource count is pinned at 19, the 18 images listed here plus the manifest,
 * so adding a resource means updating that number.
 */
#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
// name is the lookup key for getNamedResource and originalFile is what
// getNamedResourceOriginalFilename must return. The width and height are those of the decoded
// image.
struct ImageResource
{
    const char* name;
    const char* originalFile;
    int width, height;
};

const ImageResource images[] = {
    {"OrvenSplashLogo_png", "OrvenSplashLogo.png", 1600, 1000},
    {"OrvenAppIcon_png", "OrvenAppIcon.png", 1024, 1024},
    {"orven_community_hero_people_v1_png", "orven_community_hero_people_v1.png", 1774, 887},
    {"fictional_producer_preview_png", "fictional_producer_preview.png", 1200, 800},
    {"fictional_black_male_producer_preview_png", "fictional_black_male_producer_preview.png", 1200, 800},
    {"fictional_black_female_producer_preview_png", "fictional_black_female_producer_preview.png", 1200, 800},
    {"orvendawcommandcenterhubbannerv1_jpg", "orven-daw-command-center-hub-banner-v1.jpg", 1600, 720},
    {"orvensynthspack_png", "orven-synths-pack.png", 1024, 1024},
    {"orvenhiphoppack_png", "orven-hip-hop-pack.png", 1024, 1024},
    {"orvendrumpack_png", "orven-drum-pack.png", 1024, 1024},
    {"orvenafrobeatspack_png", "orven-afro-beats-pack.png", 1024, 1024},
    {"drums_bg_png", "drums_bg.png", 1536, 1024},
    {"electronic_drums_bg_png", "electronic_drums_bg.png", 1586, 992},
    {"bass_bg_png", "bass_bg.png", 1536, 1024},
    {"keys_bg_png", "keys_bg.png", 1536, 1024},
    {"guitar_bg_png", "guitar_bg.png", 1536, 1024},
    {"synth_bg_png", "synth_bg.png", 1536, 1024},
    {"sound_designer_bg_png", "sound_designer_bg.png", 1536, 1024},
};

TEST (Resources, EveryImageIsCompiledInUnderItsNameAndDecodesAtItsSize)
{
    for (const auto& image : images)
    {
        // Filled with the byte count by getNamedResource, then cast to size_t for decoding.
        int size = 0;
        const auto* data = BinaryData::getNamedResource (image.name, size);
        // ASSERT ends the test here, because a null pointer would otherwise be passed to the
        // decoder.
        ASSERT_NE (data, nullptr) << image.name;
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (image.name), image.originalFile);

        const auto decoded = juce::ImageFileFormat::loadFrom (data, (size_t)size);
        ASSERT_TRUE (decoded.isValid()) << image.name;
        EXPECT_EQ (decoded.getWidth(), image.width) << image.name;
        EXPECT_EQ (decoded.getHeight(), image.height) << image.name;
    }
}

TEST (Resources, BuiltInManifestIsCompiledInAsJson)
{
    const auto text = juce::String::fromUTF8 (BinaryData::FallbackManifest_json, BinaryData::FallbackManifest_jsonSize);
    EXPECT_TRUE (juce::JSON::parse (text).isObject());
    // Counts every named resource, the manifest included, so an unlisted extra image fails here.
    EXPECT_EQ (BinaryData::namedResourceListSize, 19);
}
} // namespace

#include "platform/SystemTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

namespace
{
/** Every family fontconfig knows on this system, under every name it gives it. */
std::set<juce::String> allInstalledFamilies()
{
    std::set<juce::String> families;
    auto* pattern = FcPatternCreate();
    auto* objects = FcObjectSetBuild (FC_FAMILY, nullptr);
    if (auto* fonts = FcFontList (nullptr, pattern, objects))
    {
        for (int i = 0; i < fonts->nfont; ++i)
        {
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString (fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                families.insert (juce::String::fromUTF8 (reinterpret_cast<const char*> (name)));
        }
        FcFontSetDestroy (fonts);
    }
    FcObjectSetDestroy (objects);
    FcPatternDestroy (pattern);
    return families;
}
} // namespace

// The package depends on DejaVu; what fontconfig would only substitute for a wanted family is passed over.
TEST (SystemTypeface, FindsTheFirstInstalledFamilyAndPassesOverSubstitutes)
{
    const auto family = systemTypeface::findFirstInstalled ({"Orven No Such Family", "DejaVu Sans"});
    EXPECT_EQ (family.name, "DejaVu Sans");
    ASSERT_FALSE (family.directories.isEmpty());
    for (const auto& directory : family.directories)
    {
        EXPECT_TRUE (juce::File (directory).isDirectory()) << directory;
        EXPECT_TRUE (juce::File (directory).getChildFile ("DejaVuSans.ttf").existsAsFile() ||
                     juce::File (directory).getChildFile ("DejaVuSans-Bold.ttf").existsAsFile())
            << directory;
    }

    EXPECT_TRUE (systemTypeface::findFirstInstalled ({"Orven No Such Family"}).name.isEmpty());
    EXPECT_TRUE (systemTypeface::findFirstInstalled ({"sans-serif"}).name.isEmpty()) << "an alias is no family";
}

// Found without fontconfig, the package's family is the very files fontconfig draws that family with.
TEST (SystemTypeface, PackagedFamilyIsWhatFontconfigMatches)
{
    const auto packaged = systemTypeface::findPackagedFamily();
    const auto matched = systemTypeface::findFirstInstalled ({"DejaVu Sans"});
    EXPECT_EQ (packaged.name, "DejaVu Sans");
    EXPECT_EQ (packaged.regularFile, matched.regularFile);
    EXPECT_EQ (packaged.boldFile, matched.boldFile);
    EXPECT_TRUE (systemTypeface::openTypeface (packaged.regularFile, "Regular") != nullptr);
    EXPECT_TRUE (systemTypeface::openTypeface (packaged.boldFile, "Bold") != nullptr);
}

// The test program builds JUCE's list as the application does (tests/support/TestMain.cpp): from the default
// family's folders only, never from every font on the system.
TEST (SystemTypeface, JuceListsOnlyTheDefaultFamilysFolders)
{
    const auto family = systemTypeface::findFirstInstalled (systemTypeface::defaultSansSerifFamilies());
    ASSERT_TRUE (family.name.isNotEmpty()) << "no default family installed";

    const auto listed = juce::Font::findAllTypefaceNames();
    EXPECT_TRUE (listed.contains (family.name)) << listed.joinIntoString (", ");

    const auto installed = allInstalledFamilies();
    for (const auto& name : listed)
        EXPECT_EQ (installed.count (name), 1u) << name;
    // This machine carries fonts in other folders too (fonts-urw-base35 beside DejaVu); none of them is listed.
    EXPECT_LT ((size_t)listed.size(), installed.size());
    EXPECT_FALSE (listed.contains ("Nimbus Sans")) << listed.joinIntoString (", ");

    // What JUCE draws its default sans-serif text with is that family.
    const juce::Font font (13.0f);
    EXPECT_EQ (font.getTypefacePtr()->getName(), family.name);
    const juce::Font bold (13.0f, juce::Font::bold);
    EXPECT_EQ (bold.getTypefacePtr()->getName(), family.name);
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
}

// The typeface the hub draws with reads glyphs and kerning pairs only as they are used; what it measures and draws must
// be what JUCE's own typeface of the same file measures and draws, to the bit: kerned pairs, punctuation, a character
// the font lacks (its missing-glyph box) and one it has only in another script.
TEST (SystemTypeface, OpenedTypefaceMeasuresAndDrawsAsJucesOwn)
{
    const auto family = systemTypeface::findFirstInstalled (systemTypeface::defaultSansSerifFamilies());
    ASSERT_TRUE (family.regularFile.existsAsFile()) << "no default family installed";
    EXPECT_TRUE (family.boldFile.existsAsFile()) << "the package's family has a bold file";
    EXPECT_EQ (systemTypeface::openTypeface (juce::File ("/nonexistent/font.ttf"), "Regular"), nullptr);

    const juce::String text (juce::CharPointer_UTF8 ("AVATAR To Wa LT Ty P. Yo \"fi\" ORVEN Hub \xe2\x80\x94 1.2 GB "
                                                     "\xc2\xb7 \xe2\x80\x9cok\xe2\x80\x9d \xd0\x96 \xee\x80\x80 x"));
    const std::pair<juce::File, const char*> files[] = {{family.regularFile, "Regular"}, {family.boldFile, "Bold"}};
    for (const auto& [file, style] : files)
    {
        if (!file.existsAsFile())
            continue;
        SCOPED_TRACE (file.getFullPathName());
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        const auto juces = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        const auto ours = systemTypeface::openTypeface (file, style);
        ASSERT_NE (juces, nullptr);
        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (ours->getName(), family.name);
        EXPECT_EQ (ours->getStyle(), style);
        EXPECT_EQ (ours->getAscent(), juces->getAscent());
        EXPECT_EQ (ours->getDescent(), juces->getDescent());
        EXPECT_EQ (ours->getHeightToPointsFactor(), juces->getHeightToPointsFactor());

        // Twice: the second time from what the first one read.
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::Array<int> ourGlyphs, juceGlyphs;
            juce::Array<float> ourOffsets, juceOffsets;
            ours->getGlyphPositions (text, ourGlyphs, ourOffsets);
            juces->getGlyphPositions (text, juceGlyphs, juceOffsets);
            EXPECT_EQ (ourGlyphs, juceGlyphs);
            EXPECT_EQ (ourOffsets, juceOffsets);
            EXPECT_EQ (ours->getStringWidth (text), juces->getStringWidth (text));

            const auto transform = juce::AffineTransform::scale (13.0f).translated (3.5f, 20.25f);
            for (const auto glyph : ourGlyphs)
            {
                juce::Path ourOutline, juceOutline;
                EXPECT_EQ (ours->getOutlineForGlyph (glyph, ourOutline),
                           juces->getOutlineForGlyph (glyph, juceOutline));
                EXPECT_TRUE (ourOutline == juceOutline) << "glyph " << glyph;

                const std::unique_ptr<juce::EdgeTable> ourEdges (ours->getEdgeTableForGlyph (glyph, transform, 13.0f));
                const std::unique_ptr<juce::EdgeTable> juceEdges (
                    juces->getEdgeTableForGlyph (glyph, transform, 13.0f));
                ASSERT_EQ (ourEdges == nullptr, juceEdges == nullptr) << "glyph " << glyph;
                if (ourEdges != nullptr)
                {
                    EXPECT_EQ (ourEdges->getMaximumBounds(), juceEdges->getMaximumBounds()) << "glyph " << glyph;
                }
            }
        }

        // The font's kerning is applied, not left out.
        EXPECT_LT (ours->getStringWidth ("AV"), ours->getStringWidth ("A") + ours->getStringWidth ("V"));
    }
}

TEST (SystemTypeface, LeavesTheUsersFontPathAndUnsplittableFoldersAlone)
{
    ::setenv ("JUCE_FONT_PATH", "/home/someone/fonts", 1);
    EXPECT_FALSE (systemTypeface::buildFontListFrom ({"/usr/share/fonts"}));
    EXPECT_STREQ (std::getenv ("JUCE_FONT_PATH"), "/home/someone/fonts");
    ::unsetenv ("JUCE_FONT_PATH");

    EXPECT_FALSE (systemTypeface::buildFontListFrom ({}));
    EXPECT_FALSE (systemTypeface::buildFontListFrom ({"/usr/share/fonts/a;b"}));
    EXPECT_FALSE (systemTypeface::buildFontListFrom ({"/usr/share/fonts/a,b"}));
    EXPECT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr) << "no program the hub starts inherits the variable";
}
#endif

#include "platform/SystemTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <set>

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

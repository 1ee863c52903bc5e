#include "platform/SystemTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr const char* juceFontPathVariable = "JUCE_FONT_PATH";

struct PatternDeleter
{
    void operator() (FcPattern* pattern) const { FcPatternDestroy (pattern); }
};

using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct Match
{
    juce::String family;
    juce::File file;
};

/** fontconfig's best file for a family in a style: what it would draw that family with. */
Match matchFamily (FcConfig* config, const juce::String& family, const char* style)
{
    Pattern pattern (FcPatternCreate());
    if (pattern == nullptr ||
        !FcPatternAddString (pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8())) ||
        !FcPatternAddString (pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8*> (style)) ||
        !FcPatternAddBool (pattern.get(), FC_SCALABLE, FcTrue))
        return {};

    FcConfigSubstitute (config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern found (FcFontMatch (config, pattern.get(), &result));
    if (found == nullptr || result != FcResultMatch)
        return {};

    FcChar8* foundFamily = nullptr;
    FcChar8* foundFile = nullptr;
    if (FcPatternGetString (found.get(), FC_FAMILY, 0, &foundFamily) != FcResultMatch ||
        FcPatternGetString (found.get(), FC_FILE, 0, &foundFile) != FcResultMatch)
        return {};

    return {juce::String::fromUTF8 (reinterpret_cast<const char*> (foundFamily)),
            juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (foundFile)))};
}

/** JUCE reads only these kinds of font file. */
bool juceReads (const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension ("ttf;pfb;pcf;otf");
}
} // namespace

systemTypeface::Family systemTypeface::findFirstInstalled (const juce::StringArray& wantedFamilies)
{
    auto* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return {};

    Family family;
    for (const auto& wanted : wantedFamilies)
    {
        // fontconfig answers every question with some font: an alias standing in for the family is not the family.
        const auto regular = matchFamily (config, wanted, "Regular");
        if (!regular.family.equalsIgnoreCase (wanted) || !juceReads (regular.file))
            continue;

        family.name = regular.family;
        family.directories.add (regular.file.getParentDirectory().getFullPathName());
        const auto bold = matchFamily (config, wanted, "Bold");
        if (bold.family.equalsIgnoreCase (wanted) && juceReads (bold.file))
            family.directories.addIfNotAlreadyThere (bold.file.getParentDirectory().getFullPathName());
        break;
    }

    FcConfigDestroy (config);
    return family;
}

bool systemTypeface::buildFontListFrom (const juce::StringArray& directories)
{
    if (directories.isEmpty() || std::getenv (juceFontPathVariable) != nullptr)
        return false;
    for (const auto& directory : directories)
        if (directory.containsAnyOf (";,")) // JUCE splits the variable at these
            return false;

    // JUCE reads this variable once, when its font list is first needed, and lists only these folders. It is taken
    // away again at once so that no program the hub starts inherits it.
    if (::setenv (juceFontPathVariable, directories.joinIntoString (";").toRawUTF8(), 1) != 0)
        return false;
    const auto names = juce::Font::findAllTypefaceNames();
    ::unsetenv (juceFontPathVariable);
    return !names.isEmpty();
}

juce::StringArray systemTypeface::defaultSansSerifFamilies()
{
    // The order of JUCE's own choice (its Linux font code); "Sans" is only ever an alias, which fontconfig resolves.
    return {"Verdana", "Bitstream Vera Sans", "Luxi Sans", "Liberation Sans", "DejaVu Sans"};
}

juce::String systemTypeface::listOnlyDefaultSansSerif()
{
    const auto family = findFirstInstalled (defaultSansSerifFamilies());
    return buildFontListFrom (family.directories) ? family.name : juce::String();
}

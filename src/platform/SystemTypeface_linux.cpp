/*
 * Finds the hub's sans-serif family, either by asking fontconfig for each wanted family in Regular
 * and Bold and keeping it only when fontconfig names that very family and a file JUCE reads, or by
 * looking for fixed files in one packaged folder. JUCE's font list is then built from those
 * folders alone by setting its path variable around a single call that builds the list.
 * LazyFontFile is a FreeType-backed typeface that loads each glyph outline and each kerning pair
 * on first use into maps guarded by one lock, and hands what it cannot load to JUCE's fallback
 * typeface.
 */
#include "platform/SystemTypeface.h"

#include <juce_graphics/juce_graphics.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace
{
// The variable JUCE reads for the folders its font list is built from.
constexpr const char* juceFontPathVariable = "JUCE_FONT_PATH";

// Lets each fontconfig pattern be destroyed on every return path of matchFamily.
struct PatternDeleter
{
    void operator() (FcPattern* pattern) const { FcPatternDestroy (pattern); }
};

using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// An empty family stands for no match; matchFamily returns one on every failure.
struct Match
{
    juce::String family;
    juce::File file;
};

/** fontconfig's best file for a family in a style: what it would draw that family with. */
Match matchFamily (FcConfig* config, const juce::String& family, const char* style)
{
    // Only scalable fonts are asked for, so a bitmap-only face is never the answer.
    Pattern pattern (FcPatternCreate());
    if (pattern == nullptr ||
        !FcPatternAddString (pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8())) ||
        !FcPatternAddString (pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8*> (style)) ||
        !FcPatternAddBool (pattern.get(), FC_SCALABLE, FcTrue))
        return {};

    // Configuration rules and defaults are applied to the pattern before matching, as fontconfig's
    // matching expects.
    FcConfigSubstitute (config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern found (FcFontMatch (config, pattern.get(), &result));
    if (found == nullptr || result != FcResultMatch)
        return {};

    // Both strings point into the found pattern, so they are copied into the returned Match before
    // it is destroyed.
    FcChar8* foundFamily = nullptr;
    FcChar8* foundFile = nullptr;
    if (FcPatternGetString (found.get(), FC_FAMILY, 0, &foundFamily) != FcResultMatch ||
        FcPatternGetString (found.get(), FC_FILE, 0, &foundFile) != FcResultMatch)
        return {};

    return {juce::String::fromUTF8 (reinterpret_cast<const char*> (foundFamily)),
            juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (foundFile)))};
}

/** One font file through FreeType, measured and drawn in the units JUCE's typefaces use: heights as fractions of the
    font's ascent plus descent, outlines as paths of that scale with y pointing down. Glyphs are keyed by character
    code, as in JUCE's custom typefaces, and a character missing from the font draws as the font's own missing-glyph
    shape. */
class LazyFontFile final : public juce::Typeface
{
public:
    // Each typeface owns its own FreeType library and face, both released in the destructor. A
    // face that is not scalable, or whose ascender minus descender is not positive, is refused:
    // that difference is the divisor of every measure here.
    static Ptr open (const juce::File& file, const juce::String& style)
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType (&library) != 0)
            return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Face (library, file.getFullPathName().toRawUTF8(), 0, &face) != 0 ||
            (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0 || face->ascender - face->descender <= 0)
        {
            if (face != nullptr)
                FT_Done_Face (face);
            FT_Done_FreeType (library);
            return nullptr;
        }
        // A font without a Unicode map falls back to its first map, so that character look-ups
        // still go through some map.
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);
        return new LazyFontFile (library, face, style);
    }

    ~LazyFontFile() override
    {
        FT_Done_Face (face);
        FT_Done_FreeType (library);
    }

    // Heights are fractions of ascender minus descender, so ascent and descent add up to 1: an
    // ascender of 1900 and a descender of -500 give 2400 units, ascent 0.7917 and descent 0.2083.
    float getAscent() const override { return ascent; }
    float getDescent() const override { return 1.0f - ascent; }
    float getHeightToPointsFactor() const override { return ascent; }

    // getAndAdvance leaves t at the next character, which *t gives (0 at the end) for the pair's
    // kerning. A character with no glyph is measured alone by the fallback, so no kerning spans
    // it.
    float getStringWidth (const juce::String& text) override
    {
        const juce::ScopedLock guard (lock);
        float x = 0;
        for (auto t = text.getCharPointer(); !t.isEmpty();)
        {
            const auto c = t.getAndAdvance();
            if (const auto* glyph = findGlyph (c))
                x += advanceOf (c, *glyph, *t);
            else if (auto fallback = otherFallback())
                x += fallback->getStringWidth (juce::String::charToString (c));
        }
        return x;
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphNumbers,
                            juce::Array<float>& xOffsets) override
    {
        const juce::ScopedLock guard (lock);
        // xOffsets holds one entry more than glyphNumbers: 0, then the running x after each
        // character, so "Ab" gives 0, A's advance with the A-b kerning, then that plus b's
        // advance.
        xOffsets.add (0);
        float x = 0;
        for (auto t = text.getCharPointer(); !t.isEmpty();)
        {
            float width = 0.0f;
            int glyphNumber = 0;
            const auto c = t.getAndAdvance();
            if (const auto* glyph = findGlyph (c))
            {
                width = advanceOf (c, *glyph, *t);
                // Glyph numbers are character codes here, not FreeType indices, so the drawing
                // calls look them up again by character.
                glyphNumber = (int)c;
            }
            else if (auto fallback = otherFallback())
            {
                juce::Array<int> fallbackGlyphs;
                juce::Array<float> fallbackOffsets;
                fallback->getGlyphPositions (juce::String::charToString (c), fallbackGlyphs, fallbackOffsets);
                if (!fallbackGlyphs.isEmpty())
                {
                    // The fallback's first glyph with its advance, the second offset, since its
                    // first is 0; when the fallback gives none, glyph 0 takes no width.
                    glyphNumber = fallbackGlyphs.getFirst();
                    width = fallbackOffsets[1];
                }
            }
            x += width;
            glyphNumbers.add (glyphNumber);
            xOffsets.add (x);
        }
    }

    // A character the font lacks gets index 0, the font's missing-glyph shape, so findGlyph is
    // null only when a glyph cannot be loaded as an outline. The path is copied under the lock and
    // the fallback is asked outside it.
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        {
            const juce::ScopedLock guard (lock);
            if (const auto* glyph = findGlyph ((juce::juce_wchar)glyphNumber))
            {
                path = glyph->outline;
                return true;
            }
        }
        auto fallback = otherFallback();
        return fallback != nullptr && fallback->getOutlineForGlyph (glyphNumber, path);
    }

    // An empty outline, such as a space, gives no edge table: nothing to draw. The bounds grow by
    // one pixel each side horizontally.
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override
    {
        {
            const juce::ScopedLock guard (lock);
            if (const auto* glyph = findGlyph ((juce::juce_wchar)glyphNumber))
            {
                if (glyph->outline.isEmpty())
                    return nullptr;
                return new juce::EdgeTable (
                    glyph->outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0),
                    glyph->outline, transform);
            }
        }
        auto fallback = otherFallback();
        return fallback != nullptr ? fallback->getEdgeTableForGlyph (glyphNumber, transform, fontHeight) : nullptr;
    }

private:
    // outline and advance are in fractions of the height; index is FreeType's, kept for kerning
    // look-ups.
    struct Glyph
    {
        juce::Path outline;
        float advance = 0.0f;
        FT_UInt index = 0;
    };

    // The typeface's name is the face's own family name; the style is whatever the caller passed.
    LazyFontFile (FT_Library libraryToOwn, FT_Face faceToOwn, const juce::String& styleName)
        : juce::Typeface (juce::String::fromUTF8 (faceToOwn->family_name), styleName)
        , library (libraryToOwn)
        , face (faceToOwn)
        , unitsPerHeight ((float)(faceToOwn->ascender - faceToOwn->descender))
        , ascent ((float)faceToOwn->ascender / unitsPerHeight)
        , kerned ((faceToOwn->face_flags & FT_FACE_FLAG_KERNING) != 0)
    {
    }

    /** Another typeface for what this font cannot draw (JUCE's fallback), never this one. */
    Ptr otherFallback()
    {
        // Guards against the fallback being this very typeface, which would send a missing glyph
        // back here forever.
        auto fallback = getFallbackTypeface();
        return fallback.get() != this ? fallback : nullptr;
    }

    /** The character's glyph, read from the font the first time; null when it cannot be drawn. Under the lock. */
    const Glyph* findGlyph (juce::juce_wchar c)
    {
        // A failed load is stored as null too, so each character is read from the font at most
        // once.
        const auto known = glyphs.find (c);
        if (known != glyphs.end())
            return known->second.get();
        auto& slot = glyphs[c];
        slot = loadGlyph (c);
        return slot.get();
    }

    std::unique_ptr<Glyph> loadGlyph (juce::juce_wchar c)
    {
        auto glyph = std::make_unique<Glyph>();
        // Unscaled, unhinted font units, divided here by the height so that outlines match at any
        // size.
        glyph->index = FT_Get_Char_Index (face, (FT_ULong)c);
        if (FT_Load_Glyph (face, glyph->index,
                           FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return nullptr;
        const auto scale = 1.0f / unitsPerHeight;
        if (!appendOutline (glyph->outline, face->glyph->outline, scale))
            return nullptr;
        glyph->advance = (float)face->glyph->metrics.horiAdvance * scale;
        return glyph;
    }

    /** The glyph's advance before the next character, with the font's kerning for the pair. Under the lock. */
    float advanceOf (juce::juce_wchar c, const Glyph& glyph, juce::juce_wchar next)
    {
        // Fonts without kerning, and the last character, take the plain advance with no look-up.
        if (!kerned || next == 0)
            return glyph.advance;
        // Both codes fit in 32 bits, so each ordered pair has its own key; pairs without kerning
        // are stored as 0 so they are also read only once.
        const auto key = ((std::uint64_t)c << 32) | (std::uint64_t)next;
        auto known = kerning.find (key);
        if (known == kerning.end())
            known = kerning.emplace (key, readKerning (glyph.index, next)).first;
        return known->second != 0.0f ? glyph.advance + known->second : glyph.advance;
    }

    /** The pair's kerning as a fraction of the height; 0 for none, and for a next character the font lacks. */
    float readKerning (FT_UInt leftIndex, juce::juce_wchar next) const
    {
        // FreeType kerns by glyph index, in font units here: -150 units over 2400 give -0.0625 of
        // the height.
        const auto rightIndex = FT_Get_Char_Index (face, (FT_ULong)next);
        FT_Vector amount = {};
        if (rightIndex == 0 || FT_Get_Kerning (face, leftIndex, rightIndex, FT_KERNING_UNSCALED, &amount) != 0 ||
            amount.x == 0)
            return 0.0f;
        return (float)amount.x / unitsPerHeight;
    }

    /** FreeType's contours as a path (on-curve points, conic and cubic control points); false for a malformed
        cubic segment. */
    static bool appendOutline (juce::Path& path, const FT_Outline& outline, float scale)
    {
        // FreeType's y points up and JUCE's down, hence the minus.
        const auto xOf = [&] (int p) { return scale * (float)outline.points[p].x; };
        const auto yOf = [&] (int p) { return -scale * (float)outline.points[p].y; };
        const auto tagOf = [&] (int p) { return FT_CURVE_TAG (outline.tags[p]); };

        for (int c = 0; c < outline.n_contours; ++c)
        {
            // contours holds each contour's last point index, so a contour starts one past the
            // previous one's end.
            const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
            const int last = outline.contours[c];

            for (int p = first; p <= last; ++p)
            {
                const auto x = xOf (p), y = yOf (p);
                if (p == first)
                {
                    // Started off the curve, the contour begins at its last point when that is on
                    // the curve, otherwise at the implied point half way between them.
                    if (tagOf (p) == FT_CURVE_TAG_CONIC)
                    {
                        // A contour that starts off the curve starts at the last point, or half way to it.
                        auto startX = xOf (last), startY = yOf (last);
                        if (tagOf (last) != FT_CURVE_TAG_ON)
                        {
                            startX = (x + startX) * 0.5f;
                            startY = (y + startY) * 0.5f;
                        }
                        path.startNewSubPath (startX, startY);
                    }
                    else
                    {
                        path.startNewSubPath (x, y);
                    }
                }

                if (tagOf (p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        path.lineTo (x, y);
                }
                else if (tagOf (p) == FT_CURVE_TAG_CONIC)
                {
                    // Two conic points in a row imply an on-curve point half way between them;
                    // otherwise the next point is the end and is consumed by ++p. For on A, conic
                    // B, conic C, on D: from A a curve to the midpoint of B and C, then from C one
                    // to D, skipping D. The last point wraps round to the first.
                    const int next = p == last ? first : p + 1;
                    auto endX = xOf (next), endY = yOf (next);
                    if (tagOf (next) == FT_CURVE_TAG_CONIC)
                    {
                        endX = (x + endX) * 0.5f;
                        endY = (y + endY) * 0.5f;
                    }
                    else
                    {
                        ++p;
                    }
                    path.quadraticTo (x, y, endX, endY);
                }
                else if (tagOf (p) == FT_CURVE_TAG_CUBIC)
                {
                    // A cubic needs two control points, then an on-curve end, which wraps to the
                    // first point when the second control is the last point.
                    const int control2 = p + 1;
                    const int end = p == last - 1 ? first : p + 2;
                    if (p >= last || tagOf (control2) != FT_CURVE_TAG_CUBIC || tagOf (end) != FT_CURVE_TAG_ON)
                        return false;
                    path.cubicTo (x, y, xOf (control2), yOf (control2), xOf (end), yOf (end));
                    p += 2;
                }
            }

            // Each contour closes back to its start, whatever its last segment was.
            path.closeSubPath();
        }
        return true;
    }

    // The lock serialises the glyph and kerning maps and every use of face, which loads into one
    // shared glyph slot.
    FT_Library library;
    FT_Face face;
    const float unitsPerHeight, ascent;
    const bool kerned;
    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, std::unique_ptr<Glyph>> glyphs;
    std::unordered_map<std::uint64_t, float> kerning;

    JUCE_DECLARE_NON_COPYABLE (LazyFontFile)
};

/** JUCE reads only these kinds of font file. */
bool juceReads (const juce::File& file)
{
    // Checked by extension only, as JUCE's own folder scan is.
    return file.existsAsFile() && file.hasFileExtension ("ttf;pfb;pcf;otf");
}
} // namespace

systemTypeface::Family systemTypeface::findFirstInstalled (const juce::StringArray& wantedFamilies)
{
    // The configuration and font set are loaded afresh on every call and destroyed before
    // returning.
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
        family.regularFile = regular.file;
        family.directories.add (regular.file.getParentDirectory().getFullPathName());
        const auto bold = matchFamily (config, wanted, "Bold");
        // When fontconfig answers Bold with the regular file itself, there is no bold of the
        // family's own and boldFile stays empty.
        if (bold.family.equalsIgnoreCase (wanted) && juceReads (bold.file) && bold.file != regular.file)
        {
            family.boldFile = bold.file;
            family.directories.addIfNotAlreadyThere (bold.file.getParentDirectory().getFullPathName());
        }
        // Only the first installed family is taken, in the order given.
        break;
    }

    FcConfigDestroy (config);
    return family;
}

systemTypeface::Family systemTypeface::findPackagedFamily()
{
    // The fixed place the packaged family is installed; nothing here asks fontconfig.
    const juce::File folder ("/usr/share/fonts/truetype/dejavu");
    Family family;
    family.regularFile = folder.getChildFile ("DejaVuSans.ttf");
    family.boldFile = folder.getChildFile ("DejaVuSans-Bold.ttf");
    if (!juceReads (family.regularFile) || !juceReads (family.boldFile))
        return {};

    family.name = "DejaVu Sans";
    family.directories.add (folder.getFullPathName());
    return family;
}

juce::Typeface::Ptr systemTypeface::openTypeface (const juce::File& fontFile, const juce::String& style)
{
    return LazyFontFile::open (fontFile, style);
}

bool systemTypeface::buildFontListFrom (const juce::StringArray& directories)
{
    // A path the user set is left as it is, so their folders still count.
    if (directories.isEmpty() || std::getenv (juceFontPathVariable) != nullptr)
        return false;
    // A folder holding a separator would be read as two folders, so nothing is set at all.
    for (const auto& directory : directories)
        if (directory.containsAnyOf (";,")) // JUCE splits the variable at these
            return false;

    // JUCE reads this variable once, when its font list is first needed, and lists only these folders. It is taken
    // away again at once so that no program the hub starts inherits it.
    if (::setenv (juceFontPathVariable, directories.joinIntoString (";").toRawUTF8(), 1) != 0)
        return false;
    // The list is built by this call while the variable is set; an empty result means those
    // folders held no typeface JUCE could read.
    const auto names = juce::Font::findAllTypefaceNames();
    ::unsetenv (juceFontPathVariable);
    return !names.isEmpty();
}

// Most wanted first: findFirstInstalled stops at the first one fontconfig names as itself.
juce::StringArray systemTypeface::defaultSansSerifFamilies()
{
    // The order of JUCE's own choice (its Linux font code); "Sans" is only ever an alias, which fontconfig resolves.
    return {"Verdana", "Bitstream Vera Sans", "Luxi Sans", "Liberation Sans", "DejaVu Sans"};
}

// With no family installed there are no folders, so buildFontListFrom returns false and the result
// is empty.
juce::String systemTypeface::listOnlyDefaultSansSerif()
{
    const auto family = findFirstInstalled (defaultSansSerifFamilies());
    return buildFontListFrom (family.directories) ? family.name : juce::String();
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The hub draws every word with one sans-serif family. JUCE finds a default typeface by listing every font on the
    system first (over a hundred files on a common desktop, tens of milliseconds before the first window can show a
    word); this finds the hub's family directly, through the system's font configuration, and has JUCE's font list
    built from that family's folder alone. */
namespace systemTypeface
{
struct Family
{
    juce::String name;             // as the font files name it, e.g. "DejaVu Sans"
    juce::StringArray directories; // the folders holding its regular and bold files
    juce::File regularFile;        // what the system draws the family's regular text with
    juce::File boldFile;           // and its bold text; none when the family has no bold of its own
};

/** The first of the wanted families that is installed (a family the system would only substitute for another does
    not count), with the folders of its regular and bold files; an empty name when none is. */
Family findFirstInstalled (const juce::StringArray& wantedFamilies);

/** The sans-serif family the hub's package depends on (DejaVu Sans, from fonts-dejavu-core), at the place that
    package installs it, when both its regular and bold files are there. Found with a few file look-ups and
    no font configuration at all: fontconfig reads every file of its configuration before it answers anything, some
    10 ms of a core at every start. An empty name when the files are not there (another system's layout), and then
    findFirstInstalled (defaultSansSerifFamilies()) is the way. */
Family findPackagedFamily();

/** A typeface read from one font file that draws exactly as JUCE's own typeface of that file (the same outlines,
    advances and kerning), but reads each glyph when it is first used and each kerning pair when it is first asked
    for. JUCE's reads, for every glyph it loads, the kerning of that glyph against every character of the font (some
    6,000 look-ups per glyph for DejaVu Sans), which made the first words of a window cost tens of milliseconds.
    Null when the file cannot be read as a scalable font. Safe to use from any thread. */
juce::Typeface::Ptr openTypeface (const juce::File& fontFile, const juce::String& style);

/** Builds JUCE's font list, once per process, from the given folders only, so that nothing lists the system's fonts.
    Call it on the message thread before any text is measured and before other threads start (it sets an environment
    variable for a moment). Does nothing, and returns false, when there are no folders or when the user pointed JUCE
    at folders of their own (JUCE_FONT_PATH); false too when the list it built is empty. */
bool buildFontListFrom (const juce::StringArray& directories);

/** The families JUCE's Linux build draws its default sans-serif typeface with, most wanted first: the first one
    installed is the hub's (its look and feel keeps JUCE's default typeface). */
juce::StringArray defaultSansSerifFamilies();

/** Finds the first installed of defaultSansSerifFamilies() and builds JUCE's font list from its folders alone (both
    above). Returns the family's name, or an empty string when JUCE was left to list the system's fonts itself. */
juce::String listOnlyDefaultSansSerif();
} // namespace systemTypeface

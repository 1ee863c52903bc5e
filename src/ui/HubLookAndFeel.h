#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

/** The hub's one visual language: a dark, flat grey surface, cyan for navigation and focus, orange for the actions
    that fetch or install, green and amber for state.

    The palette is static so that any view can paint with it without holding an instance. The application creates
    one HubLookAndFeel before its first window and installs it as the default.
*/
class HubLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static const juce::Colour bgMain;
    static const juce::Colour bgPanel;
    static const juce::Colour bgRaised;
    static const juce::Colour bgSunken;
    static const juce::Colour bgDark;
    static const juce::Colour border;
    static const juce::Colour accentCyan;
    static const juce::Colour accentOrange;
    static const juce::Colour textPrimary;
    static const juce::Colour textDim;
    static const juce::Colour success;
    static const juce::Colour warning;

    HubLookAndFeel();

    /** The keyboard focus ring every focusable view draws: 2 pixels of cyan inside the bounds, corner radius 4; white
        on a cyan fill, where cyan would not show. */
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour fillUnder = bgMain);

    /** The hub's sans-serif text, regular and bold, from the files of the family its package depends on (or, where
        they are not, the files the system draws JUCE's default family with), through a typeface that reads glyphs
        and kerning pairs as they are first used (systemTypeface::openTypeface): text looks as JUCE would draw it,
        without JUCE's reading of every kerning pair of the font before the first word. Other typefaces, and any
        style the family's files do not give, as JUCE finds them. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** Starts finding the system's sans-serif files on a background job, so that an application can have them found
        while it sets up its window; the first text measured waits for the answer. Without it they are found when the
        first text is measured. */
    void startLookingUpSansSerif();

    /** Finds the system's sans-serif files now, if not yet done; false when there are none, and JUCE is left to find
        a typeface by listing the system's fonts. */
    bool hasSansSerifTypeface();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** The tick box as JUCE draws it, the text in the pages' label size rather than a size grown from the height. */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    /** The text size of a toggle's caption. */
    static constexpr float toggleTextHeight = 12.0f;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    /** A caret that blinks only while its editor has the keyboard focus. JUCE's own keeps its blink timer running for
        as long as the editor exists, focused or not, which keeps an idle window waking. */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    /** Message boxes: the hub's surface, and the icon as a small badge beside the title instead of a large glyph
        hanging off the box's corner. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

private:
    /** Looked up when the first text is measured, not when the look and feel is made. */
    struct SansSerifFaces
    {
        juce::Typeface::Ptr regular, bold;
    };

    static SansSerifFaces findSansSerifFaces();

    bool lookedUp = false;
    SansSerifFaces sansSerif;
    std::future<SansSerifFaces> sansSerifFound; // while a background job looks them up

    void lookUpSansSerif();

    static void paintButtonSurface (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                    bool isHighlighted, bool isDown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubLookAndFeel)
};

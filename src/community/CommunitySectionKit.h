#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>

/** What the community content's sections share: the card they sit on, their text rows, fonts and action buttons. */
namespace communitySections
{
/** Small orange labels: the accent is too dark for 9-point text on the raised surface. */
juce::Colour labelOrange();

juce::Font plainFont (float height);
juce::Font boldFont (float height);

/** A text button that shows keyboard focus with a cyan ring drawn over itself, so that a keyboard user can follow
    focus across the self-painted sections. */
class ActionButton : public juce::TextButton
{
public:
    void paintOverChildren (juce::Graphics& g) override;
};

enum class ButtonStyle
{
    primary,
    secondary
};

/** Text, accessibility title, description (also the tooltip), click and the style's colours; the button takes
    keyboard focus, but a click does not move it there. */
void configureActionButton (ActionButton& button, const juce::String& text, const juce::String& title,
                            const juce::String& description, ButtonStyle style, std::function<void()> onClick);

/** One action button of a section: a row of the section's table of buttons. */
struct ActionSpec
{
    ActionButton& button;
    const char* text;
    const char* title;
    const char* description;
    ButtonStyle style;
    std::function<void()> onClick;
};

/** Configures every button of the table and adds it, visible, to the section, in the table's order. */
void addActionButtons (juce::Component& section, std::initializer_list<ActionSpec> buttons);

/** The card inside a section's bounds, clear of its shadow: the bounds less 5 on every side. */
juce::Rectangle<float> frameArea (juce::Rectangle<int> bounds);

/** The raised card every section sits on, with its shadow and outline; returns the card's surface. */
juce::Rectangle<float> paintSectionFrame (juce::Graphics& g, juce::Rectangle<int> bounds, float radius);

/** One line of text in the next n pixels of the column (or what is left of it). */
void drawRow (juce::Graphics& g, juce::Rectangle<int>& column, int n, const juce::String& text, const juce::Font& font,
              juce::Colour colour);

/** Wrapped text fitted into the next n pixels of the column. */
void drawFittedRow (juce::Graphics& g, juce::Rectangle<int>& column, int n, const juce::String& text,
                    const juce::Font& font, juce::Colour colour, juce::Justification justification, int maxLines,
                    float minimumScale);

juce::Path roundedShape (juce::Rectangle<float> r, float radius);

/** Below this width a section stacks its content; from it on the section lays it out side by side. */
constexpr int wideSectionWidth = 760;
} // namespace communitySections

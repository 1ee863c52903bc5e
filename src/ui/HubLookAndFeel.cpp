/*
 * Defines the hub's palette and a LookAndFeel_V4 that applies it: the constructor maps JUCE colour
 * ids to the palette, and the draw overrides paint buttons, labels, toggles, scroll bars, editors,
 * menus and message boxes flat. Buttons are painted by paintButtonSurface and then drawFocusRing,
 * which picks a ring colour that shows against the fill. The sans-serif faces are found once,
 * either by a background job that startLookingUpSansSerif starts or on demand, and the first font
 * request waits for that answer. Text editors get a caret that blinks only while its editor holds
 * the focus.
 */
#include "ui/HubLookAndFeel.h"

#include "platform/BackgroundWork.h"
#include "platform/SystemTypeface.h"

const juce::Colour HubLookAndFeel::bgMain (0xff434343);
const juce::Colour HubLookAndFeel::bgPanel (0xff444444);
const juce::Colour HubLookAndFeel::bgRaised (0xff4a4a4a);
const juce::Colour HubLookAndFeel::bgSunken (0xff393939);
const juce::Colour HubLookAndFeel::bgDark (0xff141414);
const juce::Colour HubLookAndFeel::border (0xff3e3e3e);
const juce::Colour HubLookAndFeel::accentCyan (0xff00d4ff);
const juce::Colour HubLookAndFeel::accentOrange (0xfff97316);
const juce::Colour HubLookAndFeel::textPrimary (0xfff5f5f5);
const juce::Colour HubLookAndFeel::textDim (0xff888888);
const juce::Colour HubLookAndFeel::success (0xff4caf50);
const juce::Colour HubLookAndFeel::warning (0xffff9800);

namespace
{
// The base gets no owner; the owner is held here through a SafePointer, which reads null once that
// component is deleted, so the caret then stays hidden.
class FocusedBlinkingCaret : public juce::CaretComponent
{
public:
    explicit FocusedBlinkingCaret (juce::Component* keyFocusOwner)
        : juce::CaretComponent (nullptr)
        , owner (keyFocusOwner)
    {
        // The timer is a member, and a juce::Timer stops when destroyed, so no tick outlives the
        // caret this lambda points to.
        blinker.onTick = [this] { blink(); };
    }

    // Every move restarts the timer, so the caret shows at once and stays lit for a full interval
    // before it next blinks.
    void setCaretPosition (const juce::Rectangle<int>& characterArea) override
    {
        setBounds (characterArea.withWidth (2));
        const bool shown = isShowable();
        setVisible (shown);
        if (shown)
            blinker.startTimer (blinkIntervalMs);
        else
            blinker.stopTimer();
    }

private:
    static constexpr int blinkIntervalMs = 380; // JUCE's own rate

    struct Blinker : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };

    // Showable only while the owner exists, holds the focus itself rather than through a child,
    // and no modal component blocks it.
    bool isShowable() const
    {
        return owner != nullptr && owner->hasKeyboardFocus (false) &&
               !owner->isCurrentlyBlockedByAnotherModalComponent();
    }

    void blink()
    {
        // The editor moves the caret when it gains or loses the focus; a focus taken some other way ends the blinking
        // at the next tick.
        if (!isShowable())
        {
            blinker.stopTimer();
            setVisible (false);
            return;
        }
        setVisible (!isVisible());
    }

    juce::Component::SafePointer<juce::Component> owner;
    Blinker blinker;
};
} // namespace

juce::CaretComponent* HubLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusedBlinkingCaret (keyFocusOwner);
}

// Components that set no colour of their own read these defaults, so most views take the palette
// without code of their own.
HubLookAndFeel::HubLookAndFeel()
{
    using namespace juce;

    setColour (ResizableWindow::backgroundColourId, bgMain);
    setColour (DocumentWindow::textColourId, textPrimary);
    setColour (TextButton::buttonColourId, bgRaised);
    setColour (TextButton::buttonOnColourId, accentCyan);
    setColour (TextButton::textColourOffId, textPrimary);
    setColour (TextButton::textColourOnId, bgDark);
    setColour (Label::textColourId, textPrimary);
    setColour (TextEditor::backgroundColourId, bgSunken);
    setColour (TextEditor::textColourId, textPrimary);
    setColour (TextEditor::highlightColourId, accentCyan.withAlpha (0.35f));
    setColour (TextEditor::highlightedTextColourId, textPrimary);
    setColour (TextEditor::outlineColourId, border);
    setColour (TextEditor::focusedOutlineColourId, accentCyan);
    setColour (CaretComponent::caretColourId, accentCyan);
    setColour (ScrollBar::thumbColourId, textDim.withAlpha (0.55f));
    setColour (PopupMenu::backgroundColourId, bgSunken);
    setColour (PopupMenu::textColourId, textPrimary);
    setColour (PopupMenu::highlightedBackgroundColourId, bgRaised);
    setColour (PopupMenu::highlightedTextColourId, textPrimary);
    setColour (ToggleButton::textColourId, textPrimary);
    setColour (ToggleButton::tickColourId, accentCyan);
    setColour (ToggleButton::tickDisabledColourId, textDim);
    setColour (HyperlinkButton::textColourId, accentCyan);
    setColour (TooltipWindow::backgroundColourId, bgDark);
    setColour (TooltipWindow::textColourId, textPrimary);
    setColour (TooltipWindow::outlineColourId, border);
    setColour (ProgressBar::backgroundColourId, bgRaised);
    setColour (ProgressBar::foregroundColourId, accentOrange);
    setColour (ComboBox::backgroundColourId, bgSunken);
    setColour (ComboBox::textColourId, textPrimary);
    setColour (ComboBox::outlineColourId, border);
    setColour (ComboBox::arrowColourId, textDim);
    setColour (AlertWindow::backgroundColourId, bgSunken);
    setColour (AlertWindow::textColourId, textPrimary);
    setColour (AlertWindow::outlineColourId, textDim.withAlpha (0.5f));
}

void HubLookAndFeel::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour fillUnder)
{
    // Close to accent cyan means a hue within 0.05 of it and saturation and brightness above one
    // half. With accentCyan as fillUnder the ring is drawn in textPrimary; with the default
    // bgMain, a grey with no saturation, it is cyan.
    const bool cyanUnder = std::abs (fillUnder.getHue() - accentCyan.getHue()) < 0.05f &&
                           fillUnder.getSaturation() > 0.5f && fillUnder.getBrightness() > 0.5f;
    g.setColour (cyanUnder ? textPrimary : accentCyan);
    g.drawRoundedRectangle (bounds.reduced (2.0f), 4.0f, 2.0f);
}

void HubLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour, bool isHighlighted, bool isDown)
{
    paintButtonSurface (g, button, backgroundColour, isHighlighted, isDown);
    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, button.getLocalBounds().toFloat(), button.isEnabled() ? backgroundColour : bgMain);
}

void HubLookAndFeel::paintButtonSurface (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                         bool isHighlighted, bool isDown)
{
    auto bounds = button.getLocalBounds().toFloat();
    // One pixel smaller in each direction and centred, so the 1-pixel outline stays inside the
    // component; jmax keeps a button smaller than a pixel from getting a negative size.
    bounds = bounds.withSizeKeepingCentre (juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                           juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    constexpr float radius = 3.0f;

    // A disabled button gets no fill, whatever its colour, only the border outline.
    if (!button.isEnabled())
    {
        g.setColour (border);
        g.drawRoundedRectangle (bounds, radius, 1.0f);
        return;
    }

    auto fill = backgroundColour;
    // Pressed wins over hovered: darker by 0.25 when down, otherwise brighter by 0.1 when hovered.
    if (isDown)
        fill = fill.darker (0.25f);
    else if (isHighlighted)
        fill = fill.brighter (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, radius);

    // Greys get an outline so they read as buttons; saturated ones stand out on their own.
    if (backgroundColour.getSaturation() < 0.15f)
    {
        g.setColour (border);
        g.drawRoundedRectangle (bounds, radius, 1.0f);
    }
}

juce::Typeface::Ptr HubLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only fonts named as JUCE's default sans-serif, in styles named exactly "Regular" or "Bold",
    // are served from the found faces. Any other style, or a face that was not found, falls
    // through to LookAndFeel_V4. This call is what makes the first text measured trigger the
    // lookup, or wait for it.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        lookUpSansSerif();
        const auto& style = font.getTypefaceStyle();
        if (style == "Regular" && sansSerif.regular != nullptr)
            return sansSerif.regular;
        if (style == "Bold" && sansSerif.bold != nullptr)
            return sansSerif.bold;
    }
    return LookAndFeel_V4::getTypefaceForFont (font);
}

bool HubLookAndFeel::hasSansSerifTypeface()
{
    lookUpSansSerif();
    // Only the regular face is tested, so a family without a bold file still answers true.
    return sansSerif.regular != nullptr;
}

void HubLookAndFeel::startLookingUpSansSerif()
{
    // Already answered, or a job already pending: nothing to start.
    if (lookedUp || sansSerifFound.valid())
        return;
    // The job shares only the promise: a look and feel gone before the answer leaves it to be dropped.
    auto promise = std::make_shared<std::promise<SansSerifFaces>>();
    auto found = promise->get_future();
    // If the job cannot be launched, sansSerifFound stays invalid and lookUpSansSerif finds the
    // faces on the calling thread instead.
    if (backgroundWork::launch ("ORVEN fonts", [promise] { promise->set_value (findSansSerifFaces()); }))
        sansSerifFound = std::move (found);
}

void HubLookAndFeel::lookUpSansSerif()
{
    if (lookedUp)
        return;
    // Set before the work, so later calls return at once. get() blocks until the background job
    // has set its value and leaves the future invalid, so the answer is taken once.
    lookedUp = true;
    sansSerif = sansSerifFound.valid() ? sansSerifFound.get() : findSansSerifFaces();
}

// Static and reading no member, so the background job can run it without the look and feel. An
// empty family name counts as no packaged family, and a face whose file is absent stays null, so
// that style goes to JUCE.
HubLookAndFeel::SansSerifFaces HubLookAndFeel::findSansSerifFaces()
{
    // The family the package brings, where it puts it; elsewhere, the family JUCE would draw its default sans-serif
    // text with, in the files the system draws it from.
    auto family = systemTypeface::findPackagedFamily();
    if (family.name.isEmpty())
        family = systemTypeface::findFirstInstalled (systemTypeface::defaultSansSerifFamilies());
    SansSerifFaces faces;
    if (family.regularFile.existsAsFile())
        faces.regular = systemTypeface::openTypeface (family.regularFile, "Regular");
    if (family.boldFile.existsAsFile())
        faces.bold = systemTypeface::openTypeface (family.boldFile, "Bold");
    return faces;
}

juce::Font HubLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The same 12-point bold whatever the button's height.
    return juce::Font (12.0f, juce::Font::bold);
}

void HubLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    // The tick box is 1.1 times the smaller of 15 and three quarters of the height, centred
    // vertically, 4 pixels from the left. A 16-pixel toggle gives min(15, 12) × 1.1 = 13.2, placed
    // at y 1.4; its text starts 13 + 10 = 23 pixels in and is 12 high.
    const auto boxSide = juce::jmin (15.0f, (float)button.getHeight() * 0.75f) * 1.1f;
    drawTickBox (g, button, 4.0f, ((float)button.getHeight() - boxSide) * 0.5f, boxSide, boxSide,
                 button.getToggleState(), button.isEnabled(), isHighlighted, isDown);

    g.setColour (
        button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (juce::Font (juce::jmin (toggleTextHeight, (float)button.getHeight() * 0.75f)));
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (boxSide) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

void HubLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled even while the label is being edited; the text itself is not drawn
    // then.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (!label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);
        const auto textColour = label.findColour (juce::Label::textColourId);

        g.setColour (textColour.withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // Allows as many lines as fit whole: a 30-pixel area with a 14-pixel font gives 2, and at
        // least 1 when the font is taller than the area.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int)((float)textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    }

    const auto outline = label.findColour (juce::Label::outlineColourId);
    if (!outline.isTransparent())
    {
        // Drawn opaque whatever alpha the colour carries, as long as it is not fully transparent.
        g.setColour (outline.withAlpha (1.0f));
        g.drawRect (label.getLocalBounds(), 1);
    }
}

void HubLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isVertical, int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // No track is painted, only the thumb, whose opacity goes from 0.45 at rest to 0.7 under the
    // mouse and 0.85 while pressed.
    const auto alpha = isMouseDown ? 0.85f : (isMouseOver ? 0.7f : 0.45f);

    // The thumb fills the middle half of the bar's thickness: a 10-pixel vertical bar gives a
    // 5-pixel thumb starting 2 pixels in, with a corner radius of 2.5, so its ends are round.
    const auto thumb = isVertical ? juce::Rectangle<int> (x + width / 4, thumbStart, width / 2, thumbSize)
                                  : juce::Rectangle<int> (thumbStart, y + height / 4, thumbSize, height / 2);

    g.setColour (textDim.withAlpha (alpha));
    g.fillRoundedRectangle (thumb.toFloat(), (float)juce::jmin (thumb.getWidth(), thumb.getHeight()) * 0.5f);
}

void HubLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    juce::Colour colour = border;
    // Disabled wins over focused, so a disabled editor holding the focus still gets the faded
    // border; hasKeyboardFocus(true) also counts focus held by a child.
    if (!editor.isEnabled())
        colour = border.withAlpha (0.6f);
    else if (editor.hasKeyboardFocus (true))
        colour = accentCyan;

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

void HubLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (bgSunken);
    g.setColour (border);
    g.drawRect (0, 0, width, height, 1);
}

void HubLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                   juce::TextLayout& textLayout)
{
    // The window keeps this much room left of its text whenever it shows an icon.
    constexpr int iconSpace = 80;
    constexpr float cornerSize = 4.0f;

    // The textArea JUCE passes is ignored; the text is placed from fixed offsets below.
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerSize, 1.0f);

    const auto type = alert.getAlertType();
    const bool hasIcon = type != juce::MessageBoxIconType::NoIcon;
    if (hasIcon)
    {
        const bool isWarning = type == juce::MessageBoxIconType::WarningIcon;
        const auto colour = isWarning ? warning : accentCyan;
        // Warning shows "!", info "i", and any other icon type "?".
        const auto glyph = isWarning ? "!" : (type == juce::MessageBoxIconType::InfoIcon ? "i" : "?");

        // Level with the title's first line, which the window starts 30 pixels down.
        const juce::Rectangle<float> badge (26.0f, 26.0f, 32.0f, 32.0f);
        g.setColour (colour.withAlpha (0.16f));
        g.fillEllipse (badge);
        g.setColour (colour);
        g.drawEllipse (badge.reduced (1.0f), 1.5f);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText (glyph, badge, juce::Justification::centred, false);
    }

    const auto textLeft = hasIcon ? iconSpace : 0;
    // The text starts 30 pixels down and leaves the button row plus 20 pixels free at the bottom;
    // with an icon it starts iconSpace pixels in.
    textLayout.draw (
        g, juce::Rectangle<int> (textLeft, 30, alert.getWidth(), alert.getHeight() - getAlertWindowButtonHeight() - 20)
               .toFloat());
}

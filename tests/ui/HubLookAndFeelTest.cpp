/*
 * Checks the hub's look and feel by painting stock JUCE widgets, or calling its drawing methods
 * directly, into offscreen ARGB images, then probing single pixels, fonts and typefaces. The
 * fixture installs the look and feel as JUCE's default before each test and clears it after, so
 * widgets made inside a test pick it up without setLookAndFeel. render paints a whole component
 * tree. renderButton calls drawButtonBackground alone, so no caption text reaches the sampled
 * pixels.
 */
#include "ui/HubLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class HubLookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    // Clearing the default before the lookAndFeel member is destroyed keeps JUCE from holding a
    // pointer to a dead object between tests.
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static juce::Image render (juce::Component& c)
    {
        // The image is cleared to transparent, so a pixel the paint never touches reads alpha 0;
        // the tests use that to tell nothing drawn from a drawn colour.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    /** Paints a text button's background alone, in the given state. */
    juce::Image renderButton (juce::Colour colour, bool enabled, bool down)
    {
        juce::TextButton button;
        button.setBounds (0, 0, 100, 30);
        button.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 100, 30, true);
        juce::Graphics g (image);
        // The mouse-over flag is always false here, so only the enabled and down flags vary the
        // result. The 100 x 30 bounds match the image, so (50, 15) is the centre and column 0 is
        // the outer edge.
        lookAndFeel.drawButtonBackground (g, button, colour, false, down);
        return image;
    }

    HubLookAndFeel lookAndFeel;
};

TEST_F (HubLookAndFeelTest, PaletteAndStockWidgetColours)
{
    // Pins the palette's exact ARGB values, so a changed constant fails here before the pixel
    // tests below start to disagree.
    EXPECT_EQ (HubLookAndFeel::bgMain.getARGB(), 0xff434343u);
    EXPECT_EQ (HubLookAndFeel::bgDark.getARGB(), 0xff141414u);
    EXPECT_EQ (HubLookAndFeel::accentCyan.getARGB(), 0xff00d4ffu);
    EXPECT_EQ (HubLookAndFeel::accentOrange.getARGB(), 0xfff97316u);
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), HubLookAndFeel::bgMain);
    // The comparison covers the whole colour including alpha, so the 35 % opacity is part of what
    // is checked.
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::highlightColourId),
               HubLookAndFeel::accentCyan.withAlpha (0.35f));
    EXPECT_EQ (lookAndFeel.findColour (juce::ProgressBar::foregroundColourId), HubLookAndFeel::accentOrange);
}

TEST_F (HubLookAndFeelTest, ButtonBackgrounds)
{
    const auto middle = [] (const juce::Image& i) { return i.getPixelAt (50, 15); };
    const auto edge = [] (const juce::Image& i) { return i.getPixelAt (0, 15); };

    // Disabled: an outline only, whatever the colour.
    const auto disabled = renderButton (HubLookAndFeel::accentOrange, false, false);
    // Alpha 0 at the centre means no fill at all, even though a colour was passed in.
    EXPECT_EQ (middle (disabled).getAlpha(), 0);
    EXPECT_EQ (edge (disabled), HubLookAndFeel::border);

    // Grey: filled and outlined.
    const auto grey = renderButton (HubLookAndFeel::bgRaised, true, false);
    // An exact match at the centre means the fill is opaque and uses bgRaised unshaded.
    EXPECT_EQ (middle (grey), HubLookAndFeel::bgRaised);
    EXPECT_EQ (edge (grey), HubLookAndFeel::border);

    // Saturated: no outline; pressed is darker and still has none.
    const auto orange = renderButton (HubLookAndFeel::accentOrange, true, false);
    // The outermost column is half covered by the fill; an outline would have turned it grey.
    const auto isOrangeEdge = [] (juce::Colour c) { return c.getRed() > 0xe0 && c.getBlue() < 0x30; };
    EXPECT_EQ (middle (orange), HubLookAndFeel::accentOrange);
    EXPECT_TRUE (isOrangeEdge (edge (orange))) << edge (orange).toDisplayString (true);

    const auto pressed = renderButton (HubLookAndFeel::accentOrange, true, true);
    // Pressing darkens the fill by exactly darker (0.25f). The red-channel check below shows the
    // pressed edge still carries fill rather than the border colour.
    EXPECT_EQ (middle (pressed), HubLookAndFeel::accentOrange.darker (0.25f));
    EXPECT_LT (middle (pressed).getBrightness(), HubLookAndFeel::accentOrange.getBrightness());
    EXPECT_NE (edge (pressed).getRed(), HubLookAndFeel::border.getRed());
}

TEST_F (HubLookAndFeelTest, TextButtonCaptionsAreTwelvePointBoldAtAnyHeight)
{
    juce::TextButton button ("GO");
    // A font that scaled with the button would differ between 20 and 80, so an equal 12-point bold
    // result at both shows the height argument is ignored.
    for (int height : {20, 80})
    {
        const auto font = lookAndFeel.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        EXPECT_TRUE (font.isBold());
    }
}

TEST_F (HubLookAndFeelTest, LabelOutlineOnlyWhenNotTransparent)
{
    juce::Label label ({}, "text");
    label.setBounds (0, 0, 80, 20);
    label.setColour (juce::Label::backgroundColourId, HubLookAndFeel::bgSunken);

    // Column 0 is where an outline would fall. With only a background set, it reads bgSunken
    // exactly, so a transparent outline colour draws nothing.
    EXPECT_EQ (render (label).getPixelAt (0, 10), HubLookAndFeel::bgSunken);

    label.setColour (juce::Label::outlineColourId, HubLookAndFeel::accentCyan.withAlpha (0.3f));
    // The outline colour was set at 0.3 alpha, yet the pixel reads the opaque accent.
    EXPECT_EQ (render (label).getPixelAt (0, 10), HubLookAndFeel::accentCyan) << "outline drawn at full alpha";
}

TEST_F (HubLookAndFeelTest, ScrollbarThumbOnlyWithStateAlphas)
{
    juce::ScrollBar bar (true);
    struct Case
    {
        bool over, down;
        float alpha;
    };
    // Each case pairs the over and down flags with the alpha expected on textDim: idle 0.45, hover
    // 0.7, pressed 0.85.
    for (auto c : {Case{false, false, 0.45f}, Case{true, false, 0.7f}, Case{true, true, 0.85f}})
    {
        juce::Image image (juce::Image::ARGB, 12, 100, true);
        juce::Graphics g (image);
        // A vertical bar 12 x 100 with the thumb starting at 20 and 40 long. So y = 40 is inside
        // the thumb, y = 5 is track, and x = 1 lies outside a half-width thumb centred on x = 6.
        lookAndFeel.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, c.over, c.down);

        EXPECT_EQ (image.getPixelAt (6, 40).getAlpha(), HubLookAndFeel::textDim.withAlpha (c.alpha).getAlpha());
        EXPECT_EQ (image.getPixelAt (6, 5).getAlpha(), 0) << "no track outside the thumb";
        EXPECT_EQ (image.getPixelAt (1, 40).getAlpha(), 0) << "thumb is half the width, centred";
    }
}
} // namespace

// The hub's sans-serif text, regular and bold, comes from the look and feel's own typefaces of the system family's
// files (each made once); a style those files do not give is left to JUCE.
TEST_F (HubLookAndFeelTest, SansSerifTextFromTheSystemFamilysFiles)
{
    // Fails at once when no system sans-serif family was found, rather than reporting pointer
    // mismatches below.
    ASSERT_TRUE (lookAndFeel.hasSansSerifTypeface());
    const auto regular = lookAndFeel.getTypefaceForFont (juce::Font (13.0f));
    const auto bold = lookAndFeel.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold));
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getStyle(), "Bold");
    EXPECT_EQ (regular->getName(), bold->getName());
    // Pointer equality across sizes shows one cached typeface is reused, not one made per request.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (20.0f)), regular) << "one typeface for every size";

    const auto italic = lookAndFeel.getTypefaceForFont (juce::Font (13.0f, juce::Font::italic));
    ASSERT_NE (italic, nullptr);
    // Italic is not a style the look and feel builds, so JUCE supplies a distinct typeface.
    EXPECT_NE (italic, regular);
}

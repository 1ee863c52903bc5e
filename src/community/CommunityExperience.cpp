#include "community/CommunityExperience.h"

#include "ui/ExternalLinks.h"
#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

namespace
{
using juce::Rectangle;

/** Small orange labels: the accent is too dark for 9-point text on the raised surface. */
juce::Colour labelOrange()
{
    return HubLookAndFeel::accentOrange.brighter (0.4f);
}

juce::Font plainFont (float height)
{
    return juce::Font (height);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

/** A text button that shows keyboard focus with a cyan ring drawn over itself, so that a keyboard user can follow
    focus across the self-painted sections. */
class ActionButton : public juce::TextButton
{
public:
    void paintOverChildren (juce::Graphics& g) override
    {
        if (!hasKeyboardFocus (false))
            return;

        g.setColour (HubLookAndFeel::accentCyan);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 4.0f, 2.0f);
    }
};

enum class ButtonStyle
{
    primary,
    secondary
};

void configureActionButton (ActionButton& button, const juce::String& text, const juce::String& title,
                            const juce::String& description, ButtonStyle style, std::function<void()> onClick)
{
    button.setButtonText (text);
    button.setTitle (title);
    button.setDescription (description);
    button.setTooltip (description);
    button.onClick = std::move (onClick);
    button.setWantsKeyboardFocus (true);
    button.setMouseClickGrabsKeyboardFocus (false); // the ring follows the keyboard, not the pointer

    const bool primary = style == ButtonStyle::primary;
    button.setColour (juce::TextButton::buttonColourId,
                      primary ? HubLookAndFeel::accentCyan.darker (0.52f) : HubLookAndFeel::bgSunken);
    button.setColour (juce::TextButton::buttonOnColourId,
                      primary ? HubLookAndFeel::accentCyan.darker (0.65f) : HubLookAndFeel::bgDark);
    button.setColour (juce::TextButton::textColourOffId,
                      primary ? HubLookAndFeel::textPrimary : HubLookAndFeel::accentCyan);
}

/** The raised card every section sits on; returns its surface (the bounds less 5 on every side). */
/** The card inside a section's bounds, clear of its shadow. */
Rectangle<float> frameArea (Rectangle<int> bounds)
{
    return bounds.toFloat().reduced (5.0f);
}

Rectangle<float> paintSectionFrame (juce::Graphics& g, Rectangle<int> bounds, float radius)
{
    const auto r = frameArea (bounds);
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (r.translated (3.0f, 4.0f), radius);
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.fillRoundedRectangle (r.translated (-1.5f, -1.5f), radius);
    g.setColour (HubLookAndFeel::bgRaised);
    g.fillRoundedRectangle (r, radius);
    g.setColour (HubLookAndFeel::border.brighter (0.1f));
    g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
    return r;
}

/** One line of text in the next n pixels of the column (or what is left of it). */
void drawRow (juce::Graphics& g, Rectangle<int>& column, int n, const juce::String& text, const juce::Font& font,
              juce::Colour colour)
{
    const auto row = column.removeFromTop (n);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, row, juce::Justification::centredLeft, true);
}

/** Wrapped text fitted into the next n pixels of the column. */
void drawFittedRow (juce::Graphics& g, Rectangle<int>& column, int n, const juce::String& text, const juce::Font& font,
                    juce::Colour colour, juce::Justification justification, int maxLines, float minimumScale)
{
    const auto row = column.removeFromTop (n);
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, row, justification, maxLines, minimumScale);
}

void drawSectionHeading (juce::Graphics& g, const juce::String& kicker, const juce::String& title, Rectangle<int> area)
{
    const auto kickerArea = area.removeFromLeft (juce::jmin (area.getWidth(), 205));
    g.setColour (HubLookAndFeel::accentCyan);
    g.setFont (boldFont (10.5f));
    g.drawText (kicker, kickerArea, juce::Justification::centredLeft, true);
    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (boldFont (17.0f));
    g.drawText (title, area, juce::Justification::centredLeft, true);
}

juce::Path roundedShape (Rectangle<float> r, float radius)
{
    juce::Path p;
    p.addRoundedRectangle (r, radius);
    return p;
}

struct MailTemplate
{
    const char* subject;
    const char* body;
};

enum TemplateIndex
{
    musicTemplate,
    producerTemplate,
    artistTemplate,
    soundTemplate,
    bugTemplate,
    featureTemplate,
    teamTemplate
};

const MailTemplate mailTemplates[] = {
    {"Made with ORVEN Submission",
     "Artist / producer name:\n\nTrack title:\n\nPrivate listening link:\n\nPortrait or cover-art link (optional):\n\n"
     "I confirm I own or control the submitted music and artwork: Yes / No\n"
     "I grant ORVEN DAW permission to review this material for a possible community feature: Yes / No\n"},
    {"Made with ORVEN Producer Premiere Submission",
     "Producer / artist name:\n\nShort bio:\n\nORVEN-made track title:\n\nPrivate listening link:\n\n"
     "Portrait / press-photo link:\n\n"
     "I own or control the music and image and grant ORVEN DAW permission to review this material: Yes / No\n"},
    {"Made with ORVEN Artist Story Submission",
     "Producer / artist name:\n\nYour story:\n\nORVEN-made track title:\n\nPrivate listening link:\n\n"
     "Portrait / press-photo link:\n\n"
     "I own or control the music and image and approve review for a ORVEN community feature: Yes / No\n"},
    {"ORVEN Sound Suggestion", "Sound or preset idea:\n\nGenre / production context:\n"},
    {"ORVEN Bug / Issue Report",
     "ORVEN version:\n\nComputer and operating system:\n\nSteps to reproduce:\n\nExpected result:\n\nActual result:\n"},
    {"ORVEN Feature Request", "Feature request:\n\nProduction workflow it would improve:\n\nWhy it matters:\n"},
    {"ORVEN Team Application", "Name:\n\nLocation / time zone:\n\nRole or discipline:\n\nPortfolio / work samples:\n\n"
                               "How you use music technology:\n\nWhy you want to help build ORVEN:\n\nAvailability:\n\n"
                               "Note: This is an expression of interest, not an offer of employment.\n"},
};

const char* const templateGuideText =
    "ORVEN starter workflow\n\n"
    "1. Choose Add Track > Multitimbral MIDI Group.\n"
    "2. Load the ORVEN instrument, AU, or VST3 on the parent group track.\n"
    "3. Select a child track; channels 1-16 map to the matching module parts.\n"
    "4. Arm the child tracks you want to capture.\n"
    "5. Record. Each child retains its own MIDI notes and channel assignment, and its MIDI activity indicator "
    "follows the addressed part.\n\n"
    "Audio meters and per-part audio effects require the instrument to expose separate stereo output pairs and "
    "those returns to be assigned. Instruments with one stereo output remain correctly metered and processed on the "
    "parent return.\n\n"
    "This bundled guide is local content; it does not download or install files.";

const char* const scriptGuideText =
    "Open the ORVEN Script Engine, paste or type JavaScript, then Run. ORVEN uses ES3, so use var instead of "
    "let/const and function() instead of arrow functions.\n\n"
    "// Read session state without changing it\n"
    "var bpm = ORVEN.getBpm();\n"
    "var tracks = ORVEN.getTrackCount();\n"
    "ORVEN.print('BPM: ' + bpm);\n"
    "ORVEN.print('Tracks: ' + tracks);\n\n"
    "Supported starters include ORVEN.play(), ORVEN.stop(), ORVEN.record(), ORVEN.setBpm(bpm), "
    "ORVEN.setVolume(track, dB), ORVEN.setPan(track, -1..1), ORVEN.setMute(track, bool), ORVEN.getMeter(track), "
    "and ORVEN.wait(ms).";

const char* const mixingTipText =
    "Set input gain before reaching for processors. Keep individual tracks out of the red and leave comfortable "
    "headroom on the master bus. Make level decisions at a consistent monitoring volume, then add processing only "
    "when each move supports the music.";

void showGuide (juce::Component* owner, const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, text, {}, owner);
}

constexpr int wideSectionWidth = 760;
constexpr int twoColumnWidth = 808;
constexpr int tallSpotlightHeight = 550;
constexpr int cardHeight = 180;
constexpr int cardPitch = 194;
} // namespace

//==============================================================================
class CommunityExperience::Hero : public juce::Component
{
public:
    Hero (ArtworkLoader* artworkToUse, std::function<void()> openWizard, std::function<void()> submitMusic,
          std::function<void()> openLibrary)
        : artwork (artworkToUse)
    {
        ArtworkLoader::request (artwork, heroImage(), *this, ArtworkLoader::keepIn (image, *this));
        setTitle ("ORVEN Community preview");
        setDescription ("A demo community hero inviting creators to build a private profile or submit owned music.");

        configureActionButton (createProfileButton, "Create Your Profile", "Create your ORVEN profile",
                               "Open the optional private creator-profile editor.", ButtonStyle::primary,
                               std::move (openWizard));
        configureActionButton (submitMusicButton, "Submit Your Music", "Submit your music",
                               "Open an email draft to submit music you own or control for review.",
                               ButtonStyle::secondary, std::move (submitMusic));
        configureActionButton (libraryButton, "GET ORVEN DAW", "Get ORVEN DAW",
                               "Open Library to download or install ORVEN DAW.", ButtonStyle::secondary,
                               std::move (openLibrary));
        // The library button fetches or installs the DAW, so it wears the orange of those actions.
        libraryButton.setColour (juce::TextButton::buttonColourId, HubLookAndFeel::accentOrange.darker (0.48f));
        libraryButton.setColour (juce::TextButton::buttonOnColourId, HubLookAndFeel::accentOrange.darker (0.62f));
        libraryButton.setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);

        for (auto* b : {&createProfileButton, &submitMusicButton, &libraryButton})
            addAndMakeVisible (b);
    }

    void setLibraryActionState (const juce::String& label, const juce::String& description)
    {
        const auto lower = label.toLowerCase();
        libraryButton.setButtonText (label);
        libraryButton.setTitle (lower.contains ("update")   ? "Update ORVEN DAW"
                                : lower.contains ("manage") ? "Manage ORVEN DAW"
                                                            : "Get ORVEN DAW");
        libraryButton.setDescription (description);
        libraryButton.setTooltip (description);
        repaint();
    }

    void resized() override
    {
        const int w = getWidth(), h = getHeight();
        ArtworkLoader::showIn (artwork, heroImage(), getImageArea().toNearestInt(), ArtworkLoader::Fit::cover);

        if (w >= wideSectionWidth)
        {
            createProfileButton.setBounds (28, h - 62, 140, 40);
            submitMusicButton.setBounds (178, h - 62, 125, 40);
            libraryButton.setBounds (313, h - 62, 158, 40);
            return;
        }

        const int third = (w - 60) / 3;
        createProfileButton.setBounds (20, h - 56, third, 40);
        submitMusicButton.setBounds (third + 30, h - 56, third, 40);
        libraryButton.setBounds (2 * third + 40, h - 56, w - 2 * third - 60, 40);
    }

    void paint (juce::Graphics& g) override
    {
        constexpr float radius = 14.0f;
        const auto r = paintSectionFrame (g, getLocalBounds(), radius);
        const bool wide = getWidth() >= wideSectionWidth;

        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (roundedShape (r, radius));

            if (wide)
            {
                drawImageCover (g, image, getImageArea(), 0.5f);
                const auto midY = r.getCentreY();
                juce::ColourGradient fade (HubLookAndFeel::bgRaised, r.getX() + 0.22f * r.getWidth(), midY,
                                           juce::Colours::transparentBlack, r.getX() + 0.7f * r.getWidth(), midY,
                                           false);
                fade.addColour (0.42, HubLookAndFeel::bgRaised.withAlpha (0.88f));
                fade.addColour (0.74, HubLookAndFeel::bgRaised.withAlpha (0.18f));
                g.setGradientFill (fade);
                g.fillRect (r);
                paintCopy (
                    g,
                    Rectangle<float> (r.getX() + 24.0f, r.getY() + 24.0f, r.getWidth() / 2.0f, r.getHeight() - 48.0f)
                        .toNearestInt(),
                    32.0f);
            }
            else
            {
                const auto imageArea = getImageArea();
                drawImageCover (g, image, imageArea, 0.66f);
                juce::ColourGradient fade (juce::Colours::transparentBlack, 0.0f, r.getY() + 168.0f,
                                           HubLookAndFeel::bgRaised, 0.0f, r.getY() + 290.0f, false);
                fade.addColour (0.62, juce::Colours::transparentBlack);
                g.setGradientFill (fade);
                g.fillRect (imageArea);

                const int buttonTop = createProfileButton.getY();
                const int y0 = juce::jmin (buttonTop - 8, 288);
                paintCopy (g, Rectangle<int> ((int)r.getX() + 20, y0, (int)r.getWidth() - 40, (buttonTop - 8) - y0),
                           29.0f);
            }
        }

        g.setColour (HubLookAndFeel::border.brighter (0.14f));
        g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);

        if (!libraryButton.getBounds().isEmpty())
        {
            const auto lib = libraryButton.getBounds();
            g.setColour (labelOrange());
            g.setFont (boldFont (8.5f));
            g.drawText ("OPENS LIBRARY", Rectangle<int> (lib.getX(), lib.getY() - 2 - 13, lib.getWidth(), 13),
                        juce::Justification::centred, true);
        }
    }

private:
    void paintCopy (juce::Graphics& g, Rectangle<int> area, float titleSize)
    {
        drawRow (g, area, 20, "ORVEN COMMUNITY  /  PREVIEW", boldFont (10.5f), HubLookAndFeel::accentCyan);
        area.removeFromTop (3);
        drawFittedRow (g, area, 73, "Your sound deserves a stage.", boldFont (titleSize), HubLookAndFeel::textPrimary,
                       juce::Justification::centredLeft, 2, 0.84f);
        area.removeFromTop (4);
        drawFittedRow (g, area, 48,
                       "A musician-led home for creators to share their work, shape the future, and build something "
                       "that stays independent.",
                       plainFont (12.5f), HubLookAndFeel::textPrimary.withAlpha (0.8f), juce::Justification::topLeft, 3,
                       0.86f);
        drawRow (g, area, 20, "DEMO ARTWORK  /  NO ENDORSEMENT IMPLIED", boldFont (10.0f),
                 HubLookAndFeel::textPrimary.withAlpha (0.7f));
    }

    static ArtworkLoader::Source heroImage()
    {
        return {BinaryData::orven_community_hero_people_v1_png, BinaryData::orven_community_hero_people_v1_pngSize};
    }

    /** The area the photograph covers: the whole card when wide, its top 290 pixels when narrow. */
    Rectangle<float> getImageArea() const
    {
        const auto r = frameArea (getLocalBounds());
        return getWidth() >= wideSectionWidth ? r : r.withHeight (290.0f);
    }

    ArtworkLoader* artwork = nullptr; // outlives the page
    Artwork image;
    ActionButton createProfileButton, submitMusicButton, libraryButton;
};

//==============================================================================
class CommunityExperience::FeaturedTrack : public juce::Component
{
public:
    explicit FeaturedTrack (std::function<void()> submit)
    {
        setTitle ("Community player preview");
        setDescription ("A non-playing demonstration of how an approved creator track could be featured.");

        // Decorative: there is no audio behind it, so it can neither be pressed nor focused.
        playButton.setButtonText (juce::String::charToString ((juce::juce_wchar)0x25B6));
        playButton.setEnabled (false);
        playButton.setMouseClickGrabsKeyboardFocus (false);
        playButton.setTitle ("Demo player unavailable");
        playButton.setDescription ("Decorative preview control. No audio is loaded and playback is disabled.");
        playButton.setTooltip ("Demo player - no audio loaded");
        addAndMakeVisible (playButton);

        configureActionButton (submitButton, "Submit a Track", "Submit a track for review",
                               "Open an email draft to submit a track you own or control.", ButtonStyle::primary,
                               std::move (submit));
        addAndMakeVisible (submitButton);
    }

    void resized() override
    {
        const int h = getHeight();

        if (getWidth() < wideSectionWidth)
        {
            playButton.setBounds (20, h - 55, 42, 40);
            submitButton.setBounds (76, h - 55, 150, 40);
        }
        else
        {
            playButton.setBounds (244, h - 62, 42, 40);
            submitButton.setBounds (300, h - 62, 150, 40);
        }
    }

    void paint (juce::Graphics& g) override
    {
        paintSectionFrame (g, getLocalBounds(), 13.0f);
        const int w = getWidth(), h = getHeight();
        const bool wide = w >= wideSectionWidth;

        paintAlbumArt (g, wide ? Rectangle<float> (21.0f, 22.0f, 196.0f, 196.0f)
                               : Rectangle<float> ((float)((w - 172) / 2), 19.0f, 172.0f, 172.0f));

        auto column = wide ? Rectangle<int> (244, 24, w - 266, h - 44) : Rectangle<int> (20, 205, w - 40, h - 220);
        drawRow (g, column, 18, "FEATURED TRACK  /  MOCKUP", boldFont (10.0f), labelOrange());
        drawRow (g, column, 32, "Your Track Could Be Here", boldFont (21.0f), HubLookAndFeel::textPrimary);
        drawRow (g, column, 21, "MADE WITH ORVEN  /  COMMUNITY PLAYER PREVIEW", boldFont (10.5f),
                 HubLookAndFeel::textPrimary.withAlpha (0.74f));
        paintWaveform (g, column.removeFromTop (wide ? 58 : 48));
        drawRow (g, column, 18, "DEMO PLAYER  /  NO AUDIO LOADED  /  0:00", boldFont (10.0f),
                 HubLookAndFeel::textPrimary.withAlpha (0.76f));
        drawFittedRow (g, column, 35,
                       "Approved community submissions can become a genuine rotating showcase. The original master "
                       "stays yours.",
                       plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.72f), juce::Justification::topLeft,
                       2, 0.86f);
    }

private:
    static void paintWaveform (juce::Graphics& g, Rectangle<int> row)
    {
        static constexpr float levels[] = {0.14f, 0.34f, 0.52f, 0.29f, 0.68f, 0.43f, 0.80f, 0.57f, 0.31f,
                                           0.71f, 0.92f, 0.46f, 0.64f, 0.38f, 0.83f, 0.54f, 0.24f, 0.61f,
                                           0.86f, 0.48f, 0.73f, 0.35f, 0.58f, 0.79f, 0.41f, 0.67f, 0.28f,
                                           0.49f, 0.76f, 0.55f, 0.89f, 0.44f, 0.63f, 0.20f};
        constexpr int lineCount = (int)std::size (levels);

        const Rectangle<float> box ((float)row.getX(), (float)row.getY() + 7.0f, (float)row.getWidth(),
                                    (float)juce::jmax (0, row.getHeight() - 14));
        g.setColour (HubLookAndFeel::bgSunken);
        g.fillRoundedRectangle (box, 6.0f);

        for (int i = 0; i < lineCount; ++i)
        {
            const auto x = box.getX() + ((float)i + 0.5f) * box.getWidth() / (float)lineCount;
            const auto half = levels[i] * (box.getHeight() - 10.0f) / 2.0f;
            g.setColour (i <= 20 ? HubLookAndFeel::accentCyan.withAlpha (0.78f)
                                 : HubLookAndFeel::accentOrange.withAlpha (0.58f));
            g.drawLine (x, box.getCentreY() - half, x, box.getCentreY() + half, 2.0f);
        }
    }

    static void paintAlbumArt (juce::Graphics& g, Rectangle<float> square)
    {
        g.setColour (HubLookAndFeel::bgDark);
        g.fillRoundedRectangle (square, 10.0f);

        g.setGradientFill (juce::ColourGradient (HubLookAndFeel::accentCyan.withAlpha (0.55f), square.getBottomLeft(),
                                                 HubLookAndFeel::accentOrange.withAlpha (0.34f), square.getTopRight(),
                                                 true));
        g.fillEllipse (square.reduced (22.0f));
        g.setColour (HubLookAndFeel::bgDark.withAlpha (0.88f));
        g.fillEllipse (square.reduced (48.0f));
        g.setColour (HubLookAndFeel::accentCyan.withAlpha (0.78f));
        g.drawEllipse (square.reduced (31.0f), 2.0f);

        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (boldFont (22.0f));
        g.drawText ("ORVEN", square.reduced (12.0f), juce::Justification::centred, true);
        g.setColour (labelOrange());
        g.setFont (boldFont (9.0f));
        g.drawText ("COMMUNITY PREVIEW", square.withTrimmedTop (square.getHeight() * 0.66f),
                    juce::Justification::centred, true);
    }

    juce::TextButton playButton;
    ActionButton submitButton;
};

//==============================================================================
class CommunityExperience::Spotlight : public juce::Component
{
public:
    Spotlight (ArtworkLoader* artworkToUse, ArtworkLoader::Source imageSource, const juce::String& spotlightTitle,
               const juce::String& buttonText, const juce::String& buttonDescription, std::function<void()> onClick,
               float imageFocus)
        : artwork (artworkToUse)
        , source (imageSource)
        , title (spotlightTitle)
        , focus (imageFocus)
    {
        ArtworkLoader::request (artwork, imageSource, *this, ArtworkLoader::keepIn (image, *this));
        setTitle (title);
        setDescription (
            "Fictional demo artwork showing the future placement of an approved community creator feature.");
        configureActionButton (button, buttonText, title, buttonDescription, ButtonStyle::secondary,
                               std::move (onClick));
        addAndMakeVisible (button);
    }

    void resized() override
    {
        button.setBounds (20, getHeight() - 53, juce::jmin (getWidth() - 40, 220), 38);
        ArtworkLoader::showIn (artwork, source, getImageArea().toNearestInt(), ArtworkLoader::Fit::cover);
    }

    /** The photograph covers the card's top: 250 pixels, or 370 in the tall one-column card. */
    Rectangle<float> getImageArea() const
    {
        // The tall artwork needs the tall one-column card: under a 370-pixel image the short two-column card would
        // have no room left for its copy above the button.
        const bool shortArt = getWidth() >= wideSectionWidth || getHeight() < tallSpotlightHeight;
        return frameArea (getLocalBounds()).withHeight (shortArt ? 250.0f : 370.0f);
    }

    void paint (juce::Graphics& g) override
    {
        constexpr float radius = 12.0f;
        const auto r = paintSectionFrame (g, getLocalBounds(), radius);
        const auto imageArea = getImageArea();
        const float imageHeight = imageArea.getHeight();

        {
            // The artwork stays inside the card's rounded corners.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (roundedShape (r, radius));
            drawImageCover (g, image, imageArea, focus);
            g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, r.getY() + 120.0f,
                                                     HubLookAndFeel::bgRaised, 0.0f, r.getY() + imageHeight, false));
            g.fillRect (Rectangle<float> (r.getX(), r.getY() + imageHeight - 66.0f, r.getWidth(), 66.0f));
        }

        const int buttonTop = button.getY();
        const int top = juce::jmin (buttonTop - 8, (int)(r.getY() + imageHeight) + 12);
        Rectangle<int> column ((int)r.getX() + 18, top, (int)r.getWidth() - 36, juce::jmax (0, buttonTop - 8 - top));
        drawRow (g, column, 17, "FICTIONAL DEMO ARTWORK", boldFont (9.5f), labelOrange());
        drawRow (g, column, 27, title, boldFont (18.0f), HubLookAndFeel::textPrimary);
        drawFittedRow (g, column, 47,
                       "Real ORVEN creators can submit their story, portrait, and music for review. Nothing appears "
                       "publicly without explicit approval.",
                       plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.76f), juce::Justification::topLeft,
                       3, 0.84f);
    }

private:
    ArtworkLoader* artwork = nullptr; // outlives the page
    ArtworkLoader::Source source;
    Artwork image;
    juce::String title;
    float focus;
    ActionButton button;
};

//==============================================================================
class CommunityExperience::Participation : public juce::Component
{
public:
    Participation (std::function<void()> openWizard, std::function<void()> reviewDrafts,
                   std::function<void()> submitMusic)
    {
        setTitle ("Build your place in ORVEN");
        setDescription ("Private creator profile and local preview-draft actions, plus an email submission option.");

        configureActionButton (profileButton, "Create / Edit Profile", "Create or edit your profile",
                               "Open the private local creator-profile editor.", ButtonStyle::primary,
                               std::move (openWizard));
        configureActionButton (draftsButton, "Review Local Drafts", "Review local preview drafts",
                               "Review private preview-draft references stored on this computer.",
                               ButtonStyle::secondary, std::move (reviewDrafts));
        configureActionButton (submitButton, "Submit Music", "Submit owned music",
                               "Open an email draft to submit music you own or control.", ButtonStyle::secondary,
                               std::move (submitMusic));

        for (auto* b : {&profileButton, &draftsButton, &submitButton})
            addAndMakeVisible (b);
    }

    void resized() override
    {
        const int w = getWidth(), h = getHeight();

        if (w >= wideSectionWidth)
        {
            profileButton.setBounds (22, h - 56, 178, 38);
            draftsButton.setBounds (212, h - 56, 178, 38);
            submitButton.setBounds (402, h - 56, 142, 38);
            return;
        }

        profileButton.setBounds (20, h - 140, w - 40, 36);
        draftsButton.setBounds (20, h - 96, w - 40, 36);
        submitButton.setBounds (20, h - 52, w - 40, 36);
    }

    void paint (juce::Graphics& g) override
    {
        const auto r = paintSectionFrame (g, getLocalBounds(), 12.0f).toNearestInt();
        auto column = Rectangle<int> (r.getX() + 22, r.getY() + 17, r.getWidth() - 44, r.getHeight() - 34);
        drawRow (g, column, 18, "YOUR COMMUNITY HOME", boldFont (10.0f), HubLookAndFeel::accentCyan);
        drawRow (g, column, 31, "Build your place in ORVEN", boldFont (21.0f), HubLookAndFeel::textPrimary);
        drawFittedRow (
            g, column, 34, "Profiles and preview drafts stay private on this computer. Nothing is uploaded or public.",
            plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.78f), juce::Justification::topLeft, 2, 0.86f);
    }

private:
    ActionButton profileButton, draftsButton, submitButton;
};

//==============================================================================
class CommunityExperience::Resource : public juce::Component
{
public:
    Resource (const juce::String& cardCategory, const juce::String& cardTitle, const juce::String& cardDescription,
              const juce::String& cardTag, const juce::String& buttonText, const juce::String& buttonDescription,
              std::function<void()> onClick)
        : category (cardCategory)
        , title (cardTitle)
        , description (cardDescription)
        , tag (cardTag)
    {
        setTitle (title);
        setDescription (description);
        configureActionButton (button, buttonText, title, buttonDescription, ButtonStyle::secondary,
                               std::move (onClick));
        addAndMakeVisible (button);
    }

    void resized() override
    {
        const int w = getWidth();
        button.setBounds (18, getHeight() - 52, w < 241 ? w - 36 : 205, 38);
    }

    void paint (juce::Graphics& g) override
    {
        const auto r = paintSectionFrame (g, getLocalBounds(), 10.0f).toNearestInt();
        auto column = Rectangle<int> (r.getX() + 18, r.getY() + 13, r.getWidth() - 36, r.getHeight() - 26);
        const bool roomForTag = column.getWidth() > 250;

        drawRow (g, column, 16, category.toUpperCase(), boldFont (9.5f), labelOrange());

        if (roomForTag)
        {
            g.setColour (HubLookAndFeel::textPrimary.withAlpha (0.68f));
            g.setFont (boldFont (9.0f));
            g.drawText (tag.toUpperCase(), Rectangle<int> (getWidth() - 144, 17, 120, 16),
                        juce::Justification::centredRight, true);
        }

        column.removeFromTop (3);
        drawFittedRow (g, column, 36, title, boldFont (15.0f), HubLookAndFeel::textPrimary,
                       juce::Justification::centredLeft, 2, 0.88f);
        column.removeFromTop (3);
        drawFittedRow (g, column, 45, description, plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.76f),
                       juce::Justification::topLeft, 3, 0.84f);
    }

private:
    juce::String category, title, description, tag;
    ActionButton button;
};

//==============================================================================
CommunityExperience::CommunityExperience (ContactEmail contactEmail, std::function<void()> onOpenWizard,
                                          std::function<void()> onReviewDrafts, std::function<void()> onOpenLibrary,
                                          ArtworkLoader* artwork)
    : onContactEmail (std::move (contactEmail))
{
    hero = std::make_unique<Hero> (
        artwork, onOpenWizard, [this] { submitMusic(); }, std::move (onOpenLibrary));
    featuredTrack = std::make_unique<FeaturedTrack> ([this] { submitMusic(); });

    const juce::String spotlightDescription (
        "Open an email draft to submit an owned portrait, story, and track for consideration.");
    producerSpotlight = std::make_unique<Spotlight> (
        artwork,
        ArtworkLoader::Source{BinaryData::fictional_black_male_producer_preview_png,
                              BinaryData::fictional_black_male_producer_preview_pngSize},
        "Future producer spotlight", "Submit for a Premiere", spotlightDescription, [this] { submitProducerProfile(); },
        0.66f);
    artistSpotlight = std::make_unique<Spotlight> (
        artwork,
        ArtworkLoader::Source{BinaryData::fictional_black_female_producer_preview_png,
                              BinaryData::fictional_black_female_producer_preview_pngSize},
        "Future artist spotlight", "Send Your Story + Track", spotlightDescription, [this] { submitArtistProfile(); },
        0.52f);
    participation = std::make_unique<Participation> (std::move (onOpenWizard), std::move (onReviewDrafts),
                                                     [this] { submitMusic(); });

    for (auto* section : std::initializer_list<juce::Component*>{
             hero.get(), featuredTrack.get(), producerSpotlight.get(), artistSpotlight.get(), participation.get()})
        addAndMakeVisible (section);

    struct CardSpec
    {
        const char *category, *title, *description, *tag, *button, *buttonDescription;
        std::function<void()> click;
    };

    const CardSpec cards[] = {
        {"Templates", "16-Channel Multitimbral Recording",
         "Assign MIDI channels 1-16 and capture each part as editable MIDI.", "ORVEN Starter", "View Setup Guide",
         "Open the local multitimbral setup guide.", [this] { showTemplateGuide(); }},
        {"Scripts", "Purpose-Built ORVEN Workflows",
         "A safe JavaScript starter for transport, track, mixer, and console calls.", "Built-in Guide",
         "Open Script Guide", "Open the local ORVEN Script Engine starter guide.", [this] { showScriptGuide(); }},
        {"Sounds", "Shape Future Community Packs",
         "Suggest professional drums, keys, basses, pads, textures, and presets.", "Community Preview",
         "Suggest a Sound", "Open an email draft with a sound suggestion template.",
         [this] { sendTemplate (soundTemplate); }},
        {"Tips + Mixing", "A Clean Starting Point",
         "Start with healthy gain and headroom; add processing only when it supports the music.", "ORVEN Tip 001",
         "Read Starter Tip", "Open the local headroom and gain-staging tip.", [this] { showMixingTip(); }},
        {"Issues + Bugs", "Report a Problem Directly",
         "Send a reproducible DAW, Hub, installation, or accessibility issue straight to ORVEN.", "Direct Contact",
         "Report a Bug / Issue", "Open a structured ORVEN issue-report email draft.",
         [this] { sendTemplate (bugTemplate); }},
        {"Feature Requests", "Help Shape the Next Release",
         "Describe a focused music-production workflow improvement directly to the creator.", "Direct Contact",
         "Request a Feature", "Open a structured ORVEN feature-request email draft.",
         [this] { sendTemplate (featureTemplate); }},
        {"Build With Us", "Help Build the ORVEN Team",
         "Introduce yourself across DSP, engineering, QA, accessibility, sound design, or community.", "Interest Call",
         "Join the Interest List", "Open a ORVEN Team introduction email draft.",
         [this] { sendTemplate (teamTemplate); }},
    };

    for (const auto& card : cards)
    {
        resources.push_back (std::make_unique<Resource> (card.category, card.title, card.description, card.tag,
                                                         card.button, card.buttonDescription, card.click));
        addAndMakeVisible (*resources.back());
    }

    setTitle ("ORVEN Community and Resources");
    setDescription (
        "Offline-first creator profiles, private drafts, community previews, local guides, and direct contact.");
}

CommunityExperience::~CommunityExperience() = default;

void CommunityExperience::setLibraryActionState (const juce::String& label, const juce::String& description)
{
    hero->setLibraryActionState (label, description);
}

int CommunityExperience::getPreferredHeight (int width)
{
    constexpr int cardCount = 7;
    const bool wide = width >= twoColumnWidth;
    const int columns = wide ? 2 : 1;
    const int rows = (cardCount + columns - 1) / columns;
    return cardPitch * juce::jmax (rows, 1) + (wide ? 1448 : 2589);
}

void CommunityExperience::sendTemplate (int templateIndex)
{
    if (onContactEmail != nullptr)
        onContactEmail (mailTemplates[templateIndex].subject, mailTemplates[templateIndex].body);
}

void CommunityExperience::submitMusic()
{
    sendTemplate (musicTemplate);
}

void CommunityExperience::submitProducerProfile()
{
    sendTemplate (producerTemplate);
}

void CommunityExperience::submitArtistProfile()
{
    sendTemplate (artistTemplate);
}

void CommunityExperience::showTemplateGuide()
{
    showGuide (this, "16-Channel Multitimbral Recording", templateGuideText);
}

void CommunityExperience::showScriptGuide()
{
    showGuide (this, "ORVEN Script Starter", scriptGuideText);
}

void CommunityExperience::showMixingTip()
{
    showGuide (this, "ORVEN Tip 001 - Preserve Headroom", mixingTipText);
}

void CommunityExperience::drawImageCover (juce::Graphics& g, const Artwork& image, Rectangle<float> area, float focus)
{
    if (!image.isValid() || area.isEmpty())
        return;

    const auto imageWidth = (float)image.getWidth(), imageHeight = (float)image.getHeight();
    const auto areaAspect = area.getWidth() / area.getHeight();
    Rectangle<float> slice;

    if (imageWidth / imageHeight > areaAspect)
    {
        const auto sliceWidth = imageHeight * areaAspect;
        const auto x = juce::jlimit (0.0f, imageWidth - sliceWidth, focus * imageWidth - sliceWidth / 2.0f);
        slice = {x, 0.0f, sliceWidth, imageHeight};
    }
    else
    {
        const auto sliceHeight = imageWidth / areaAspect;
        slice = {0.0f, (imageHeight - sliceHeight) / 2.0f, imageWidth, sliceHeight};
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    image.drawTransformed (g, juce::AffineTransform::translation (-slice.getX(), -slice.getY())
                                  .scaled (area.getWidth() / slice.getWidth(), area.getHeight() / slice.getHeight())
                                  .translated (area.getX(), area.getY()));
}

void CommunityExperience::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);
    drawSectionHeading (g, "CREATOR SPOTLIGHTS", "The next feature could be yours", spotlightsHeadingArea);
    drawSectionHeading (g, "RESOURCES + CONNECTION", "Tools for the work behind the music", resourcesHeadingArea);

    g.setColour (HubLookAndFeel::textPrimary.withAlpha (0.72f));
    g.setFont (plainFont (10.5f));
    g.drawText (juce::String ("Private drafts stay local  /  Contact: ") + externalLinks::contactEmailAddress,
                Rectangle<int> (24, getHeight() - 42, getWidth() - 48, 18), juce::Justification::centredLeft, true);
}

void CommunityExperience::resized()
{
    const int w = juce::jmax (getWidth(), 48);
    const int c = w - 48;
    const bool narrow = getWidth() < twoColumnWidth;

    if (narrow)
    {
        hero->setBounds (24, 20, c, 530);
        featuredTrack->setBounds (24, 574, c, 455);
        spotlightsHeadingArea = {24, 1053, c, 28};
        producerSpotlight->setBounds (24, 1085, c, tallSpotlightHeight);
        artistSpotlight->setBounds (24, 1649, c, tallSpotlightHeight);
        participation->setBounds (24, 2223, c, 260);
        resourcesHeadingArea = {24, 2507, c, 28};
    }
    else
    {
        const int s = (w - 62) / 2;
        hero->setBounds (24, 20, c, 330);
        featuredTrack->setBounds (24, 374, c, 280);
        spotlightsHeadingArea = {24, 678, c, 28};
        producerSpotlight->setBounds (24, 710, s, 430);
        artistSpotlight->setBounds (s + 38, 710, w - 62 - s, 430);
        participation->setBounds (24, 1164, c, 178);
        resourcesHeadingArea = {24, 1366, c, 28};
    }

    const int columns = narrow ? 1 : 2;
    const int firstRowY = narrow ? 2539 : 1398;
    const int cardWidth = (w - (14 * columns + 34)) / columns;

    for (size_t i = 0; i < resources.size(); ++i)
    {
        const int index = (int)i;
        resources[i]->setBounds (24 + (cardWidth + 14) * (index % columns), firstRowY + cardPitch * (index / columns),
                                 cardWidth, cardHeight);
    }
}

/*
 * Builds the about page. A Viewport scrolls a Content child, which paints by calling back into
 * paintContent; the four link buttons and the update notice are children of that Content. resized
 * computes one Layout and stores it, so paintContent and getColumnArea read the same column. Link
 * clicks go through launchUrl rather than straight to the system. The logo is delivered by
 * ArtworkLoader, which stores it in logo and repaints the page.
 */
#include "ui/AboutPage.h"

#include "hub/HubSelfUpdate.h"
#include "platform/PlatformWords.h"
#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

namespace
{
// The column keeps margin pixels clear on each side and is at most maximumColumnWidth wide;
// columnFor centres it in the space that is left.
constexpr int margin = 24;
constexpr int maximumColumnWidth = 500;
constexpr int buttonRowOffset = 377; // from the column's top: the painted header ends above it
constexpr int buttonRowHeight = 22;
constexpr int buttonRowGap = 4;
constexpr int noticeHeight = 30;
constexpr int noticeBottomOffset = 52; // the notice's top, from the content's bottom
constexpr int scrollBarThickness = 6;

constexpr int updateNoticeTop = 16; // above the logo: the one line that changes
constexpr int updateNoticeHeight = 24;
// The logo's box in content coordinates. A logo is scaled down to fit inside it, never up, and is
// centred in it.
constexpr int logoTop = 48;
constexpr int logoWidth = 200;
constexpr int logoHeight = 125;

// A string literal holding non-ASCII bytes must be read as UTF-8; juce::String built from a plain
// const char* expects ASCII.
juce::String text (const char* utf8)
{
    return juce::String (juce::CharPointer_UTF8 (utf8));
}

// The query must begin with '?' and must already be escaped, because it is appended unchanged
// after the address.
juce::String mailto (const char* escapedQuery)
{
    return juce::String ("mailto:") + externalLinks::contactEmailAddress + escapedQuery;
}

const char* const aboutParagraph =
    "ORVEN Hub manages installation, updates, and offline Vault access for ORVEN products. "
    "ORVEN DAW was created and invented by Alex Rowan (aka ROWAN). "
    "Alex Rowan builds ORVEN Hub as the one official home for every ORVEN release.";

const char* const legalNotice = "\xc2\xa9 Alex Rowan. All rights reserved.\n"
                                "ORVEN, ORVEN DAW and ORVEN Hub are trademarks of Alex Rowan.";
} // namespace

const char* const AboutPage::ownerDisplayName = "Alex Rowan (aka ROWAN)";

/** A hyperlink that opens its URL through the page's launcher instead of straight through the system. */
class AboutPage::LinkButton : public juce::HyperlinkButton
{
public:
    LinkButton (AboutPage& ownerPage, const juce::String& caption, const juce::String& target,
                const juce::String& tooltip)
        // The mail targets carry their query already escaped: kept as written, never parsed and re-encoded.
        : juce::HyperlinkButton (caption, juce::URL::createWithoutParsing (target))
        , page (ownerPage)
    {
        setFont (juce::Font (12.0f), false, juce::Justification::centred);
        setColour (textColourId, HubLookAndFeel::accentCyan);
        setTooltip (tooltip);
    }

protected:
    // Replaces the base class's own opening of the URL. When launchUrl is empty, a click does
    // nothing.
    void clicked() override
    {
        if (page.launchUrl)
            page.launchUrl (getURL());
    }

private:
    AboutPage& page;
};

juce::String AboutPage::bugReportMailto()
{
    // The hub's version and the machine are filled in: the two lines a reporter most often leaves empty.
    const auto body = juce::String ("ORVEN version: ORVEN Hub ") + JUCE_APPLICATION_VERSION_STRING + "\n" +
                      platformWords::bugReportSystemLine() +
                      "\nSteps to reproduce:\nExpected result:\nActual result:\n";
    // The body carries text known only at run time, so it is escaped here as a URL parameter,
    // newlines included; the subject is a literal that is already escaped.
    return mailto ("?subject=ORVEN%20Bug%20%2F%20Issue%20Report&body=") + juce::URL::addEscapeChars (body, true);
}

juce::String AboutPage::featureRequestMailto()
{
    // The whole query is a fixed, pre-escaped literal: the subject plus a body made only of
    // headings.
    return mailto ("?subject=ORVEN%20Feature%20Request&body=Feature%20request%3A%0AProduction%20workflow%20it%20would%"
                   "20improve%3A%0AWhy%20it%20matters%3A%0A");
}

juce::String AboutPage::teamApplicationMailto()
{
    return mailto ("?subject=ORVEN%20Team%20Application&body=Name%3A%0ARole%20or%20discipline%3A%0APortfolio%20or%"
                   "20work%20samples%3A%0AHow%20you%20want%20to%20help%20ORVEN%3A%0A");
}

/** The page's scrolling content: painted by the page, parent of the links. */
class AboutPage::Content : public juce::Component
{
public:
    explicit Content (AboutPage& ownerPage)
        : page (ownerPage)
    {
    }
    // All drawing lives in the page, because the page owns the layout that the drawing reads.
    void paint (juce::Graphics& g) override { page.paintContent (g); }

private:
    AboutPage& page;
};

AboutPage::AboutPage (ArtworkLoader* artwork)
    : content (std::make_unique<Content> (*this))
{
    // Passing false leaves ownership with the page's unique_ptr, so the viewport must not delete
    // the content.
    viewport.setViewedComponent (content.get(), false);
    // Only a vertical scroll bar is shown; resized chooses a width that never needs a horizontal
    // one.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    // Without a loader, the delivery runs at once with a logo decoded synchronously. With a
    // loader, logo is filled and the page repainted once the decode arrives.
    ArtworkLoader::request (artwork, ArtworkLoader::familyLogo(), *this, ArtworkLoader::keepIn (logo, *this));
    // Tells the loader the largest box the logo is drawn in, so it keeps no more pixels than that
    // box needs. This does nothing when there is no loader.
    ArtworkLoader::showIn (artwork, ArtworkLoader::familyLogo(), {logoWidth, logoHeight}, ArtworkLoader::Fit::within);

    const auto mailTooltip = juce::String ("E-mail draft to ") + externalLinks::contactEmailAddress;
    websiteButton =
        std::make_unique<LinkButton> (*this, "Visit Website", externalLinks::websiteUrl, externalLinks::websiteUrl);
    bugReportButton = std::make_unique<LinkButton> (*this, "Report a Bug / Issue", bugReportMailto(), mailTooltip);
    featureRequestButton =
        std::make_unique<LinkButton> (*this, "Request a Feature", featureRequestMailto(), mailTooltip);
    teamApplicationButton =
        std::make_unique<LinkButton> (*this, "Apply to Join ORVEN", teamApplicationMailto(), mailTooltip);

    // The buttons are children of the scrolled content, not of the page, so they scroll together
    // with the painted text.
    for (auto* button :
         {websiteButton.get(), bugReportButton.get(), featureRequestButton.get(), teamApplicationButton.get()})
        content->addAndMakeVisible (button);

    hubUpdateNotice.setFont (juce::Font (12.0f, juce::Font::bold));
    hubUpdateNotice.setColour (juce::Label::textColourId, HubLookAndFeel::accentCyan);
    hubUpdateNotice.setJustificationType (juce::Justification::centred);
    hubUpdateNotice.setMinimumHorizontalScale (0.8f);
    // The notice is added hidden; setNewerHubVersion decides whether it is shown.
    content->addChildComponent (hubUpdateNotice);
}

void AboutPage::setNewerHubVersion (const juce::String& version)
{
    // An empty version clears the text and the tooltip and hides the label; any other version sets
    // both and shows it.
    hubUpdateNotice.setText (version.isEmpty() ? juce::String() : hubSelfUpdate::noticeText (version),
                             juce::dontSendNotification);
    hubUpdateNotice.setTooltip (version.isEmpty() ? juce::String() : hubSelfUpdate::updateCommand());
    hubUpdateNotice.setVisible (version.isNotEmpty());
}

AboutPage::~AboutPage() = default;

juce::Rectangle<int> AboutPage::columnFor (int width, int height)
{
    // Example: a width of 600 gives 552 available, a column 500 wide, and x = 24 + 26 = 50. A
    // width below 48 gives an empty column at x 24.
    const auto available = juce::jmax (0, width - 2 * margin);
    const auto columnWidth = juce::jmin (available, maximumColumnWidth);
    return {margin + (available - columnWidth) / 2, margin, columnWidth, juce::jmax (0, height - 2 * margin)};
}

juce::Rectangle<int> AboutPage::getColumnArea() const
{
    return layout.column;
}

AboutPage::Layout AboutPage::layoutFor (int width, int pageHeight)
{
    Layout l;
    // A page shorter than minimumContentHeight gets taller content, which the viewport then
    // scrolls.
    l.contentHeight = juce::jmax (pageHeight, minimumContentHeight);
    l.column = columnFor (width, l.contentHeight);

    const auto x0 = l.column.getX();
    const auto columnWidth = l.column.getWidth();
    // Each row is split at half the column: the left link gets half and the right link the rest,
    // which is one pixel more on odd widths.
    const auto half = columnWidth / 2;

    // With the column's top at 24, row one spans 401 to 423 and row two spans 427 to 449. At the
    // minimum height of 509 the notice spans 457 to 487, so it stays clear of the links.
    auto rows = l.column.withTrimmedTop (buttonRowOffset);
    auto row1 = rows.removeFromTop (buttonRowHeight);
    rows.removeFromTop (buttonRowGap);
    auto row2 = rows.removeFromTop (buttonRowHeight);
    l.website = row1.removeFromLeft (half);
    l.bugReport = row1;
    l.featureRequest = row2.removeFromLeft (half);
    l.teamApplication = row2;
    l.notice = {x0, l.contentHeight - noticeBottomOffset, columnWidth, noticeHeight};
    return l;
}

void AboutPage::resized()
{
    viewport.setBounds (getLocalBounds());

    auto width = getWidth();
    // The first pass only learns whether the content will scroll, since contentHeight does not
    // depend on width. If it will, the scroll bar's thickness is taken off. Example: a 700 by 400
    // page gives content 509 tall, which is more than 400, so the width becomes 694.
    if (layoutFor (width, getHeight()).contentHeight > getHeight())
        width = juce::jmax (0, width - scrollBarThickness);

    layout = layoutFor (width, getHeight());
    content->setSize (width, layout.contentHeight);
    websiteButton->setBounds (layout.website);
    bugReportButton->setBounds (layout.bugReport);
    featureRequestButton->setBounds (layout.featureRequest);
    teamApplicationButton->setBounds (layout.teamApplication);
    // The notice has a fixed position above the logo box: 16 + 24 = 40, which is above the logo's
    // top at 48.
    hubUpdateNotice.setBounds (layout.column.getX(), updateNoticeTop, layout.column.getWidth(), updateNoticeHeight);
}

void AboutPage::paintContent (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);

    const auto column = layout.column;
    const auto x0 = column.getX();
    const auto columnWidth = column.getWidth();

    if (logo.isValid())
    {
        // Only ever scaled down, and placed on whole pixels.
        const auto scale = juce::jmin (1.0, (double)logoWidth / logo.getWidth(), (double)logoHeight / logo.getHeight());
        // Example: a 400 by 250 logo scales by min(1, 0.5, 0.5), giving 200 by 125. A 100 by 50
        // logo stays that size and is drawn at y = 48 + (125 - 50) / 2 = 85.
        const auto w = juce::roundToInt (logo.getWidth() * scale);
        const auto h = juce::roundToInt (logo.getHeight() * scale);
        const auto x = x0 + columnWidth / 2 - w / 2;
        const auto y = logoTop + (logoHeight - h) / 2;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        logo.drawInto (g, juce::Rectangle<int> (x, y, w, h).toFloat());
    }

    // Draws one line centred across the column. When ellipsis is true, text that is too wide is
    // cut off with dots.
    const auto line = [&g, x0, columnWidth] (const juce::String& s, int y, int height, juce::Font font,
                                             juce::Colour colour, bool ellipsis = false)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, x0, y, columnWidth, height, juce::Justification::centred, ellipsis);
    };

    // These tops are fixed and run from below the logo box, which ends at 173, down to 281.
    line (text ("ORVEN\xe2\x84\xa2 Hub"), 189, 30, juce::Font (24.0f, juce::Font::bold), HubLookAndFeel::textPrimary);
    line (juce::String ("Version ") + JUCE_APPLICATION_VERSION_STRING, 219, 20, juce::Font (14.0f),
          HubLookAndFeel::textDim);
    line ("The Official Product Hub for ORVEN DAW", 239, 18, juce::Font (12.0f), HubLookAndFeel::textDim, true);
    line (ownerDisplayName, 263, 18, juce::Font (12.0f, juce::Font::bold), HubLookAndFeel::accentCyan);
    line (text ("Creator and Inventor of ORVEN DAW  \xc2\xb7  ") + externalLinks::contactEmailAddress, 281, 18,
          juce::Font (11.0f), HubLookAndFeel::textDim);

    g.setFont (juce::Font (12.0f));
    g.setColour (HubLookAndFeel::textPrimary);
    // The paragraph gets up to six lines in 82 pixels, inset 20 on each side. It ends at 385,
    // above the first link row at 401.
    g.drawFittedText (aboutParagraph, x0 + 20, 303, columnWidth - 40, 82, juce::Justification::centredTop, 6);

    g.setFont (juce::Font (10.0f));
    g.setColour (HubLookAndFeel::textDim);
    // Uses the layout's rectangle, so on a short page the notice stays below the links and scrolls
    // with them.
    g.drawFittedText (text (legalNotice), layout.notice, juce::Justification::centred, 2);
}

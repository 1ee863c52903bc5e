/*
 * Tests the about page's column and link layout, its link URLs, its rendering and its newer-hub
 * notice. Each test works on the fixture's page. The hub look-and-feel is the default while the
 * test runs, and the page's launcher only records each URL it is given, so no click opens
 * anything. The layout tests compare the static columnFor and layoutFor results with the bounds a
 * resized page actually gives its children. The render tests draw the page to an image, keep it
 * under a name, and count pixels of palette colours in known regions; the notice test also reads
 * its text back through tesseract.
 */
#include "ui/AboutPage.h"
#include "hub/HubSelfUpdate.h"
#include "platform/PlatformWords.h"
#include "ui/HubLookAndFeel.h"

#include "support/ComponentRender.h"
#include "support/UiDriving.h"

#include <gtest/gtest.h>

namespace
{
using orvenTest::click;
using orvenTest::findChild;

// Returns the first hyperlink button anywhere under page whose text equals caption. The tests
// treat a null result as a link the page does not have.
juce::HyperlinkButton* findLink (juce::Component& page, const juce::String& caption)
{
    return findChild<juce::HyperlinkButton> (page, [&caption] (juce::HyperlinkButton& b)
                                             { return b.getButtonText() == caption; });
}

class AboutPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page is built before SetUp runs, so this default only affects how it is painted and
        // laid out later. TearDown clears the default again, so it never points at this fixture's
        // lookAndFeel after the fixture is gone.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The launcher records the URL with its parameters (toString (true)) and reports success.
        // A test then sees exactly what would have been handed to the system, and nothing is
        // opened.
        page.launchUrl = [this] (const juce::URL& url)
        {
            launched.add (url.toString (true));
            return true;
        };
        page.setVisible (true);
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // This is declared before page, so it is destroyed after it and outlives every paint of the
    // page.
    HubLookAndFeel lookAndFeel;
    AboutPage page;
    juce::StringArray launched;
};

TEST_F (AboutPageTest, ColumnIsAtMost500WideAndCentred)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> column;
    };
    // The column keeps a 24-pixel margin, is min(500, w - 48) wide and is centred in the spare
    // width. For example, 940 gives (940 - 500) / 2 = 220, and 941 also gives 220 by integer
    // division. Both sizes are clamped at zero, so 30 x 10 gives 0 x 0 rather than -18 x -38.
    const Case cases[] = {
        {548, 600, {24, 24, 500, 552}},  // exactly wide enough for the full column
        {940, 574, {220, 24, 500, 526}}, // the content area of a 1100 x 720 window
        {941, 574, {220, 24, 500, 526}}, // odd spare width: integer division
        {547, 600, {24, 24, 499, 552}},  // narrower: 48 less than the page
        {300, 40, {24, 24, 252, 0}},     {30, 10, {24, 24, 0, 0}},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (AboutPage::columnFor (c.w, c.h), c.column) << c.w << " x " << c.h;
        page.setSize (c.w, c.h);
        // Below minimumContentHeight the page scrolls a content taller than itself, so its column
        // no longer equals columnFor of the page's own size.
        if (c.h >= AboutPage::minimumContentHeight) // lower pages scroll a taller content
        {
            EXPECT_EQ (page.getColumnArea(), c.column);
        }
    }
}

TEST_F (AboutPageTest, LinksKeepTheirRowsAndTheNoticeStaysBelowThemAtEveryHeight)
{
    auto* website = findLink (page, "Visit Website");
    auto* bug = findLink (page, "Report a Bug / Issue");
    auto* feature = findLink (page, "Request a Feature");
    auto* team = findLink (page, "Apply to Join ORVEN");
    ASSERT_TRUE (website != nullptr && bug != nullptr && feature != nullptr && team != nullptr);

    // 574: the content area of the opening window; 454: of the smallest window; below 509 the page scrolls and its
    // content (6 pixels narrower for the scroll bar) keeps 509.
    struct Case
    {
        int h, contentWidth, contentHeight, x0;
    };
    // Each case is the page height, the content's width and height, and the left x of the centred
    // column. At 508 and below, the content stays 509 high and loses 6 pixels of width to the
    // scroll bar. That gives x0 = (934 - 500) / 2 = 217 instead of 220.
    const Case cases[] = {{720, 940, 720, 220}, {574, 940, 574, 220}, {509, 940, 509, 220},
                          {508, 934, 509, 217}, {454, 934, 509, 217}, {300, 934, 509, 217}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.h);
        page.setSize (940, c.h);
        const auto layout = AboutPage::layoutFor (c.contentWidth, c.h);
        EXPECT_EQ (layout.contentHeight, c.contentHeight);
        // The website link's parent is the scrolled content, so its bounds are the content's size
        // at the origin.
        EXPECT_EQ (website->getParentComponent()->getBounds(),
                   juce::Rectangle<int> (0, 0, c.contentWidth, c.contentHeight));
        EXPECT_EQ (website->getBounds(), juce::Rectangle<int> (c.x0, 401, 250, 22));
        EXPECT_EQ (bug->getBounds(), juce::Rectangle<int> (c.x0 + 250, 401, 250, 22));
        EXPECT_EQ (feature->getBounds(), juce::Rectangle<int> (c.x0, 427, 250, 22));
        EXPECT_EQ (team->getBounds(), juce::Rectangle<int> (c.x0 + 250, 427, 250, 22));
        // The notice is 30 high and ends 22 above the content's bottom. At height 509 it starts at
        // y 457, which is 8 below the second row's bottom at 449.
        EXPECT_EQ (layout.notice, juce::Rectangle<int> (c.x0, c.contentHeight - 52, 500, 30));
        EXPECT_GT (layout.notice.getY(), team->getBottom()) << "the notice clears the links";
    }

    // An odd column: the right-hand buttons take the larger half.
    page.setSize (547, 600);
    // A 547-wide page gives a 499-wide column: the left buttons get 249 and the right ones 250.
    EXPECT_EQ (website->getWidth(), 249);
    EXPECT_EQ (bug->getBounds(), juce::Rectangle<int> (24 + 249, 401, 250, 22));
}

TEST_F (AboutPageTest, LinksOpenTheWebsiteAndPrefilledDraftsThroughTheLauncher)
{
    const juce::String address = externalLinks::contactEmailAddress;
    // This is the same body the page builds: the version line, the system line for this platform,
    // and the empty reproduction headings.
    const auto bugBody = "ORVEN version: ORVEN Hub 13.0.0\n" + platformWords::bugReportSystemLine() +
                         "\nSteps to reproduce:\nExpected result:\nActual result:\n";
    // The suite runs on Linux, so the system line must name it.
    ASSERT_TRUE (platformWords::bugReportSystemLine().startsWith ("Computer and operating system: "));
    ASSERT_TRUE (platformWords::bugReportSystemLine().contains ("Linux"));
    struct Case
    {
        const char* caption;
        juce::String url, subject, body;
    };
    const Case cases[] = {
        {"Visit Website", externalLinks::websiteUrl, {}, {}},
        // The version and the machine filled in, the machine in this platform's words.
        {"Report a Bug / Issue",
         "mailto:" + address +
             "?subject=ORVEN%20Bug%20%2F%20Issue%20Report&body=" + juce::URL::addEscapeChars (bugBody, true),
         "ORVEN Bug / Issue Report", bugBody},
        {"Request a Feature",
         "mailto:" + address +
             "?subject=ORVEN%20Feature%20Request&body=Feature%20request%3A%0AProduction%20workflow%20it%20would%"
             "20improve%3A%0AWhy%20it%20matters%3A%0A",
         "ORVEN Feature Request", "Feature request:\nProduction workflow it would improve:\nWhy it matters:\n"},
        {"Apply to Join ORVEN",
         "mailto:" + address +
             "?subject=ORVEN%20Team%20Application&body=Name%3A%0ARole%20or%20discipline%3A%0APortfolio%20or%"
             "20work%20samples%3A%0AHow%20you%20want%20to%20help%20ORVEN%3A%0A",
         "ORVEN Team Application",
         "Name:\nRole or discipline:\nPortfolio or work samples:\nHow you want to help ORVEN:\n"},
    };

    page.setSize (940, 574);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        auto* link = findLink (page, c.caption);
        ASSERT_NE (link, nullptr);
        launched.clear();
        click (*link);
        // The launcher must receive exactly one URL, byte for byte the case's string. Re-escaping
        // an already-escaped body would break this.
        ASSERT_EQ (launched, juce::StringArray (c.url)) << "sent exactly as written, not re-encoded";

        // What the mail program receives, decoded as it decodes it.
        const juce::URL parsed (launched[0]);
        // Only mail links have a subject. The website case goes to the else branch and just checks
        // the scheme.
        if (c.subject.isNotEmpty())
        {
            EXPECT_EQ (parsed.toString (false), "mailto:" + address);
            // juce::URL decodes the query, so this checks the order of the parameters and their
            // decoded text as a mail program would see them.
            EXPECT_EQ (parsed.getParameterNames(), juce::StringArray ({"subject", "body"}));
            EXPECT_EQ (parsed.getParameterValues()[0], c.subject);
            EXPECT_EQ (parsed.getParameterValues()[1], c.body);
        }
        else
        {
            EXPECT_TRUE (parsed.toString (false).startsWith ("https://"));
        }
    }

    // A link the page has no launcher for opens nothing.
    page.launchUrl = nullptr;
    // With no launcher, this click must return without recording or calling anything.
    click (*findLink (page, "Visit Website"));
}

TEST_F (AboutPageTest, RendersCentredWithThePalette)
{
    struct Size
    {
        int w, h;
        const char* name;
    };
    for (const auto& size : {Size{940, 574, "about-940x574"}, Size{740, 454, "about-740x454-minimum-window"},
                             Size{548, 620, "about-548x620"}, Size{420, 520, "about-420x520"}})
    {
        SCOPED_TRACE (size.name);
        const auto image = orvenTest::renderComponent (page, size.w, size.h);
        orvenTest::keepRender (image, size.name);

        // Everything but the background (and a scroll bar on a page too low for its content) stays inside the
        // column.
        const auto column = page.getColumnArea();
        // A page lower than its content shows a 6-pixel scroll bar on the right edge, which is
        // left out of the count.
        const int scrollBar = size.h < AboutPage::minimumContentHeight ? 6 : 0;
        int outside = 0;
        for (int y = 0; y < size.h; ++y)
            for (int x = 0; x < size.w - scrollBar; ++x)
                if (!column.getHorizontalRange().contains (x) && image.getPixelAt (x, y) != HubLookAndFeel::bgMain)
                    ++outside;
        EXPECT_EQ (outside, 0);

        // The logo sits on the column's centre line, the title below it in the primary text colour.
        const auto centre = column.getCentreX();
        // The point is on the column's centre line, 62 below the y 48 that the notice must stay
        // above, so it lands inside the logo.
        EXPECT_NE (image.getPixelAt (centre, 48 + 62), HubLookAndFeel::bgMain);
        int titlePixels = 0;
        // The title band is rows 189 to 218 across the column. It needs more than 50 pixels of
        // exactly textPrimary.
        for (int x = column.getX(); x < column.getRight(); ++x)
            for (int y = 189; y < 219; ++y)
                if (image.getPixelAt (x, y) == HubLookAndFeel::textPrimary)
                    ++titlePixels;
        EXPECT_GT (titlePixels, 50);
    }
}

/** The words tesseract reads in a kept render, enlarged and inverted (light text on the dark page). */
juce::String readBack (const juce::File& render, juce::Rectangle<int> area)
{
    // The prepared image is written next to the kept render, as <name>-ocr.png.
    const auto prepared = render.getSiblingFile (render.getFileNameWithoutExtension() + "-ocr.png");
    juce::ChildProcess convert, tesseract;
    // This is ImageMagick's crop geometry WxH+X+Y; for example, a 300 x 20 area at (320, 10) gives
    // 300x20+320+10.
    const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" +
                      juce::String (area.getX()) + "+" + juce::String (area.getY());
    // +repage drops the crop's offset, the 400% enlargement helps recognition, and the negate
    // turns light-on-dark into dark-on-light. tesseract reads the file as one line (--psm 7) and
    // writes to stdout ("-"). If either tool fails to start, or convert does not finish within 30
    // s, the result is empty, and the contains checks then fail.
    if (!convert.start (juce::StringArray{"convert", render.getFullPathName(), "-crop", crop, "+repage", "-resize",
                                          "400%", "-colorspace", "Gray", "-negate", prepared.getFullPathName()}) ||
        !convert.waitForProcessToFinish (30000) ||
        !tesseract.start (juce::StringArray{"tesseract", prepared.getFullPathName(), "-", "--psm", "7"}))
        return {};
    return tesseract.readAllProcessOutput();
}

TEST_F (AboutPageTest, ANewerHubIsSaidAboveTheLogoWithTheUpdateCommandInItsTooltip)
{
    auto& notice = page.getHubUpdateNotice();
    EXPECT_FALSE (notice.isVisible());

    // The notice stays hidden until a newer version is set. Setting one fills in the text from
    // noticeText and the update command as the tooltip.
    page.setNewerHubVersion ("13.1.0");
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getText(), hubSelfUpdate::noticeText ("13.1.0"));
    EXPECT_EQ (notice.getTooltip(), "sudo apt update && sudo apt install --only-upgrade orven-hub");

    for (const auto& size : {juce::Point<int> (940, 574), juce::Point<int> (740, 454)})
    {
        SCOPED_TRACE (size.toString());
        const auto image = orvenTest::renderComponent (page, size.x, size.y);
        const auto kept = orvenTest::keepRender (image, "about-newer-hub-" + juce::String (size.x));
        const auto column = page.getColumnArea();
        // At both window sizes the notice stays within the column's horizontal range and ends
        // above the logo at y 48.
        EXPECT_TRUE (column.getHorizontalRange().contains (notice.getBounds().getHorizontalRange()));
        EXPECT_LE (notice.getBottom(), 48) << "above the logo";

        // (tesseract may read a bold "i" as a capital one)
        const auto words = readBack (kept, notice.getBounds()).toLowerCase();
        EXPECT_TRUE (words.contains ("orven hub 13.1.0 is available")) << words;
        EXPECT_TRUE (words.contains ("software updater")) << words;
    }

    // An empty version hides the notice again.
    page.setNewerHubVersion ({});
    EXPECT_FALSE (notice.isVisible());
}
} // namespace

#pragma once

#include "ui/ArtworkLoader.h"
#include "ui/ExternalLinks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The page behind the sidebar's about tab: logo, name and version, the owner and contact line, a paragraph about the
    hub, four link buttons (website and three pre-filled mail drafts) and the legal notice, in one centred column at
    most 500 pixels wide. It has no state of its own. */
class AboutPage : public juce::Component
{
public:
    /** With a loader the logo arrives from it (painted without until then); without one it is decoded at once. */
    explicit AboutPage (ArtworkLoader* artwork = nullptr);
    ~AboutPage() override;

    /** The column: at most 500 wide, centred in the page's content less 24 pixels on every side. */
    juce::Rectangle<int> getColumnArea() const;

    /** The column for a content of the given size. */
    static juce::Rectangle<int> columnFor (int width, int height);

    /** Where everything goes on the page's scrolling content: the column, the two rows of links and the legal notice
        below them. The content is as high as the page, but never so low that the notice would reach the links: a
        shorter page scrolls. */
    struct Layout
    {
        int contentHeight = 0;
        juce::Rectangle<int> column, website, bugReport, featureRequest, teamApplication, notice;
    };

    /** The layout for content of that width on a page of that height. */
    static Layout layoutFor (int width, int pageHeight);

    /** The lowest content that keeps the header, both link rows and the notice apart. */
    static constexpr int minimumContentHeight = 509;

    void resized() override;

    /** Says above the logo that a newer hub is out and how to get it (the command in the tooltip); empty hides it. */
    void setNewerHubVersion (const juce::String& version);
    juce::Label& getHubUpdateNotice() noexcept { return hubUpdateNotice; }

    /** Opens a link's URL; the system's browser and mail program unless a test replaces it. */
    externalLinks::Launcher launchUrl = [] (const juce::URL& url) { return externalLinks::openInSystem (url); };

    /** The mail drafts, as the buttons open them. */
    static juce::String bugReportMailto();
    static juce::String featureRequestMailto();
    static juce::String teamApplicationMailto();

    /** The owner's display name: the product's creator, with an alias. */
    static const char* const ownerDisplayName;

private:
    class LinkButton;
    class Content;

    void paintContent (juce::Graphics& g);

    Artwork logo;
    std::unique_ptr<Content> content;
    juce::Viewport viewport;
    Layout layout;
    juce::Label hubUpdateNotice;
    std::unique_ptr<LinkButton> websiteButton, bugReportButton, featureRequestButton, teamApplicationButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPage)
};

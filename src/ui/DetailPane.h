#pragma once

#include "catalogue/ProductInstance.h"
#include "ui/ArtworkLoader.h"
#include "ui/HubIconButton.h"
#include "ui/WhatsIncludedGallery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The column on the right of the library for one product: artwork, name, vendor, description, facts, release
    notes and, for the DAW, the what's-included gallery, all in one body that scrolls (wheel, arrow and page keys)
    above the buttons; at the bottom the primary action, REINSTALL for installed products and a link that shows the
    product in the file browser. It sends action ids through onAction and a close request through onClose; it never
    acts by itself. */
class DetailPane : public juce::Component
{
public:
    /** The "×" in the top-right corner. */
    class CloseButton : public HubIconButton
    {
    public:
        CloseButton();

    protected:
        void paintIcon (juce::Graphics&, juce::Colour colour) override;
    };

    /** A text link in the accent colour, underlined while hovered. */
    class LinkButton : public juce::Button
    {
    public:
        explicit LinkButton (const juce::String& caption);
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    /** The product whose pane shows the what's-included gallery (its id exactly as spelt here). */
    static constexpr const char* dawProductId = hub::dawProductId;

    /** With a loader the logo and the gallery's artwork arrive from it (painted without until then); without one
        they are decoded at once. */
    explicit DetailPane (ArtworkLoader* artwork = nullptr);
    ~DetailPane() override;

    /** Shows a copy of the product's state. */
    void setProduct (const ProductInstance& newInstance);

    /** Shows nothing. */
    void clearProduct();

    /** The shown product's id, or an empty string. */
    juce::String getProductId() const;

    /** Stores the online flag; a repeated value changes nothing. */
    void setOnlineState (bool isOnline);

    /** What the pane's layout depends on besides its size. */
    struct LayoutInput
    {
        bool hasDescription = false;
        int numFacts = 0;
        int numReleaseNotes = 0; // at most 8 are shown
        bool showsReinstall = false;
        int numDownloadDetailLines = 0;
        bool showsGallery = false;           // the DAW's pane
        bool showsCancel = false;            // while the product downloads, or its download is paused
        bool showsPause = false;             // while the product downloads
        bool showsVerify = false;            // while the product is installed
        std::vector<int> noteSummaryHeights; // each note's summary as wrapped to its width; 38 for any not given
        int galleryHeight = 0;               // the gallery's content height at the column's width
    };

    /** One release note's place in the release-notes box. */
    struct NoteArea
    {
        juce::Rectangle<int> title, summary;
    };

    /** Where the pane's parts go: the close button in the top-right corner, the product's text from the top down and
        the buttons from the bottom up. */
    struct Layout
    {
        juce::Rectangle<int> closeButton, showInFinderLink, reinstallButton, primaryButton;
        juce::Rectangle<int> verifyLink;     // the right half of the link row, while the product is installed
        juce::Rectangle<int> cancelButton;   // beside the primary button's progress, while the product downloads
        juce::Rectangle<int> pauseButton;    // beside it, while the product downloads
        juce::Rectangle<int> downloadDetail; // empty without download detail lines
        int contentBottom = 0;               // where the product's text must end: the download detail or the button

        juce::Rectangle<int> artworkWell, logo, name, vendor, topDivider;
        juce::Rectangle<int> description; // empty without a description
        std::vector<juce::Rectangle<int>> facts;
        juce::Rectangle<int> releaseNotes, releaseNotesHeading; // empty without notes
        std::vector<NoteArea> notes;
        juce::Rectangle<int> bottomDivider, galleryHeading;
        juce::Rectangle<int> gallery; // the DAW's gallery at its full height
        bool showsGallery = false;

        juce::Rectangle<int> body; // the scrolled view of the text and the gallery, above the buttons
        int contentHeight = 0;     // how tall the scrolled content is (at least the body's height)
    };

    /** The layout of a pane of that size showing a product with those parts. */
    static Layout computeLayout (int width, int height, const LayoutInput& input);

    /** Where the "What's Included" heading's row begins (the gallery starts 26 pixels below it). */
    int contentTopForGallery() const;

    /** The release-notes box height: 0 without notes. */
    int releaseNotesBlockHeight() const;

    /** The fact lines ("• Version: 13.0.0", ...) the pane lists for the shown product. */
    juce::StringArray getFactLines() const;

    /** Above the primary button: while the shown product downloads, how far it has got ("Resumed at …", "52.3 MB of
       128.3 MB", "24.1 MB/s · about 3 s left"), drawn above the primary button; empty otherwise. */
    const juce::StringArray& getDownloadDetailLines() const noexcept { return downloadDetailLines; }
    juce::Rectangle<int> getDownloadDetailArea() const noexcept { return downloadDetailArea; }

    juce::TextButton& getPrimaryButton() noexcept { return *primaryButton; }
    /** REINSTALL; for an installed product whose installer is not in the Vault but can be fetched, DOWNLOAD INSTALLER
        ("download-installer") in its place. */
    juce::TextButton& getReinstallButton() noexcept { return *reinstallButton; }
    /** CANCEL: stops the shown product's download ("cancel"); visible only while it runs. */
    juce::TextButton& getCancelButton() noexcept { return *cancelButton; }
    /** PAUSE: pauses the shown product's download ("pause"); visible only while it runs. */
    juce::TextButton& getPauseButton() noexcept { return *pauseButton; }
    LinkButton& getShowInFileBrowserLink() noexcept { return *showInFinderLink; }
    CloseButton& getCloseButton() noexcept { return *closeButton; }
    /** The scrolled view of the product's text and gallery. */
    juce::Viewport& getBodyViewport() noexcept { return *bodyViewport; }
    WhatsIncludedGallery& getGallery() noexcept { return *gallery; }

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Arrow, page, Home and End keys scroll the body from wherever the focus is in the pane. */
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void (const juce::String& actionId)> onAction;
    std::function<void()> onClose;

private:
    void refreshButtons();
    LayoutInput getLayoutInput() const;
    void sendAction (const juce::String& actionId);
    int getNumReleaseNotes() const;
    void paintBody (juce::Graphics&);
    void paintReleaseNotes (juce::Graphics&, const Layout&) const;
    const std::vector<int>& getNoteSummaryHeights() const;

    class Body;

    std::unique_ptr<ProductInstance> instance;
    bool online = false;
    ArtworkLoader* artwork = nullptr; // outlives the pane
    Artwork logo;
    std::unique_ptr<CloseButton> closeButton;
    std::unique_ptr<juce::TextButton> primaryButton;
    std::unique_ptr<juce::TextButton> reinstallButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> pauseButton;
    juce::String reinstallActionId = "reinstall"; // or "download-installer" while the row offers to fetch it
    std::unique_ptr<LinkButton> showInFinderLink;
    std::unique_ptr<LinkButton> verifyLink;
    juce::String currentActionId;
    std::unique_ptr<WhatsIncludedGallery> gallery;
    std::unique_ptr<Body> body;
    std::unique_ptr<juce::Viewport> bodyViewport;
    mutable std::vector<int> noteSummaryHeights; // measured for measuredWidth; -1: to be measured
    mutable int measuredWidth = -1;
    bool isDawProduct = false;
    juce::StringArray downloadDetailLines;
    juce::Rectangle<int> downloadDetailArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailPane)
};

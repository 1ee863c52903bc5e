/*
 * Shows one product's details in a side pane. The product's text scrolls in a Body: an artwork
 * well with the family logo, the name, the vendor, the description, bullet facts, up to eight
 * release notes and, for the DAW product, a What's Included gallery. The action buttons stay fixed
 * below the Body. computeLayout is a pure function of width, height and a LayoutInput gathered
 * from the current product and the buttons' visibility; resized, paint and paintBody all call it,
 * so they agree on every rectangle. setProduct copies the instance, formats the download lines
 * once and runs refreshButtons before resized, because the layout reads which buttons are visible.
 * Clicks leave the pane as string ids through onAction.
 */
#include "ui/DetailPane.h"

#include "hub/UpdateSize.h"
#include "platform/PlatformWords.h"
#include "ui/HubDisplayRules.h"
#include "ui/HubLookAndFeel.h"
#include "ui/RowCursor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
using State = ProductInstance::State;

constexpr int paneMargin = 16;
constexpr int closeButtonSide = 24;
constexpr int buttonHeight = 36;
constexpr int linkHeight = 20;
constexpr int buttonGap = 8;
constexpr int cancelButtonWidth = 92;
constexpr int downloadDetailLineHeight = 15;
constexpr int downloadDetailGap = 6;

constexpr int artworkTop = 48;
constexpr int artworkHeight = 140;
constexpr int artworkInset = 12; // between the well and the logo
constexpr int factHeight = 15;
constexpr int factGap = 2;
constexpr int releaseNotesGap = 10; // above the box
constexpr int noteHeadingTop = 9;   // inside the box
constexpr int notePitch = 62;
constexpr int maxReleaseNotes = 8;
constexpr int galleryHeadingHeight = 18;
constexpr int galleryMinHeight = 41;
constexpr int textGapAboveButtons = 8; // the text and the gallery end this far above the buttons

constexpr int defaultSummaryHeight = 38;
constexpr int lineStep = 24;         // what an arrow key scrolls the body by
constexpr int bodyGapBelowClose = 4; // between the close button and the scrolled body
constexpr float summaryFontHeight = 10.5f;

// Put before every fact line by getFactLines.
const juce::String bullet = juce::String::charToString ((juce::juce_wchar)0x2022) + " ";

/** A release note's summary wrapped to the width, whole: measured and drawn the same way. */
juce::TextLayout summaryLayout (const juce::String& summary, int width)
{
    juce::AttributedString text;
    text.setText (summary);
    text.setFont (juce::Font (summaryFontHeight));
    text.setColour (HubLookAndFeel::textDim);
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // jmax keeps the wrap width at least 1, so the layout is still made in a pane narrower than
    // the notes column, where width − 60 goes negative.
    layout.createLayout (text, (float)juce::jmax (1, width));
    return layout;
}

/** A one-pixel outline drawn inside the rectangle's edge pixels. */
juce::Rectangle<float> outlineOf (juce::Rectangle<int> area)
{
    // The half-pixel offset centres a 1-pixel stroke on the edge pixels, and one pixel less width
    // and height keeps its far side inside. jmax stops an empty area from going negative. For
    // example, (10, 10, 100, 40) gives (10.5, 10.5, 99, 39).
    return {(float)area.getX() + 0.5f, (float)area.getY() + 0.5f, (float)juce::jmax (0, area.getWidth() - 1),
            (float)juce::jmax (0, area.getHeight() - 1)};
}
} // namespace

//==============================================================================
DetailPane::CloseButton::CloseButton()
    : HubIconButton ("Close")
{
    setTooltip ("Close details");
}

void DetailPane::CloseButton::paintIcon (juce::Graphics& g, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (juce::Font (16.0f));
    g.drawText (juce::String::charToString ((juce::juce_wchar)0x00d7), getLocalBounds(), juce::Justification::centred,
                false);
}

DetailPane::LinkButton::LinkButton (const juce::String& caption)
    : juce::Button (caption)
{
    setButtonText (caption);
}

void DetailPane::LinkButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const juce::Font font (11.0f);
    g.setColour (HubLookAndFeel::accentCyan);
    g.setFont (font);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centredLeft, true);

    if (isHighlighted)
    {
        // The underline spans the text's measured width, capped at the button's width, 7 pixels
        // below the middle.
        const auto length = juce::jmin (getWidth(), (int)std::ceil (font.getStringWidthFloat (getButtonText())));
        g.fillRect (0, getHeight() / 2 + 7, length, 1);
    }

    if (hasKeyboardFocus (false))
    {
        // The focus ring is 8 pixels wider than the text, capped at the button's width, then grown
        // by 2 on every side.
        const auto length = juce::jmin (getWidth(), (int)std::ceil (font.getStringWidthFloat (getButtonText())) + 8);
        HubLookAndFeel::drawFocusRing (g, juce::Rectangle<int> (0, 0, length, getHeight()).toFloat().expanded (2.0f));
    }
}

//==============================================================================
/** The scrolled content: the pane paints the product's text here, and the gallery lives here at its full height. */
class DetailPane::Body : public juce::Component
{
public:
    explicit Body (DetailPane& ownerPane)
        : pane (ownerPane)
    {
        setOpaque (true);
        setInterceptsMouseClicks (false, true); // the wheel goes to the viewport
    }

    // The body holds no state of its own: the pane paints into it with its own layout.
    void paint (juce::Graphics& g) override { pane.paintBody (g); }

private:
    DetailPane& pane;
};

//==============================================================================
DetailPane::DetailPane (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    // The logo is asked for first, so one that is already decoded arrives within this call. keepIn
    // stores it in logo and repaints the pane.
    ArtworkLoader::request (artwork, ArtworkLoader::familyLogo(), *this, ArtworkLoader::keepIn (logo, *this));

    closeButton = std::make_unique<CloseButton>();
    primaryButton = std::make_unique<juce::TextButton>();
    reinstallButton = std::make_unique<juce::TextButton> ("REINSTALL");
    reinstallButton->setColour (juce::TextButton::buttonColourId, HubLookAndFeel::accentOrange);
    reinstallButton->setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);
    showInFinderLink = std::make_unique<LinkButton> (platformWords::showInFileBrowser());
    verifyLink = std::make_unique<LinkButton> ("Verify Installation");
    verifyLink->setTooltip ("Check every installed file against the record of what was installed");
    cancelButton = std::make_unique<juce::TextButton> ("CANCEL");
    cancelButton->setColour (juce::TextButton::buttonColourId, HubLookAndFeel::bgRaised);
    cancelButton->setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);
    cancelButton->setTooltip ("Stop the download");
    pauseButton = std::make_unique<juce::TextButton> ("PAUSE");
    pauseButton->setColour (juce::TextButton::buttonColourId, HubLookAndFeel::bgRaised);
    pauseButton->setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);
    pauseButton->setTooltip ("Pause the download: its bytes stay in the Vault, and RESUME continues it, also after a "
                             "restart");

    // Each button is made visible here; refreshButtons, run at the end, hides the ones the current
    // state has no use for.
    for (juce::Button* button :
         {(juce::Button*)closeButton.get(), (juce::Button*)primaryButton.get(), (juce::Button*)cancelButton.get(),
          (juce::Button*)pauseButton.get(), (juce::Button*)reinstallButton.get(), (juce::Button*)showInFinderLink.get(),
          (juce::Button*)verifyLink.get()})
    {
        button->setMouseClickGrabsKeyboardFocus (false); // the ring follows the keyboard, not the pointer
        addAndMakeVisible (*button);
    }

    // The gallery is a child of the body, not of the pane, so it scrolls with the text. It stays
    // hidden until a DAW product is set.
    gallery = std::make_unique<WhatsIncludedGallery> (artwork);
    body = std::make_unique<Body> (*this);
    body->addChildComponent (*gallery);
    bodyViewport = std::make_unique<juce::Viewport>();
    // false: the pane owns the body through its unique_ptr, so the viewport must not delete it.
    bodyViewport->setViewedComponent (body.get(), false);
    bodyViewport->setScrollBarsShown (true, false);
    bodyViewport->setScrollBarThickness (6);
    bodyViewport->setSingleStepSizes (16, 24);
    bodyViewport->setTitle ("Product details");
    bodyViewport->setWantsKeyboardFocus (true);
    addChildComponent (*bodyViewport);
    closeButton->toFront (false); // over the body's top-right corner, where the body has nothing to show

    closeButton->onClick = [this]
    {
        if (onClose)
            onClose();
    };
    primaryButton->onClick = [this]
    {
        // currentActionId is empty when the spec gives no action, and the button then sends
        // nothing.
        if (currentActionId.isNotEmpty())
            sendAction (currentActionId);
    };
    // The id is read at click time, so the one button sends reinstall or download-installer,
    // whichever refreshButtons last set.
    reinstallButton->onClick = [this] { sendAction (reinstallActionId); };
    cancelButton->onClick = [this] { sendAction ("cancel"); };
    pauseButton->onClick = [this] { sendAction ("pause"); };
    showInFinderLink->onClick = [this] { sendAction ("reveal"); };
    verifyLink->onClick = [this] { sendAction ("verify-installed"); };

    // With no product yet, this hides every button except the close button.
    refreshButtons();
}

DetailPane::~DetailPane()
{
    // Detaches the body, so the viewport holds no pointer to it while the members are destroyed.
    bodyViewport->setViewedComponent (nullptr, false);
}

void DetailPane::setProduct (const ProductInstance& newInstance)
{
    // The pane keeps its own copy, so later changes to the caller's instance do not show until
    // setProduct is called again.
    instance = std::make_unique<ProductInstance> (newInstance);
    isDawProduct = hub::isDawProductSpeltExactly (instance->product.id);

    // Formatted here, once per report, not while painting.
    downloadDetailLines.clear();
    if (instance->state == ProductInstance::State::downloading)
    {
        const auto detail = hub::getDownloadDetailText (instance->downloadFigures);
        downloadDetailLines.addArray (juce::StringArray{detail.resumed, detail.bytes, detail.rate});
        // Drops the parts getDownloadDetailText left empty, so each line has text and the layout
        // reserves no blank rows; their count sets the height of the download area.
        downloadDetailLines.removeEmptyStrings();
    }
    else
    {
        // What an update goes between, and a download waiting in the Vault, right above the button that acts.
        if (instance->state == State::updateAvailable && instance->installedVersion.isNotEmpty())
            downloadDetailLines.add (
                hub::formatUpdateVersions (instance->installedVersion, instance->availableVersion));
        if (instance->isDownloadPaused())
            downloadDetailLines.add (hub::formatPausedAt (instance->pausedBytes, instance->pausedTotal));
    }
    // Forces getNoteSummaryHeights to wrap the new product's notes even when the width has not
    // changed, since its cache is keyed on width alone.
    measuredWidth = -1;
    gallery->setVisible (isDawProduct);
    bodyViewport->setVisible (true);
    // refreshButtons must come before resized: getLayoutInput reads the buttons' visibility, and
    // would otherwise size the layout for the previous product's buttons.
    refreshButtons();
    resized();
    repaint();
    body->repaint();
}

void DetailPane::clearProduct()
{
    instance.reset();
    isDawProduct = false;
    downloadDetailLines.clear();
    gallery->setVisible (false);
    bodyViewport->setVisible (false);
    // Back to the top, so that the next product shown opens at its start.
    bodyViewport->setViewPosition (0, 0);
    refreshButtons();
    repaint();
}

juce::String DetailPane::getProductId() const
{
    // Empty while no product is shown.
    return instance != nullptr ? instance->product.id : juce::String();
}

void DetailPane::setOnlineState (bool isOnline)
{
    if (online == isOnline)
        return;

    online = isOnline;
    // The primary action spec and the reinstall button both depend on the online state.
    refreshButtons();
    repaint();
}

void DetailPane::sendAction (const juce::String& actionId)
{
    if (onAction)
        onAction (actionId);
}

void DetailPane::refreshButtons()
{
    const auto shown = instance != nullptr;
    primaryButton->setVisible (shown);
    showInFinderLink->setVisible (shown);
    reinstallButton->setVisible (false);
    // The && stops evaluation first, so instance is read only when a product is shown.
    cancelButton->setVisible (shown && (instance->state == State::downloading || instance->isDownloadPaused()));
    pauseButton->setVisible (shown && instance->state == State::downloading);
    verifyLink->setVisible (shown &&
                            (instance->state == State::installed || instance->state == State::updateAvailable));
    if (!shown)
        return;

    const auto spec = hub::getPrimaryActionSpec (*instance, online);
    currentActionId = spec.actionId;
    hub::applyPrimaryActionSpec (*primaryButton, spec);

    // The caption, id and tooltip are reset on each call, so a DOWNLOAD INSTALLER left from a
    // previous product does not carry over. The button stays hidden unless one of the branches
    // below shows it.
    reinstallButton->setButtonText ("REINSTALL");
    reinstallActionId = "reinstall";
    if (hub::canDownloadInstaller (*instance, online))
    {
        reinstallActionId = "download-installer";
        // The installer is not in the Vault but can be fetched: the row offers that rather than a dead REINSTALL.
        reinstallButton->setVisible (true);
        reinstallButton->setEnabled (true);
        reinstallButton->setButtonText ("DOWNLOAD INSTALLER");
        reinstallButton->setTooltip ("Download the installer to the Vault, so that REINSTALL works offline");
    }
    else if (instance->state == State::installed || instance->state == State::updateAvailable)
    {
        const auto vaulted = instance->vaultedInstallerPath.existsAsFile();
        reinstallButton->setVisible (true);
        // Without the vaulted file the button is shown but disabled, so its tooltip can say how to
        // enable it.
        reinstallButton->setEnabled (vaulted);
        reinstallButton->setTooltip (vaulted ? juce::String ("Reinstall from the Vault (no download needed)")
                                             : "Installer not in the Vault " +
                                                   juce::String::charToString ((juce::juce_wchar)0x2014) +
                                                   " download it once to enable offline reinstall");
    }
}

//==============================================================================
juce::StringArray DetailPane::getFactLines() const
{
    juce::StringArray lines;
    // With no product there are no lines, so the layout reserves no fact rows.
    if (instance == nullptr)
        return lines;

    const auto& product = instance->product;
    const auto addIfSet = [&lines] (const juce::String& label, const juce::String& value)
    {
        if (value.isNotEmpty())
            lines.add (bullet + label + value);
    };

    lines.add (bullet + "Version: " + product.version);
    addIfSet ("Released: ", product.releaseDate);
    addIfSet ("Category: ", product.category);

    // Falls back to the current platform's asset size when the product's own size is unset (below
    // 1). When neither has a size, there is no Size line.
    auto size = product.sizeBytes;
    if (size < 1)
        if (const auto* asset = product.getAssetForCurrentPlatform())
            size = asset->sizeBytes;
    if (size >= 1)
        lines.add (bullet + "Size: " + hub::formatBytes (size));
    addIfSet ("Update: ", hub::getUpdatePatchText (*instance));

    // The "v" prefix goes with the label, so an empty installed version adds no line at all.
    addIfSet ("Installed: v", instance->installedVersion);

    if (product.installType == Product::InstallType::factoryContent)
    {
        addIfSet ("Credit: ", product.content.credit);
        addIfSet ("License: ", product.content.licenseId);
        addIfSet ("Source: ", product.content.sourceUrl);
    }
    return lines;
}

int DetailPane::getNumReleaseNotes() const
{
    // Capped at maxReleaseNotes (8); any later notes are neither laid out nor drawn.
    return instance != nullptr ? juce::jmin ((int)instance->product.releaseNotes.size(), maxReleaseNotes) : 0;
}

int DetailPane::releaseNotesBlockHeight() const
{
    return computeLayout (getWidth(), getHeight(), getLayoutInput()).releaseNotes.getHeight();
}

const std::vector<int>& DetailPane::getNoteSummaryHeights() const
{
    // Wrapped once per product and width, not at every paint.
    if (measuredWidth != getWidth())
    {
        // Keyed on width only; setProduct sets measuredWidth to -1 so that a new product is
        // wrapped again.
        measuredWidth = getWidth();
        noteSummaryHeights.clear();
        // 60 matches computeLayout: 32 of pane margins, 20 of the box's inner padding and 8 of the
        // note's 4-pixel inset on each side.
        const auto width = getWidth() - 60; // the notes' column inside the box
        for (int k = 0; k < getNumReleaseNotes(); ++k)
            noteSummaryHeights.push_back (
                (int)std::ceil (summaryLayout (instance->product.releaseNotes[(size_t)k].summary, width).getHeight()));
    }
    return noteSummaryHeights;
}

int DetailPane::contentTopForGallery() const
{
    // One below the divider over the "What's Included" heading.
    return computeLayout (getWidth(), getHeight(), getLayoutInput()).bottomDivider.getBottom();
}

DetailPane::LayoutInput DetailPane::getLayoutInput() const
{
    LayoutInput input;
    if (instance == nullptr)
        return input;

    input.hasDescription = instance->product.description.isNotEmpty();
    input.numFacts = getFactLines().size();
    input.numReleaseNotes = getNumReleaseNotes();
    // The layout follows the buttons' visibility as refreshButtons last set it, not the product's
    // state directly.
    input.showsReinstall = reinstallButton->isVisible();
    input.showsCancel = cancelButton->isVisible();
    input.showsVerify = verifyLink->isVisible();
    input.showsPause = pauseButton->isVisible();
    input.numDownloadDetailLines = downloadDetailLines.size();
    input.showsGallery = isDawProduct;
    // The heights come from the cache, so gathering the input for each paint or layout does not
    // wrap the text again.
    input.noteSummaryHeights = getNoteSummaryHeights();
    if (isDawProduct)
        input.galleryHeight = gallery->getContentHeight (juce::jmax (0, getWidth() - 2 * paneMargin));
    return input;
}

DetailPane::Layout DetailPane::computeLayout (int width, int height, const LayoutInput& input)
{
    Layout layout;
    // c is the content width between the margins, never negative.
    const auto c = juce::jmax (0, width - 2 * paneMargin);

    // The close button shrinks to fit a pane that is narrower or shorter than 24 plus the margins.
    const auto closeSide = juce::jmin (closeButtonSide, c, juce::jmax (0, height - 2 * paneMargin));
    layout.closeButton = {paneMargin + c - closeSide, paneMargin, closeSide, closeSide};

    // The buttons, from the bottom of the column under the close button up.
    const auto columnTop = paneMargin + closeButtonSide;
    // columnTop uses the full closeButtonSide even when the button shrank, so the column's top
    // does not move with the pane's size.
    juce::Rectangle<int> column (paneMargin, columnTop, c, juce::jmax (0, height - paneMargin - columnTop));
    // Built bottom-up, each removeFromBottom taking from what is left: the link row, a gap, an
    // optional reinstall row and gap, the primary row, then optional download lines.
    layout.showInFinderLink = column.removeFromBottom (linkHeight);
    if (input.showsVerify)
        layout.verifyLink = layout.showInFinderLink.removeFromRight (layout.showInFinderLink.getWidth() / 2);
    column.removeFromBottom (buttonGap);
    if (input.showsReinstall)
    {
        layout.reinstallButton = column.removeFromBottom (buttonHeight);
        column.removeFromBottom (buttonGap);
    }
    layout.primaryButton = column.removeFromBottom (buttonHeight);
    if (input.showsCancel)
    {
        // Cancel takes 92 or half of c, whichever is smaller, then an 8-pixel gap; pause takes 92
        // or a quarter of c. With c = 288, cancel is 92 and pause 72, which leaves the primary
        // button 288 − 92 − 8 − 72 − 8 = 108.
        layout.cancelButton = layout.primaryButton.removeFromRight (juce::jmin (cancelButtonWidth, c / 2));
        layout.primaryButton.removeFromRight (juce::jmin (buttonGap, layout.primaryButton.getWidth()));
    }
    if (input.showsPause)
    {
        layout.pauseButton = layout.primaryButton.removeFromRight (juce::jmin (cancelButtonWidth, c / 4));
        layout.primaryButton.removeFromRight (juce::jmin (buttonGap, layout.primaryButton.getWidth()));
    }
    if (input.numDownloadDetailLines > 0)
    {
        column.removeFromBottom (downloadDetailGap);
        layout.downloadDetail = column.removeFromBottom (input.numDownloadDetailLines * downloadDetailLineHeight);
    }
    // The text must end above the topmost fixed element: the download lines when there are any,
    // otherwise the primary row, which sits above reinstall and the links.
    layout.contentBottom = layout.downloadDetail.isEmpty() ? layout.primaryButton.getY() : layout.downloadDetail.getY();

    // The product's text, from the artwork down.
    auto rows = RowCursor::downFrom (paneMargin, artworkTop, width - 2 * paneMargin);
    layout.artworkWell = rows.take (artworkHeight, 10);
    // The logo area is the well inset by 12 on every side; resized reports it to the loader, so
    // the logo is kept at that size.
    layout.logo = layout.artworkWell.reduced (artworkInset);
    layout.name = rows.take (20, 2);
    layout.vendor = rows.take (14, 6);
    layout.topDivider = rows.take (1, 9);
    if (input.hasDescription)
        layout.description = rows.take (64, 8);
    for (int i = 0; i < input.numFacts; ++i)
        layout.facts.push_back (rows.take (factHeight, factGap));

    if (input.numReleaseNotes > 0)
    {
        // Each note whole: its title, then its summary on as many lines as it needs.
        const auto summaryHeight = [&input] (int k) {
            // When fewer heights than notes are given, the rest take the default 38.
            return k < (int)input.noteSummaryHeights.size() ? input.noteSummaryHeights[(size_t)k]
                                                            : defaultSummaryHeight;
        };
        // Each note is the pitch with the default summary height swapped for its measured one. A
        // summary that wraps to 52 pixels makes its note 62 − 38 + 52 = 76.
        auto notesHeight = 0;
        for (int k = 0; k < input.numReleaseNotes; ++k)
            notesHeight += notePitch - defaultSummaryHeight + summaryHeight (k);

        rows.skip (releaseNotesGap);
        // The extra 42 pixels beyond the notes make room for the heading and the box's padding.
        layout.releaseNotes = rows.take (notesHeight + 42);

        auto notes = RowCursor::downFrom (layout.releaseNotes.getX() + 10, layout.releaseNotes.getY() + noteHeadingTop,
                                          layout.releaseNotes.getWidth() - 20);
        layout.releaseNotesHeading = notes.take (16, 9);
        for (int k = 0; k < input.numReleaseNotes; ++k)
        {
            // The 24 pixels besides the summary are a 15-pixel title, a 1-pixel gap and 8 below
            // the summary. reduced(4, 0) insets the note from the column's sides.
            auto note = notes.take (notePitch - defaultSummaryHeight + summaryHeight (k)).reduced (4, 0);
            const auto title = note.removeFromTop (15);
            note.removeFromTop (1);
            layout.notes.push_back ({title, note.removeFromTop (summaryHeight (k))});
        }
    }

    rows.skip (6);
    layout.bottomDivider = rows.take (1, 8);
    // Without the gallery, textBottom stops at the divider, so this heading row adds nothing to
    // the scrolled height.
    layout.galleryHeading = rows.take (galleryHeadingHeight);

    // The DAW's gallery follows at its full height; the body scrolls when the whole is taller than the room.
    layout.showsGallery = input.showsGallery;
    if (layout.showsGallery)
        layout.gallery = {paneMargin, layout.galleryHeading.getBottom(), width - 2 * paneMargin,
                          juce::jmax (galleryMinHeight, input.galleryHeight)};

    const auto textBottom = layout.showsGallery ? layout.gallery.getBottom() : layout.bottomDivider.getBottom();
    // The body starts under the close button, so that nothing scrolls beneath it.
    const auto bodyTop = juce::jmin (columnTop + bodyGapBelowClose, juce::jmax (0, height));
    layout.body = {0, bodyTop, juce::jmax (0, width),
                   juce::jmax (0, layout.contentBottom - textGapAboveButtons - bodyTop)};
    // contentHeight is at least the body's height, so the body always fills the viewport. Beyond
    // that it is the text's bottom plus the 8-pixel gap, measured from bodyTop. With a body 400
    // high and text ending at 700, it is 700 + 8 − 52 = 656, so the body scrolls by 256.
    layout.contentHeight = juce::jmax (layout.body.getHeight(), textBottom + textGapAboveButtons - bodyTop);
    return layout;
}

void DetailPane::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight(), getLayoutInput());
    // Tells the loader the logo's area, so the logo is kept no larger than it is drawn.
    ArtworkLoader::showIn (artwork, ArtworkLoader::familyLogo(), layout.logo, ArtworkLoader::Fit::within);

    closeButton->setBounds (layout.closeButton);
    showInFinderLink->setBounds (layout.showInFinderLink);
    verifyLink->setBounds (layout.verifyLink);
    if (reinstallButton->isVisible())
        reinstallButton->setBounds (layout.reinstallButton);
    primaryButton->setBounds (layout.primaryButton);
    cancelButton->setBounds (layout.cancelButton);
    pauseButton->setBounds (layout.pauseButton);
    downloadDetailArea = layout.downloadDetail;

    // The body's content is the layout moved up by the body's top, so that the text sits where the layout says
    // until it is scrolled; its scroll bar runs in the pane's right margin.
    bodyViewport->setBounds (layout.body);
    const auto scrolls = layout.contentHeight > layout.body.getHeight();
    // The scroll bar's thickness comes off the body's width only when the body will scroll, so the
    // text never runs under the bar.
    body->setSize (juce::jmax (0, layout.body.getWidth() - (scrolls ? bodyViewport->getScrollBarThickness() : 0)),
                   layout.contentHeight);
    gallery->setVisible (layout.showsGallery);
    if (layout.showsGallery)
        gallery->setBounds (layout.gallery.translated (0, -layout.body.getY()));
}

bool DetailPane::keyPressed (const juce::KeyPress& key)
{
    // Without a product the key is not used, so it goes on to other components.
    if (instance == nullptr)
        return false;

    const auto y = bodyViewport->getViewPositionY();
    // A page is the view's height minus one line, and at least one line, so a page step keeps one
    // line of the previous view in sight.
    const auto page = juce::jmax (lineStep, bodyViewport->getViewHeight() - lineStep);
    // end is the furthest scroll position, and 0 when the body fits the view.
    const auto end = juce::jmax (0, body->getHeight() - bodyViewport->getViewHeight());
    const auto code = key.getKeyCode();
    int target = y;
    if (code == juce::KeyPress::upKey)
        target = y - lineStep;
    else if (code == juce::KeyPress::downKey)
        target = y + lineStep;
    else if (code == juce::KeyPress::pageUpKey)
        target = y - page;
    else if (code == juce::KeyPress::pageDownKey)
        target = y + page;
    else if (code == juce::KeyPress::homeKey)
        target = 0;
    else if (code == juce::KeyPress::endKey)
        target = end;
    else
        return false;

    // Clamped, so a step past either end stops at that end.
    bodyViewport->setViewPosition (0, juce::jlimit (0, end, target));
    return true;
}

//==============================================================================
void DetailPane::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (HubLookAndFeel::bgPanel);
    g.setColour (HubLookAndFeel::border);
    g.fillRect (0, 0, 1, h);

    if (instance == nullptr)
    {
        g.setColour (HubLookAndFeel::textDim);
        g.setFont (juce::Font (12.0f));
        g.drawText ("Select a product to see details.", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // The pane itself paints only the download lines; the product's text is painted by the body,
    // through paintBody.
    const auto layout = computeLayout (w, h, getLayoutInput());

    if (!layout.downloadDetail.isEmpty())
    {
        g.setFont (juce::Font (11.0f));
        g.setColour (HubLookAndFeel::textDim);
        auto lines = layout.downloadDetail;
        // One line to each 15-pixel row, in the order setProduct formatted them; the area was
        // sized to their count.
        for (const auto& line : downloadDetailLines)
            g.drawText (line, lines.removeFromTop (downloadDetailLineHeight), juce::Justification::centredLeft, true);
    }
}

void DetailPane::paintBody (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgPanel);
    g.setColour (HubLookAndFeel::border);
    // The body starts at x 0, over the pane's left border, so the body draws that line again.
    g.fillRect (0, 0, 1, body->getHeight());
    if (instance == nullptr)
        return;

    const auto& product = instance->product;
    // Laid out at the pane's width and height, not the body's, so the rectangles are the same ones
    // resized used.
    const auto layout = computeLayout (getWidth(), getHeight(), getLayoutInput());
    g.setOrigin (0, -layout.body.getY()); // the layout's places are the pane's

    g.setColour (HubLookAndFeel::bgSunken);
    g.fillRoundedRectangle (layout.artworkWell.toFloat(), 4.0f);
    // With onlyReduceInSize, a logo kept smaller than its area is drawn centred at its own size;
    // the well stays plain until the loader delivers the logo.
    logo.drawWithin (g, layout.logo, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (outlineOf (layout.artworkWell), 4.0f, 1.0f);

    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (product.name, layout.name, juce::Justification::centredLeft, true);

    g.setColour (HubLookAndFeel::textDim);
    g.setFont (juce::Font (11.0f));
    g.drawText (product.vendor, layout.vendor, juce::Justification::centredLeft, true);

    g.setColour (HubLookAndFeel::border);
    g.fillRect (layout.topDivider);

    if (product.description.isNotEmpty())
    {
        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (12.0f));
        g.drawFittedText (product.description, layout.description, juce::Justification::topLeft, 4, 0.0f);
    }

    g.setColour (HubLookAndFeel::textDim);
    g.setFont (juce::Font (11.0f));
    const auto facts = getFactLines();
    // Loops over the layout's rows, which were made one for each line in the same getFactLines
    // result.
    for (size_t i = 0; i < layout.facts.size(); ++i)
        g.drawText (facts[(int)i], layout.facts[i], juce::Justification::centredLeft, true);

    if (!layout.notes.empty())
        paintReleaseNotes (g, layout);

    g.setColour (HubLookAndFeel::border);
    g.fillRect (layout.bottomDivider);

    if (isDawProduct)
    {
        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText ("What's Included", layout.galleryHeading, juce::Justification::centredLeft, false);
    }
}

void DetailPane::paintReleaseNotes (juce::Graphics& g, const Layout& layout) const
{
    g.setColour (HubLookAndFeel::bgSunken);
    g.fillRoundedRectangle (layout.releaseNotes.toFloat(), 5.0f);
    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (outlineOf (layout.releaseNotes), 5.0f, 1.0f);

    const auto dot = juce::String::charToString ((juce::juce_wchar)0x00b7);
    g.setColour (HubLookAndFeel::accentCyan);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("WHAT'S NEW  " + dot + "  VERSION " + instance->product.version, layout.releaseNotesHeading,
                juce::Justification::centredLeft, true);

    for (size_t k = 0; k < layout.notes.size(); ++k)
    {
        // Index k is in range: layout.notes holds getNumReleaseNotes entries, which is never more
        // than the product has.
        const auto& note = instance->product.releaseNotes[k];

        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawText (note.title, layout.notes[k].title, juce::Justification::centredLeft, true);

        // Wrapped again with the same summaryLayout and width that were measured, so the text
        // fills exactly the height the layout gave it.
        summaryLayout (note.summary, layout.notes[k].summary.getWidth()).draw (g, layout.notes[k].summary.toFloat());
    }
}

#include "ui/DetailPane.h"

#include "platform/PlatformWords.h"
#include "ui/HubDisplayRules.h"
#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
using State = ProductInstance::State;

constexpr int paneMargin = 16;
constexpr int descriptionTop = 250;
constexpr int descriptionBlock = 72; // the description's 64 pixels and the gap under them
constexpr int factPitch = 17;
constexpr int notePitch = 62;
constexpr int maxReleaseNotes = 8;
constexpr int downloadDetailLineHeight = 15;
constexpr int downloadDetailGap = 6;

const juce::String bullet = juce::String::charToString ((juce::juce_wchar)0x2022) + " ";

/** Where the logo is drawn in a pane of this width, fitted and never enlarged. */
juce::Rectangle<int> logoArea (int paneWidth)
{
    return {28, 60, juce::jmax (0, paneWidth - 56), 116};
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
        const auto length = juce::jmin (getWidth(), (int)std::ceil (font.getStringWidthFloat (getButtonText())));
        g.fillRect (0, getHeight() / 2 + 7, length, 1);
    }

    if (hasKeyboardFocus (false))
    {
        const auto length = juce::jmin (getWidth(), (int)std::ceil (font.getStringWidthFloat (getButtonText())) + 8);
        HubLookAndFeel::drawFocusRing (g, juce::Rectangle<int> (0, 0, length, getHeight()).toFloat().expanded (2.0f));
    }
}

//==============================================================================
DetailPane::DetailPane (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    ArtworkLoader::request (artwork, ArtworkLoader::familyLogo(), *this, ArtworkLoader::keepIn (logo, *this));

    closeButton = std::make_unique<CloseButton>();
    primaryButton = std::make_unique<juce::TextButton>();
    reinstallButton = std::make_unique<juce::TextButton> ("REINSTALL");
    reinstallButton->setColour (juce::TextButton::buttonColourId, HubLookAndFeel::accentOrange);
    reinstallButton->setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);
    showInFinderLink = std::make_unique<LinkButton> (platformWords::showInFileBrowser());

    for (juce::Button* button : {(juce::Button*)closeButton.get(), (juce::Button*)primaryButton.get(),
                                 (juce::Button*)reinstallButton.get(), (juce::Button*)showInFinderLink.get()})
    {
        button->setMouseClickGrabsKeyboardFocus (false); // the ring follows the keyboard, not the pointer
        addAndMakeVisible (*button);
    }

    gallery = std::make_unique<WhatsIncludedGallery> (artwork);
    galleryViewport = std::make_unique<juce::Viewport>();
    galleryViewport->setViewedComponent (gallery.get(), false);
    galleryViewport->setScrollBarsShown (true, false);
    galleryViewport->setScrollBarThickness (6);
    addChildComponent (*galleryViewport);

    closeButton->onClick = [this]
    {
        if (onClose)
            onClose();
    };
    primaryButton->onClick = [this]
    {
        if (currentActionId.isNotEmpty())
            sendAction (currentActionId);
    };
    reinstallButton->onClick = [this] { sendAction ("reinstall"); };
    showInFinderLink->onClick = [this] { sendAction ("reveal"); };

    refreshButtons();
}

DetailPane::~DetailPane()
{
    galleryViewport->setViewedComponent (nullptr, false);
}

void DetailPane::setProduct (const ProductInstance& newInstance)
{
    instance = std::make_unique<ProductInstance> (newInstance);
    isDawProduct = instance->product.id == dawProductId;

    // Formatted here, once per report, not while painting.
    downloadDetailLines.clear();
    if (instance->state == ProductInstance::State::downloading)
    {
        const auto detail = hub::getDownloadDetailText (instance->downloadFigures);
        downloadDetailLines.addArray (juce::StringArray{detail.resumed, detail.bytes, detail.rate});
        downloadDetailLines.removeEmptyStrings();
    }
    galleryViewport->setVisible (isDawProduct);
    refreshButtons();
    resized();
    repaint();
}

void DetailPane::clearProduct()
{
    instance.reset();
    isDawProduct = false;
    downloadDetailLines.clear();
    galleryViewport->setVisible (false);
    refreshButtons();
    repaint();
}

juce::String DetailPane::getProductId() const
{
    return instance != nullptr ? instance->product.id : juce::String();
}

void DetailPane::setOnlineState (bool isOnline)
{
    if (online == isOnline)
        return;

    online = isOnline;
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
    if (!shown)
        return;

    const auto spec = hub::getPrimaryActionSpec (*instance, online);
    currentActionId = spec.actionId;
    hub::applyPrimaryActionSpec (*primaryButton, spec);

    if (instance->state == State::installed || instance->state == State::updateAvailable)
    {
        const auto vaulted = instance->vaultedInstallerPath.existsAsFile();
        reinstallButton->setVisible (true);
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

    auto size = product.sizeBytes;
    if (size < 1)
        if (const auto* asset = product.getAssetForCurrentPlatform())
            size = asset->sizeBytes;
    if (size >= 1)
        lines.add (bullet + "Size: " + hub::formatBytes (size));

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
    return instance != nullptr ? juce::jmin ((int)instance->product.releaseNotes.size(), maxReleaseNotes) : 0;
}

int DetailPane::releaseNotesBlockHeight() const
{
    const auto n = getNumReleaseNotes();
    return n > 0 ? n * notePitch + 42 : 0;
}

int DetailPane::contentTopForGallery() const
{
    // Repeats paint()'s vertical arithmetic: the row of the "What's Included" divider, plus one.
    if (instance == nullptr)
        return descriptionTop + 7;

    auto y = descriptionTop + (instance->product.description.isNotEmpty() ? descriptionBlock : 0);
    y += factPitch * getFactLines().size();
    if (getNumReleaseNotes() > 0)
        y += 10 + releaseNotesBlockHeight();
    return y + 7;
}

void DetailPane::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    ArtworkLoader::showIn (artwork, ArtworkLoader::familyLogo(), logoArea (w), ArtworkLoader::Fit::within);
    const auto c = juce::jmax (0, w - 2 * paneMargin);

    const auto closeSide = juce::jmin (24, c, juce::jmax (0, h - 2 * paneMargin));
    closeButton->setBounds (paneMargin + c - closeSide, paneMargin, closeSide, closeSide);

    juce::Rectangle<int> column (paneMargin, paneMargin + 24, c, juce::jmax (0, h - paneMargin - (paneMargin + 24)));
    showInFinderLink->setBounds (column.removeFromBottom (20));
    column.removeFromBottom (8);
    if (reinstallButton->isVisible())
    {
        reinstallButton->setBounds (column.removeFromBottom (36));
        column.removeFromBottom (8);
    }
    primaryButton->setBounds (column.removeFromBottom (36));

    downloadDetailArea = {};
    if (!downloadDetailLines.isEmpty())
    {
        column.removeFromBottom (downloadDetailGap);
        downloadDetailArea = column.removeFromBottom (downloadDetailLines.size() * downloadDetailLineHeight);
    }

    if (!isDawProduct || instance == nullptr)
    {
        galleryViewport->setVisible (false);
        return;
    }

    const auto top = contentTopForGallery();
    const auto galleryHeight = contentBottom() - top - 34;
    if (galleryHeight < 41)
    {
        galleryViewport->setVisible (false);
        return;
    }

    galleryViewport->setBounds (paneMargin, top + 26, w - 2 * paneMargin, galleryHeight);
    const auto galleryWidth = w - 2 * paneMargin - galleryViewport->getScrollBarThickness();
    gallery->setSize (galleryWidth, gallery->getContentHeight (galleryWidth));
    galleryViewport->setVisible (true);
}

int DetailPane::contentBottom() const
{
    return downloadDetailArea.isEmpty() ? primaryButton->getY() : downloadDetailArea.getY();
}

//==============================================================================
void DetailPane::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto textWidth = w - 2 * paneMargin;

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

    const auto& product = instance->product;

    if (!downloadDetailArea.isEmpty())
    {
        g.setFont (juce::Font (11.0f));
        g.setColour (HubLookAndFeel::textDim);
        auto lines = downloadDetailArea;
        for (const auto& line : downloadDetailLines)
            g.drawText (line, lines.removeFromTop (downloadDetailLineHeight), juce::Justification::centredLeft, true);
    }

    // A pane too short for everything (the window's opening and minimum heights with release notes) ends its text
    // above the buttons instead of running it under them.
    g.reduceClipRegion (0, 0, w, juce::jmax (0, contentBottom() - 8));

    g.setColour (HubLookAndFeel::bgSunken);
    g.fillRoundedRectangle (16.0f, 48.0f, (float)textWidth, 140.0f, 4.0f);
    logo.drawWithin (g, logoArea (w), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (16.5f, 48.5f, (float)juce::jmax (0, w - 33), 139.0f, 4.0f, 1.0f);

    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (product.name, paneMargin, 198, textWidth, 20, juce::Justification::centredLeft, true);

    g.setColour (HubLookAndFeel::textDim);
    g.setFont (juce::Font (11.0f));
    g.drawText (product.vendor, paneMargin, 220, textWidth, 14, juce::Justification::centredLeft, true);

    g.setColour (HubLookAndFeel::border);
    g.fillRect (paneMargin, 240, textWidth, 1);

    auto y = descriptionTop;
    if (product.description.isNotEmpty())
    {
        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (12.0f));
        g.drawFittedText (product.description, paneMargin, descriptionTop, textWidth, 64, juce::Justification::topLeft,
                          4, 0.0f);
        y += descriptionBlock;
    }

    g.setColour (HubLookAndFeel::textDim);
    g.setFont (juce::Font (11.0f));
    for (const auto& line : getFactLines())
    {
        g.drawText (line, paneMargin, y, textWidth, 15, juce::Justification::centredLeft, true);
        y += factPitch;
    }

    if (getNumReleaseNotes() > 0)
        y = paintReleaseNotes (g, y + 10);

    g.setColour (HubLookAndFeel::border);
    g.fillRect (paneMargin, y + 6, textWidth, 1);

    if (isDawProduct)
    {
        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText ("What's Included", paneMargin, y + 15, textWidth, 18, juce::Justification::centredLeft, false);
    }
}

int DetailPane::paintReleaseNotes (juce::Graphics& g, int top) const
{
    const auto w = getWidth();
    const auto boxHeight = releaseNotesBlockHeight();

    g.setColour (HubLookAndFeel::bgSunken);
    g.fillRoundedRectangle (16.0f, (float)top, (float)(w - 32), (float)boxHeight, 5.0f);
    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (16.5f, (float)top + 0.5f, (float)juce::jmax (0, w - 33),
                            (float)juce::jmax (0, boxHeight - 1), 5.0f, 1.0f);

    const auto dot = juce::String::charToString ((juce::juce_wchar)0x00b7);
    g.setColour (HubLookAndFeel::accentCyan);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("WHAT'S NEW  " + dot + "  VERSION " + instance->product.version, 26, top + 9, w - 52, 16,
                juce::Justification::centredLeft, true);

    for (int k = 0; k < getNumReleaseNotes(); ++k)
    {
        const auto& note = instance->product.releaseNotes[(size_t)k];
        const auto t = top + 34 + notePitch * k;

        g.setColour (HubLookAndFeel::textPrimary);
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawText (note.title, 30, t, w - 60, 15, juce::Justification::centredLeft, true);

        g.setColour (HubLookAndFeel::textDim);
        g.setFont (juce::Font (10.5f));
        g.drawFittedText (note.summary, 30, t + 16, w - 60, 38, juce::Justification::topLeft, 3, 0.9f);
    }

    return top + boxHeight;
}

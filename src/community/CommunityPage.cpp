/*
 * Hosts the scrolling community content in a viewport and the profile wizard over the same bounds,
 * showing one of them at a time. The constructor routes the content's requests (e-mail, wizard,
 * drafts dialog, library) to the page's own methods. forHub ties the page to a HubModel for its
 * dialogs, folder opening and link launching. It also registers the page as a model listener, so
 * that libraryChanged can relabel the hero's library button from the DAW's instance.
 */
#include "community/CommunityPage.h"
#include "ui/ExternalLinks.h"
#include "ui/HubAlertDialogs.h"

#include "hub/CreatorDrafts.h"
#include "ui/HubDisplayRules.h"
#include "ui/HubLookAndFeel.h"

namespace
{
// Also subtracted from the content width in resized(), so the content never lies under the
// vertical bar.
constexpr int scrollBarThickness = 6;

// Zero drafts gives guidance on how to make one. One draft takes the singular, and for example 3
// gives "3 private local drafts are saved…".
juce::String describeLocalDrafts (int count)
{
    if (count == 0)
        return "No local preview drafts have been saved yet. After a successful WAV render, use Prepare Preview in "
               "ORVEN Hub from the DAW.";

    return juce::String (count) + (count == 1 ? " private local draft is" : " private local drafts are") +
           " saved on this computer. Nothing is uploaded or public. The DAW source WAV remains untouched.\n\n"
           "The draft folder can be opened for owner-controlled export or deletion.";
}
} // namespace

// The callbacks capture `this`. The content and the wizard are members, so they are destroyed with
// the page.
CommunityPage::CommunityPage (CreatorDrafts& creatorDrafts, std::function<void()> onOpenLibrary, ArtworkLoader* artwork)
    : drafts (creatorDrafts)
    , openLibrary (std::move (onOpenLibrary))
    , experience ([this] (const juce::String& subject, const juce::String& body) { openContactEmail (subject, body); },
                  [this] { openProfileWizard(); }, [this] { reviewLocalDrafts(); },
                  [this]
                  {
                      // The member is read when the button is clicked, so an empty function given
                      // to the constructor leaves the button doing nothing.
                      if (openLibrary != nullptr)
                          openLibrary();
                  },
                  artwork)
    , wizard (creatorDrafts)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
    // This default shows alert windows over the page until setDialogs supplies the owner's
    // dialogs.
    dialogs = HubAlertDialogs::over (*this);

    // false: the viewport must not delete the content, because it is a member of the page.
    viewport.setViewedComponent (&experience, false);
    // Vertical scroll bar only, because the content is always sized to the viewport's width.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    wizard.onClose = [this] { closeProfileWizard(); };
    // Added hidden; openProfileWizard shows it.
    addChildComponent (wizard);
}

CommunityPage::~CommunityPage()
{
    // Only followLibrary sets followedModel, so the page unregisters only from a model it joined.
    if (followedModel != nullptr)
        followedModel->removeListener (this);
}

std::unique_ptr<juce::Component> CommunityPage::forHub (HubModel& model, ArtworkLoader& artwork,
                                                        std::function<void()> onOpenLibrary)
{
    auto page = std::make_unique<CommunityPage> (model.getCreatorDrafts(), std::move (onOpenLibrary), &artwork);
    page->setDialogs (HubDialogs::forwardingTo (model.dialogs));
    // Captures the model by reference, which relies on the model outliving the page.
    page->revealInFileBrowser = [&model] (const juce::File& folder) { model.openFolder (folder); };
    page->launchUrl = externalLinks::sayingWhenNothingOpens (model.dialogs);
    page->followLibrary (model);
    return page;
}

void CommunityPage::followLibrary (HubModel& model)
{
    followedModel = &model;
    model.addListener (this);
    // When the model has already started, the state is applied now; otherwise the first listener
    // callback fills it in.
    if (model.isStarted())
        libraryChanged();
}

void CommunityPage::libraryChanged()
{
    if (followedModel == nullptr)
        return;

    const auto& instances = followedModel->getInstances();
    const auto dawInstance = std::find_if (instances.begin(), instances.end(),
                                           [] (const ProductInstance& i) { return hub::isDawProduct (i.product.id); });
    // The first instance whose product id counts as the DAW is used. When there is none, nullptr
    // is passed on.
    const auto action = hub::getCommunityLibraryAction (dawInstance != instances.end() ? &*dawInstance : nullptr);
    setLibraryActionState (action.label, action.description);
}

void CommunityPage::setDialogs (const HubDialogs& ownerDialogs)
{
    dialogs = ownerDialogs;
    experience.dialogs = ownerDialogs;
    wizard.dialogs = ownerDialogs;
}

void CommunityPage::setLibraryActionState (const juce::String& label, const juce::String& description)
{
    experience.setLibraryActionState (label, description);
}

void CommunityPage::openProfileWizard()
{
    // Hiding the viewport keeps the content out of the input path while the wizard covers it.
    // resized() runs before focusing so that the wizard has its bounds.
    viewport.setVisible (false);
    wizard.setVisible (true);
    resized();
    wizard.focusFirstField(); // the step's own field, not the first button of the card
}

void CommunityPage::closeProfileWizard()
{
    wizard.setVisible (false);
    viewport.setVisible (true);
    // Focus moves back to the content so it does not stay on the hidden wizard.
    viewport.grabKeyboardFocus();
}

// For example, a subject of "A & B" becomes "A%20%26%20B".
juce::String CommunityPage::makeContactEmailLink (const juce::String& subject, const juce::String& body)
{
    // Parameter escaping keeps letters, digits and _ - . ~ ( ); every other UTF-8 byte becomes %XX.
    return juce::String ("mailto:") + externalLinks::contactEmailAddress +
           "?subject=" + juce::URL::addEscapeChars (subject, true, true) +
           "&body=" + juce::URL::addEscapeChars (body, true, true);
}

void CommunityPage::openContactEmail (const juce::String& subject, const juce::String& body)
{
    // Not parsed: juce::URL would split the query and escape it again by other rules.
    if (launchUrl != nullptr)
        launchUrl (juce::URL::createWithoutParsing (makeContactEmailLink (subject, body)));
}

void CommunityPage::reviewLocalDrafts()
{
    // The count is read once and captured. The dialog's callback acts on this count, not on a
    // later one.
    const int count = drafts.getPreviewDraftCount();
    juce::Component::SafePointer<CommunityPage> safeThis (this);

    // Without an ask function the method shows nothing.
    if (dialogs.askOkCancelWithIcon == nullptr)
        return;

    dialogs.askOkCancelWithIcon (HubDialogs::Icon::info, "Local Preview Drafts", describeLocalDrafts (count),
                                 count > 0 ? "Open Draft Folder" : "OK", "Close",
                                 [safeThis, count] (bool openFolder)
                                 {
                                     // The SafePointer covers the page being deleted while the
                                     // dialog is open. With no drafts the confirm button only
                                     // reads "OK", so confirming does nothing.
                                     if (!openFolder || safeThis == nullptr || count <= 0)
                                         return;
                                     if (safeThis->revealInFileBrowser != nullptr)
                                         safeThis->revealInFileBrowser (safeThis->drafts.getPreviewDraftsFolder());
                                 });
}

void CommunityPage::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);
}

void CommunityPage::resized()
{
    const auto bounds = getLocalBounds();
    viewport.setBounds (bounds);
    wizard.setBounds (bounds);

    // For example, an 800×600 page with preferred height 1400 gives 794×1400 content. A preferred
    // height of 450 gives 794×600, so the content always fills the page.
    const int contentWidth = juce::jmax (0, getWidth() - scrollBarThickness);
    experience.setSize (contentWidth, juce::jmax (CommunityExperience::getPreferredHeight (contentWidth), getHeight()));
}

#pragma once

#include "community/CommunityExperience.h"
#include "community/CreatorProfileWizard.h"
#include "hub/HubDialogs.h"
#include "hub/HubModel.h"
#include "ui/ExternalLinks.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CreatorDrafts;

/** The page behind the sidebar's community tab: the scrolling community content, or in its place the creator
    profile wizard.

    It turns the content's requests into effects outside the window: an e-mail draft in the user's own mail
    program, a dialog about the private preview drafts kept on this computer (with a way to open their folder), and
    a jump to the library. It sends nothing over the network itself. */
class CommunityPage : public juce::Component, private HubModel::Listener
{
public:
    /** The artwork comes from the loader when there is one, else it is decoded at once. */
    CommunityPage (CreatorDrafts& drafts, std::function<void()> onOpenLibrary, ArtworkLoader* artwork = nullptr);
    ~CommunityPage() override;

    /** The page as the hub's window shows it: the model's drafts, dialogs and file browser, and its library button
        following the DAW's state in the model (which must outlive the page). */
    static std::unique_ptr<juce::Component> forHub (HubModel& model, ArtworkLoader& artwork,
                                                    std::function<void()> onOpenLibrary);

    /** Re-labels the hero's library button (the owner follows the DAW's state). */
    void setLibraryActionState (const juce::String& label, const juce::String& description);

    /** Shows the wizard in place of the content and gives it keyboard focus. */
    void openProfileWizard();

    /** Shows how many private preview drafts are kept, offering to open their folder when there are any. */
    void reviewLocalDrafts();

    /** Opens a pre-filled draft to the vendor's contact address in the user's mail program. */
    void openContactEmail (const juce::String& subject, const juce::String& body);

    /** The "mailto:" link openContactEmail opens: subject and body escaped as URL query parameters. */
    static juce::String makeContactEmailLink (const juce::String& subject, const juce::String& body);

    /** How links leave the hub; a test puts its own here so that nothing is started. */
    externalLinks::Launcher launchUrl{[] (const juce::URL& url) { return externalLinks::openInSystem (url); }};

    /** How the drafts folder is opened in the file browser: the owner's (forHub hands it the model's), or a test's.
        Without one the folder is not opened. */
    std::function<void (const juce::File&)> revealInFileBrowser;

    /** Hands the owner's message boxes to the page, its content and the wizard. Until then each shows alert windows
        over itself. */
    void setDialogs (const HubDialogs& ownerDialogs);

    CommunityExperience& getExperience() noexcept { return experience; }
    CreatorProfileWizard& getWizard() noexcept { return wizard; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void closeProfileWizard();
    /** The library button from the DAW's instance in the model (the first "orven-daw", letter case ignored). */
    void libraryChanged() override;
    void followLibrary (HubModel& model);

    CreatorDrafts& drafts;
    HubModel* followedModel = nullptr;
    HubDialogs dialogs;
    std::function<void()> openLibrary;
    CommunityExperience experience;
    juce::Viewport viewport;
    CreatorProfileWizard wizard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommunityPage)
};

#pragma once

#include "hub/HubDialogs.h"
#include "ui/ArtworkLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The scrolling content of the community page: a hero, a mock featured-track player, two creator spotlights, a
    participation panel and seven resource cards, each section painting itself with the hub's palette (one file pair
    per section, beside this one).

    Everything it offers works without a server: local guides in message boxes, and e-mail drafts composed in the
    user's own mail program. It never sends anything itself; its owner's callbacks do the work. */
class CommunityExperience : public juce::Component
{
public:
    using ContactEmail = std::function<void (const juce::String& subject, const juce::String& body)>;

    /** The last three callbacks are handed to the sections that use them (hero and participation). With a loader
        the artwork arrives from it (the sections paint without it until then); without one it is decoded at once. */
    CommunityExperience (ContactEmail onContactEmail, std::function<void()> onOpenWizard,
                         std::function<void()> onReviewDrafts, std::function<void()> onOpenLibrary,
                         ArtworkLoader* artwork = nullptr);
    ~CommunityExperience() override;

    /** Composes an e-mail draft. The page always sets it. */
    ContactEmail onContactEmail;

    /** How the local guides are shown: alert windows over this component until the owner hands on its own. */
    HubDialogs dialogs;

    /** Re-labels the hero's library button; the description becomes its accessibility description and tooltip. */
    void setLibraryActionState (const juce::String& label, const juce::String& description);

    static constexpr int resourceCount = 7;

    /** Where the sections go in content of this size; the preferred height leaves 64 pixels below the last card. */
    struct Layout
    {
        juce::Rectangle<int> hero, featuredTrack, spotlightsHeading, producerSpotlight, artistSpotlight, participation,
            resourcesHeading, footer;
        std::vector<juce::Rectangle<int>> resources;
        int preferredHeight = 0;
    };
    static Layout getLayout (int width, int height);

    /** The height the content needs at the given width (64 pixels below the last resource card). */
    static int getPreferredHeight (int width);

    void submitMusic();
    void submitProducerProfile();
    void submitArtistProfile();

    void showTemplateGuide();
    void showScriptGuide();
    void showMixingTip();

    /** Draws the slice of the image that has the area's aspect ratio, stretched over the area: the full height with
        the slice's horizontal centre at focus × width when the image is relatively wider than the area, else the full
        width with a vertically centred slice. Nothing for an invalid image or an empty area. */
    static void drawImageCover (juce::Graphics& g, const Artwork& image, juce::Rectangle<float> area, float focus,
                                juce::Rectangle<float> source = {});

    void paint (juce::Graphics&) override;
    void resized() override;

    class Hero;
    class FeaturedTrack;
    class Spotlight;
    class Participation;
    class Resource;

private:
    void sendTemplate (int templateIndex);
    void addResourceCards();
    void showGuide (const juce::String& title, const juce::String& text);

    std::unique_ptr<Hero> hero;
    std::unique_ptr<FeaturedTrack> featuredTrack;
    std::unique_ptr<Spotlight> producerSpotlight, artistSpotlight;
    std::unique_ptr<Participation> participation;
    std::vector<std::unique_ptr<Resource>> resources;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommunityExperience)
};

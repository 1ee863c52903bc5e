#pragma once

#include "platform/OwnerScopedPoster.h"
#include "ui/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** Decodes the hub's embedded artwork off the message thread, and keeps it at the size it is shown at.

    The artwork is a few dozen kilobytes of PNG each but megapixels large: decoding all of it takes about a third of a
    second, which must not stand between the start of the program and its first painted window, and kept at the
    files' size it would take some 85 MB where the views show a fraction of those pixels. A view asks the loader for
    its images, tells it where it shows them (showIn, from its layout), and paints its plain background until they
    arrive.

    Each image is decoded once however many views ask for it, then reduced (by area averaging, so that nothing
    aliases) to the largest size any view has said it shows it at, times the display's scale factor; the file's pixels
    are not kept. A view that later shows an image larger than that (the window grew) has it decoded again at the new
    size and delivered once more. An image no view has placed yet is kept at its file's size.

    One background job decodes at a time, in the order the images were first asked for, so the message thread keeps a
    core to itself on a small machine; the job starts on the message loop's next turn, so that the views built and
    laid out in this one have said where they show their images. A view built without a loader (drawn on its own)
    decodes at once, at full size.

    Use it on the message thread only.
*/
class ArtworkLoader
{
public:
    /** An image file embedded in the program. */
    struct Source
    {
        const void* data = nullptr;
        int size = 0;
    };

    /** How a view fits an image into the area it shows it in. */
    enum class Fit
    {
        within, // the whole image inside the area (drawImageWithin)
        cover   // the area filled, the image cropped
    };

    using Delivery = std::function<void (const Artwork&)>;

    /** `scaleFactor`: device pixels per logical pixel on the display the views are shown on (2 on a HiDPI desktop). */
    explicit ArtworkLoader (double scaleFactor = 1.0);
    ~ArtworkLoader();

    /** Asks for one image. `deliver` runs on the message thread, within this call when the image is decoded already
        and later otherwise, and again whenever the image is decoded anew at a larger size; never once the requester
        or this loader has gone. An image that cannot be decoded is delivered invalid. */
    void request (Source source, juce::Component& requester, Delivery deliver);

    /** The same for a view that may have no loader: without one the image is decoded and delivered at once. */
    static void request (ArtworkLoader* loader, Source source, juce::Component& requester, Delivery deliver);

    /** Says that a view shows the image in an area of this size (logical pixels), fitted as given. */
    void showIn (Source source, juce::Rectangle<int> area, Fit fit);

    /** The same for a view that may have no loader (then it does nothing). */
    static void showIn (ArtworkLoader* loader, Source source, juce::Rectangle<int> area, Fit fit);

    /** A delivery that keeps the picture in `slot` and repaints `view`; the slot must live as long as the view. */
    static Delivery keepIn (Artwork& slot, juce::Component& view);

    /** The product-family logo several views show. */
    static Source familyLogo();

    /** Decodes on the calling thread, through JUCE's image cache, at full size. */
    static juce::Image decodeNow (Source source);

    /** The scale factor of the desktop's displays (the largest, if they differ); 1 without a display. */
    static double desktopScaleFactor();

    /** The largest number of pixels `image` needs, as a fraction of its file's size (at most 1), to show it in every
        one of the areas at this scale factor; 1 when no area is known. Exposed for tests. */
    struct Placement
    {
        int width = 0, height = 0;
        Fit fit = Fit::within;
    };
    static double keptFraction (int fileWidth, int fileHeight, const std::vector<Placement>& placements,
                                double scaleFactor);

    /** The file's image reduced to a fraction of its size by area averaging (halvings, then one last step). */
    static juce::Image reduce (const juce::Image& full, double fraction);

    /** Moves what the view and its children still wait for to the front of the queue, so that a page that has just
        been shown gets its artwork before the hidden ones. */
    void decodeFirstFor (const juce::Component& view);

    /** Holds every decode back until resume(): a window that has not painted yet keeps its peak memory for that
        paint, and the images follow it. What is asked for meanwhile is queued in order. */
    void pause() noexcept { paused = true; }

    /** Lets the queued decodes start. */
    void resume();

    /** True when nothing asked for is still being decoded. */
    bool isIdle() const noexcept { return decoding.empty(); }

private:
    struct Subscriber
    {
        juce::Component::SafePointer<juce::Component> requester;
        Delivery deliver;
    };

    struct DecodeQueue;

    void startDecoding (Source source);
    void launchJob();
    void decoded (const void* data, const Artwork& artwork);

    double scale;
    bool paused = false;
    bool launchWaiting = false; // a job is wanted but held back by pause()
    std::map<const void*, Artwork> images;
    std::map<const void*, std::vector<Subscriber>> subscribers;
    std::map<const void*, Source> decoding; // asked for and not yet delivered (or being decoded again)
    std::shared_ptr<DecodeQueue> queue;
    OwnerScopedPoster poster; // last: pending deliveries are cancelled before anything else goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtworkLoader)
};

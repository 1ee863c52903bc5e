#pragma once

#include "platform/OwnerScopedPoster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** Decodes the hub's embedded artwork off the message thread.

    The artwork is a few dozen kilobytes of PNG each but megapixels large: decoding all of it takes about a third of a
    second, which must not stand between the start of the program and its first painted window. A view asks the
    loader for its images and paints its plain background until they arrive.

    One background job decodes at a time, in the order the images were first asked for, so the message thread keeps a
    core to itself on a small machine. Each image is decoded once however many views ask for it, and the loader keeps
    it for later requests. A view built without a loader (drawn on its own) decodes at once.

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

    using Delivery = std::function<void (const juce::Image&)>;

    ArtworkLoader();
    ~ArtworkLoader();

    /** Asks for one image. `deliver` runs on the message thread, within this call when the image is decoded already
        and later otherwise, but never once the requester or this loader has gone. An image that cannot be decoded is
        delivered invalid. */
    void request (Source source, juce::Component& requester, Delivery deliver);

    /** The same for a view that may have no loader: without one the image is decoded and delivered at once. */
    static void request (ArtworkLoader* loader, Source source, juce::Component& requester, Delivery deliver);

    /** A delivery that keeps the image in `slot` and repaints `view`; the slot must live as long as the view. */
    static Delivery keepIn (juce::Image& slot, juce::Component& view);

    /** The product-family logo several views show. */
    static Source familyLogo();

    /** Decodes on the calling thread, through JUCE's image cache. */
    static juce::Image decodeNow (Source source);

    /** Moves what the view and its children still wait for to the front of the queue, so that a page that has just
        been shown gets its artwork before the hidden ones. */
    void decodeFirstFor (const juce::Component& view);

    /** True when nothing asked for is still being decoded. */
    bool isIdle() const noexcept { return waiting.empty(); }

private:
    struct Waiter
    {
        juce::Component::SafePointer<juce::Component> requester;
        Delivery deliver;
    };

    struct DecodeQueue;

    void startDecoding (Source source);
    void decoded (const void* data, const juce::Image& image);

    std::map<const void*, juce::Image> images;
    std::map<const void*, std::vector<Waiter>> waiting;
    std::shared_ptr<DecodeQueue> queue;
    OwnerScopedPoster poster; // last: pending deliveries are cancelled before anything else goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtworkLoader)
};

#include "ui/ArtworkLoader.h"

#include "platform/BackgroundWork.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <utility>

/** What the message thread and the decoding job share: the images still to decode, in order, and where the views
    show each image. */
struct ArtworkLoader::DecodeQueue
{
    std::mutex lock;
    std::deque<Source> pending;
    std::map<const void*, std::vector<Placement>> placements;
    double scale = 1.0;
    bool jobRunning = false;
    bool cancelled = false;
};

namespace
{
/** The pixels a length needs, rounded up (but not for the last bits of a floating-point product). */
int pixelsFor (double length)
{
    return (int)std::ceil (length - 1.0e-6);
}

/** How much of the file's size one placement needs (before the display's scale factor). */
double fractionFor (int fileWidth, int fileHeight, const ArtworkLoader::Placement& placement)
{
    const auto across = (double)placement.width / fileWidth;
    const auto down = (double)placement.height / fileHeight;
    return placement.fit == ArtworkLoader::Fit::cover ? juce::jmax (across, down) : juce::jmin (across, down);
}

/** A placement that asks for no more than another of the same fit adds nothing. */
void addPlacement (std::vector<ArtworkLoader::Placement>& list, const ArtworkLoader::Placement& placement)
{
    const auto covers = [] (const ArtworkLoader::Placement& a, const ArtworkLoader::Placement& b)
    { return a.fit == b.fit && a.width >= b.width && a.height >= b.height; };

    if (std::any_of (list.begin(), list.end(), [&] (const auto& kept) { return covers (kept, placement); }))
        return;
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const auto& kept) { return covers (placement, kept); }),
                list.end());
    list.push_back (placement);
}

/** Decodes and reduces one image as the views need it now. */
Artwork decodeForViews (ArtworkLoader::Source source, const std::vector<ArtworkLoader::Placement>& placements,
                        double scale)
{
    auto full = juce::ImageFileFormat::loadFrom (source.data, (size_t)source.size);
    if (!full.isValid())
        return {};
    const auto fraction = ArtworkLoader::keptFraction (full.getWidth(), full.getHeight(), placements, scale);
    return Artwork (ArtworkLoader::reduce (full, fraction), full.getWidth(), full.getHeight());
}

/** Image::rescaled, drawn onto a cleared image. JUCE clears the new image only when it has an alpha channel, and the
    transformed draw does not quite cover its edge pixels, so an opaque image's edges came out blended with whatever
    the memory held before: a little different at every decode. */
juce::Image rescaledOntoClearedImage (const juce::Image& source, int width, int height,
                                      juce::Graphics::ResamplingQuality quality)
{
    juce::Image result (source.getFormat(), width, height, true);
    juce::Graphics g (result);
    g.setImageResamplingQuality (quality);
    g.drawImageTransformed (source,
                            juce::AffineTransform::scale ((float)width / (float)source.getWidth(),
                                                          (float)height / (float)source.getHeight()),
                            false);
    return result;
}
} // namespace

ArtworkLoader::ArtworkLoader (double scaleFactor)
    : scale (juce::jmax (1.0, scaleFactor))
    , queue (std::make_shared<DecodeQueue>())
{
    queue->scale = scale;
}

ArtworkLoader::~ArtworkLoader()
{
    // A job still decoding stops after its current image; what it posts is dropped with the poster.
    const std::lock_guard<std::mutex> guard (queue->lock);
    queue->cancelled = true;
    queue->pending.clear();
}

ArtworkLoader::Delivery ArtworkLoader::keepIn (Artwork& slot, juce::Component& view)
{
    return [&slot, &view] (const Artwork& artwork)
    {
        slot = artwork;
        view.repaint();
    };
}

ArtworkLoader::Source ArtworkLoader::familyLogo()
{
    return {BinaryData::OrvenSplashLogo_png, BinaryData::OrvenSplashLogo_pngSize};
}

juce::Image ArtworkLoader::decodeNow (Source source)
{
    return juce::ImageCache::getFromMemory (source.data, source.size);
}

double ArtworkLoader::desktopScaleFactor()
{
    double largest = 1.0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        largest = juce::jmax (largest, display.scale);
    return largest;
}

double ArtworkLoader::keptFraction (int fileWidth, int fileHeight, const std::vector<Placement>& placements,
                                    double scaleFactor)
{
    if (placements.empty() || fileWidth <= 0 || fileHeight <= 0)
        return 1.0;

    double needed = 0.0;
    for (const auto& placement : placements)
        needed = juce::jmax (needed, fractionFor (fileWidth, fileHeight, placement));
    return juce::jlimit (0.0, 1.0, needed * scaleFactor);
}

juce::Image ArtworkLoader::reduce (const juce::Image& full, double fraction)
{
    if (!full.isValid() || fraction >= 1.0)
        return full;

    // Rounded up, so that the pixels kept are never fewer than the views draw.
    const auto targetWidth = juce::jlimit (1, full.getWidth(), pixelsFor (full.getWidth() * fraction));
    const auto targetHeight = juce::jlimit (1, full.getHeight(), pixelsFor (full.getHeight() * fraction));

    // JUCE's software renderer samples four neighbours whatever the scale, which aliases a large reduction; halving
    // averages each 2 x 2 block, so halvings first and one short last step average every pixel of the file.
    auto image = full;
    while (image.getWidth() / 2 >= targetWidth && image.getHeight() / 2 >= targetHeight)
        image = rescaledOntoClearedImage (image, image.getWidth() / 2, image.getHeight() / 2,
                                          juce::Graphics::mediumResamplingQuality);
    return rescaledOntoClearedImage (image, targetWidth, targetHeight, juce::Graphics::highResamplingQuality);
}

void ArtworkLoader::request (ArtworkLoader* loader, Source source, juce::Component& requester, Delivery deliver)
{
    if (loader != nullptr)
        loader->request (source, requester, std::move (deliver));
    else if (deliver != nullptr)
        deliver (Artwork (decodeNow (source)));
}

void ArtworkLoader::request (Source source, juce::Component& requester, Delivery deliver)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (deliver == nullptr)
        return;

    auto& list = subscribers[source.data];
    list.push_back ({&requester, deliver});

    if (const auto known = images.find (source.data); known != images.end())
    {
        deliver (known->second);
        return;
    }

    if (decoding.emplace (source.data, source).second)
        startDecoding (source);
}

void ArtworkLoader::showIn (ArtworkLoader* loader, Source source, juce::Rectangle<int> area, Fit fit)
{
    if (loader != nullptr)
        loader->showIn (source, area, fit);
}

void ArtworkLoader::showIn (Source source, juce::Rectangle<int> area, Fit fit)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (area.isEmpty())
        return;

    std::vector<Placement> placements;
    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        auto& list = queue->placements[source.data];
        addPlacement (list, {area.getWidth(), area.getHeight(), fit});
        placements = list;
    }

    // Already kept, but smaller than this view now needs (the window grew): decoded again at the new size.
    const auto kept = images.find (source.data);
    if (kept == images.end() || !kept->second.isValid() || decoding.count (source.data) > 0)
        return;

    const auto& artwork = kept->second;
    const auto wanted = keptFraction (artwork.getWidth(), artwork.getHeight(), placements, scale);
    if (pixelsFor (artwork.getWidth() * wanted) > artwork.getPixels().getWidth())
    {
        decoding.emplace (source.data, source);
        startDecoding (source);
    }
}

void ArtworkLoader::startDecoding (Source source)
{
    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        queue->pending.push_back (source);
        if (queue->jobRunning)
            return;
        queue->jobRunning = true;
    }

    if (paused)
    {
        launchWaiting = true;
        return;
    }

    // Started on the next turn of the message loop: the views built and laid out in this one have said by then
    // where they show their images, so that each is decoded once, at the size they need.
    if (!poster.post ([this] { launchJob(); }))
        launchJob();
}

void ArtworkLoader::resume()
{
    JUCE_ASSERT_MESSAGE_THREAD

    paused = false;
    if (std::exchange (launchWaiting, false) && !poster.post ([this] { launchJob(); }))
        launchJob();
}

void ArtworkLoader::launchJob()
{
    const bool launched =
        backgroundWork::launch ("Artwork decode",
                                [shared = queue, handle = poster.handle(), loader = this]
                                {
                                    for (;;)
                                    {
                                        Source next;
                                        std::vector<Placement> placements;
                                        double scaleFactor = 1.0;
                                        {
                                            const std::lock_guard<std::mutex> guard (shared->lock);
                                            if (shared->cancelled || shared->pending.empty())
                                            {
                                                shared->jobRunning = false;
                                                return;
                                            }
                                            next = shared->pending.front();
                                            shared->pending.pop_front();
                                            placements = shared->placements[next.data];
                                            scaleFactor = shared->scale;
                                        }

                                        auto artwork = decodeForViews (next, placements, scaleFactor);
                                        // The loader is touched only on the message thread, and only while its poster
                                        // exists.
                                        handle.post ([loader, data = next.data, artwork = std::move (artwork)]
                                                     { loader->decoded (data, artwork); });
                                    }
                                });

    if (launched)
        return;

    // No thread to be had: decode what is queued here rather than leave the views without their artwork.
    std::deque<Source> now;
    std::map<const void*, std::vector<Placement>> placements;
    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        now.swap (queue->pending);
        placements = queue->placements;
        queue->jobRunning = false;
    }
    for (const auto& each : now)
        decoded (each.data, decodeForViews (each, placements[each.data], scale));
}

void ArtworkLoader::decodeFirstFor (const juce::Component& view)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto wanted = [this, &view] (const Source& source)
    {
        const auto found = subscribers.find (source.data);
        if (found == subscribers.end())
            return false;
        for (const auto& subscriber : found->second)
            if (auto* requester = subscriber.requester.getComponent();
                requester != nullptr && (requester == &view || view.isParentOf (requester)))
                return true;
        return false;
    };

    const std::lock_guard<std::mutex> guard (queue->lock);
    std::stable_partition (queue->pending.begin(), queue->pending.end(), wanted);
}

void ArtworkLoader::decoded (const void* data, const Artwork& artwork)
{
    images[data] = artwork;
    const auto source = decoding.find (data);
    const auto sourceToDecode = source != decoding.end() ? source->second : Source{data, 0};
    if (source != decoding.end())
        decoding.erase (source);

    auto found = subscribers.find (data);
    if (found != subscribers.end())
    {
        // Requesters that have gone are forgotten; the others get the pixels (again, after a larger decode).
        auto& list = found->second;
        list.erase (
            std::remove_if (list.begin(), list.end(), [] (const Subscriber& s) { return s.requester == nullptr; }),
            list.end());
        const auto current = list; // a delivery may ask for more
        for (const auto& subscriber : current)
            if (subscriber.requester != nullptr)
                subscriber.deliver (artwork);
    }

    // A view that placed the image larger while it was being decoded gets it at that size.
    if (artwork.isValid() && sourceToDecode.size > 0)
    {
        std::vector<Placement> placements;
        {
            const std::lock_guard<std::mutex> guard (queue->lock);
            placements = queue->placements[data];
        }
        const auto wanted = keptFraction (artwork.getWidth(), artwork.getHeight(), placements, scale);
        if (pixelsFor (artwork.getWidth() * wanted) > artwork.getPixels().getWidth())
        {
            decoding.emplace (data, sourceToDecode);
            startDecoding (sourceToDecode);
        }
    }
}

#include "ui/ArtworkLoader.h"

#include "platform/BackgroundWork.h"

#include <BinaryData.h>

#include <algorithm>
#include <deque>
#include <mutex>

/** What the message thread and the decoding job share: the images still to decode, in order. */
struct ArtworkLoader::DecodeQueue
{
    std::mutex lock;
    std::deque<Source> pending;
    bool jobRunning = false;
    bool cancelled = false;
};

ArtworkLoader::ArtworkLoader()
    : queue (std::make_shared<DecodeQueue>())
{
}

ArtworkLoader::~ArtworkLoader()
{
    // A job still decoding stops after its current image; what it posts is dropped with the poster.
    const std::lock_guard<std::mutex> guard (queue->lock);
    queue->cancelled = true;
    queue->pending.clear();
}

ArtworkLoader::Delivery ArtworkLoader::keepIn (juce::Image& slot, juce::Component& view)
{
    return [&slot, &view] (const juce::Image& image)
    {
        slot = image;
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

void ArtworkLoader::request (ArtworkLoader* loader, Source source, juce::Component& requester, Delivery deliver)
{
    if (loader != nullptr)
        loader->request (source, requester, std::move (deliver));
    else if (deliver != nullptr)
        deliver (decodeNow (source));
}

void ArtworkLoader::request (Source source, juce::Component& requester, Delivery deliver)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (deliver == nullptr)
        return;

    if (const auto known = images.find (source.data); known != images.end())
    {
        deliver (known->second);
        return;
    }

    auto& waiters = waiting[source.data];
    waiters.push_back ({&requester, std::move (deliver)});
    if (waiters.size() == 1)
        startDecoding (source);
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

    const bool launched = backgroundWork::launch (
        "Artwork decode",
        [shared = queue, handle = poster.handle(), loader = this]
        {
            for (;;)
            {
                Source next;
                {
                    const std::lock_guard<std::mutex> guard (shared->lock);
                    if (shared->cancelled || shared->pending.empty())
                    {
                        shared->jobRunning = false;
                        return;
                    }
                    next = shared->pending.front();
                    shared->pending.pop_front();
                }

                auto image = juce::ImageFileFormat::loadFrom (next.data, (size_t)next.size);
                // The loader is touched only on the message thread, and only while its poster exists.
                handle.post ([loader, data = next.data, image = std::move (image)] { loader->decoded (data, image); });
            }
        });

    if (launched)
        return;

    // No thread to be had: decode what is queued here rather than leave the views without their artwork.
    std::deque<Source> now;
    {
        const std::lock_guard<std::mutex> guard (queue->lock);
        now.swap (queue->pending);
        queue->jobRunning = false;
    }
    for (const auto& each : now)
        decoded (each.data, juce::ImageFileFormat::loadFrom (each.data, (size_t)each.size));
}

void ArtworkLoader::decodeFirstFor (const juce::Component& view)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto wanted = [this, &view] (const Source& source)
    {
        const auto found = waiting.find (source.data);
        if (found == waiting.end())
            return false;
        for (const auto& waiter : found->second)
            if (auto* requester = waiter.requester.getComponent();
                requester != nullptr && (requester == &view || view.isParentOf (requester)))
                return true;
        return false;
    };

    const std::lock_guard<std::mutex> guard (queue->lock);
    std::stable_partition (queue->pending.begin(), queue->pending.end(), wanted);
}

void ArtworkLoader::decoded (const void* data, const juce::Image& image)
{
    images[data] = image;

    const auto found = waiting.find (data);
    if (found == waiting.end())
        return;

    auto waiters = std::move (found->second);
    waiting.erase (found);
    for (auto& waiter : waiters)
        if (waiter.requester != nullptr)
            waiter.deliver (image);
}

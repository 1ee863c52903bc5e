#pragma once

#include <juce_core/juce_core.h>

/** Byte counts as people read them in a sentence or beside a progress bar: units of 1024 named B, KB, MB and GB, with
    one decimal from KB on ("512 B", "1.5 KB", "52.3 MB", "5.0 GB"), so that a changing count keeps its width. */
namespace byteSizeText
{
juce::String format (juce::int64 bytes);
} // namespace byteSizeText

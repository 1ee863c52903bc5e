#pragma once

#include <juce_graphics/juce_graphics.h>

#include <limits>

/** Stacks rows down an area, the views' one way of placing things one under another: each row gets its height (or
    what is left of the area) and leaves a gap under it. Within a row, Rectangle::removeFrom… does the rest. */
class RowCursor
{
public:
    explicit RowCursor (juce::Rectangle<int> areaToFill)
        : area (areaToFill)
    {
    }

    /** A cursor for a column that ends nowhere: rows of `width` from (x, y) down, for content that scrolls or is
        clipped by its owner. */
    static RowCursor downFrom (int x, int y, int width)
    {
        return RowCursor ({x, y, width, std::numeric_limits<int>::max() / 2});
    }

    /** The next row: `height` pixels (or what is left) from the top, then `gapAfter` pixels skipped. */
    juce::Rectangle<int> take (int height, int gapAfter = 0)
    {
        const auto row = area.removeFromTop (height);
        area.removeFromTop (gapAfter);
        return row;
    }

    /** Skips `gap` pixels. */
    void skip (int gap) { area.removeFromTop (gap); }

    /** Where the next row starts. */
    int getY() const noexcept { return area.getY(); }

    /** What is left of the area. */
    juce::Rectangle<int> remaining() const noexcept { return area; }

private:
    juce::Rectangle<int> area;
};

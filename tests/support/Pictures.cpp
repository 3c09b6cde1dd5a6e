/*
 * Compares rendered pixels with expected colours, singly or counted over an area, and writes
 * images as PNG files when asked to.
 */
#include "Pictures.h"

#include <gtest/gtest.h>

namespace pictureTest
{
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // The limit is inclusive: with tolerance 6, red 100 matches 106 but not 107.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return count;
}

void save (const juce::Image& image, const char* name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("COPPER_LANTERN_PICTURES", {});
    if (folder.isEmpty())
        return;

    const auto file = juce::File (folder).getChildFile (name);
    // FileOutputStream appends to an existing file, so a picture from an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace pictureTest

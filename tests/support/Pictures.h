#pragma once

#include <juce_graphics/juce_graphics.h>

/** Pixel checks and PNG output for the rendered-window tests. */
namespace pictureTest
{
/** Every channel within tolerance; alpha is not compared. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 6);

/** Pixels of the area within tolerance of the colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6);

/** With COPPER_LANTERN_PICTURES set to a folder, writes the image there as PNG (the README shows docs/). */
void save (const juce::Image& image, const char* name);
} // namespace pictureTest

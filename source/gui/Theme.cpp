/*
 * Both faces rest on function-local statics set up at the first call, so later calls only build a
 * font of the requested height.
 */
#include "gui/Theme.h"

#include <BinaryData.h>

namespace gui::ksw
{
juce::Font anton (float height)
{
    static const juce::Typeface::Ptr tf = juce::Typeface::createSystemTypefaceFor (BinaryData::AntonRegular_ttf,
                                                                                   (size_t) BinaryData::AntonRegular_ttfSize);
    // Unusable font data falls back to the framework's default face.
    if (tf == nullptr)
        return juce::Font (height);

    return juce::Font (tf).withHeight (height);
}

juce::Font mono (float height, bool bold)
{
    static const juce::String face = juce::Font::getDefaultMonospacedFontName();
    return juce::Font (face, bold ? "Bold" : "Regular", height);
}
} // namespace gui::ksw

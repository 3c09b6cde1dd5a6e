#pragma once

#include <juce_graphics/juce_graphics.h>

/** The window's palette and faces: every drawing takes its colours and fonts from here. */
namespace gui::ksw
{
inline const juce::Colour ink { 0xFF0B0B0C };
inline const juce::Colour ink2 { 0xFF16171A };
inline const juce::Colour ink3 { 0xFF1F2126 };
inline const juce::Colour bone { 0xFFEDE7DA };
inline const juce::Colour mute { 0xFF6E6E73 };
inline const juce::Colour mute2 { 0xFF9B958A };
inline const juce::Colour rule { 0xFF2A2C30 };
inline const juce::Colour accent { 0xFF69AFBF };
inline const juce::Colour amber { 0xFFF2A20C };

/** The display face (embedded Anton) at the given pixel height; the typeface is parsed once per process. */
juce::Font anton (float height);

/** The face of all other text: the platform's monospaced family. */
juce::Font mono (float height, bool bold);
} // namespace gui::ksw

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The window's drawn artwork, apart from the controls: the background pattern and the masthead. */
namespace gui
{
/** Dotted hands on the fingers (left) half of the window, plectrums on the pick (right) half. */
class BackgroundPattern
{
public:
    BackgroundPattern();

    void paint (juce::Graphics&, float width, float height) const;

private:
    juce::Path fingersTile;
    juce::Path pickTile;
};

/** The header's left side: the maker's logo, a slanted "presents" and the title. */
class Masthead
{
public:
    Masthead();

    void paint (juce::Graphics&) const;

private:
    std::unique_ptr<juce::Drawable> logo; // null when the embedded logo cannot be read
};
} // namespace gui

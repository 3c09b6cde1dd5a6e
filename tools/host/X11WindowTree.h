#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the X server shows inside a host window: the sizes of the windows the
    plug-in embedded there, read over a connection of its own. */
class X11WindowTree
{
public:
    /** "WxH" of every descendant of the component's native window, outermost first. */
    static juce::StringArray descendantSizes (juce::Component& onDesktop);
};

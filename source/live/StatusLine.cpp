/*
 * Keeps one status line current on stdout by clearing and rewriting it, while a flag records
 * whether it is on screen, so that messages can wipe it and the end can close it.
 */
#include "live/StatusLine.h"

#include <iostream>
#include <unistd.h>

namespace
{
const char* const CLEAR_LINE = "\r\033[K";
}

// A pipe or file as stdout disables the line, since the escape sequence would end up in the data.
StatusLine::StatusLine (bool wanted) : enabled (wanted && isatty (STDOUT_FILENO) != 0) {}

void StatusLine::show (double rate, int block, float dspLoad, int xruns)
{
    write (juce::String (juce::roundToInt (rate)) + " Hz, " + juce::String (block) + " samples, DSP " + juce::String (dspLoad, 1) + " %, "
           + juce::String (xruns) + (xruns == 1 ? " xrun" : " xruns"));
}

void StatusLine::showWaiting() { write ("waiting for the JACK server"); }

void StatusLine::write (const juce::String& text)
{
    if (! enabled)
        return;
    std::cout << CLEAR_LINE << "copper-lantern live: " << text << std::flush;
    shown = true;
}

void StatusLine::message (const juce::String& text)
{
    if (shown)
        std::cout << CLEAR_LINE << std::flush;
    // Cleared so that finish() adds no newline unless a status was drawn again.
    shown = false;
    std::cerr << "copper-lantern: " << text << std::endl;
}

void StatusLine::finish()
{
    if (shown)
        std::cout << std::endl;
    shown = false;
}

#pragma once

#include <juce_core/juce_core.h>

/** The one line of status on a terminal, written over in place: the server's rate and block, its
    DSP load and the xruns so far. Off when stdout is no terminal, or with --quiet. Messages go to
    stderr on a line of their own. */
class StatusLine
{
public:
    explicit StatusLine (bool wanted);

    void show (double rate, int block, float dspLoad, int xruns);
    void showWaiting();

    /** A line of its own on stderr, under the status line. */
    void message (const juce::String&);

    /** Leaves the status line as it is, for the shell prompt to follow. */
    void finish();

private:
    void write (const juce::String&);

    const bool enabled;
    bool shown = false;
};

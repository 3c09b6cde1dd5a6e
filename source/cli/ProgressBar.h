#pragma once

#include <juce_core/juce_core.h>

/** A one-line progress bar on stderr: file, percent and speed as a multiple of
    real time. It appears only when stderr is a terminal and the work has run
    for about a second, so short jobs, pipes and log files stay clean. */
class ProgressBar
{
public:
    /** Silent when disabled (--quiet) or when stderr is not a terminal. */
    explicit ProgressBar (bool enabled);

    void startFile (const juce::String& name, double fileSeconds);

    /** Cheap enough for every block: redraws at most a few times a second. */
    void update (double doneSeconds);

    /** Ends the line if one was drawn. */
    void endFile();

private:
    void draw (double doneSeconds, double now);

    const bool active;
    const double batchStartMs;
    juce::String name;
    double fileSeconds = 0.0, fileStartMs = 0.0, lastDrawMs = 0.0;
    bool drawn = false;
};

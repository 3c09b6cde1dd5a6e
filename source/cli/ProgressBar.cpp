/*
 * Draws and redraws one terminal line per file, limited by two clocks: the time since the batch
 * began and the time since the last drawing. Each file is bracketed by a start and an end call,
 * with updates between them.
 */
#include "cli/ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr double showAfterMs = 1000.0;
constexpr double redrawEveryMs = 100.0;
constexpr int barWidth = 30;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

ProgressBar::ProgressBar (bool enabled) : active (enabled && isatty (STDERR_FILENO) != 0), batchStartMs (nowMs()) {}

void ProgressBar::startFile (const juce::String& fileName, double seconds)
{
    name = fileName;
    fileSeconds = seconds;
    fileStartMs = nowMs();
    // Zero lets a new file draw on its first update, once the batch has passed its first second.
    lastDrawMs = 0.0;
    drawn = false;
}

void ProgressBar::update (double doneSeconds)
{
    if (! active)
        return;

    const auto now = nowMs();
    if (now - batchStartMs < showAfterMs || now - lastDrawMs < redrawEveryMs)
        return;

    draw (doneSeconds, now);
}

void ProgressBar::draw (double doneSeconds, double now)
{
    // At 3 of 10 seconds the fraction is 0.3, which gives 9 marks, 21 dashes and 30 %. A file of
    // no length counts as complete, which avoids dividing by zero.
    const auto fraction = fileSeconds > 0.0 ? juce::jlimit (0.0, 1.0, doneSeconds / fileSeconds) : 1.0;
    const auto filled = juce::roundToInt (fraction * barWidth);
    const auto elapsedSeconds = (now - fileStartMs) * 0.001;
    const auto speed = elapsedSeconds > 0.0 ? doneSeconds / elapsedSeconds : 0.0;

    const auto line = name + "  [" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled)
                      + "] " + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + " %  "
                      + juce::String (juce::roundToInt (speed)) + "x real time";

    // Carriage return and clear-to-end redraw the same line.
    std::fprintf (stderr, "\r%s\033[K", line.toRawUTF8());
    std::fflush (stderr);
    lastDrawMs = now;
    drawn = true;
}

void ProgressBar::endFile()
{
    // Nothing was drawn, so there is no line to end; this also covers an inactive bar.
    if (! drawn)
        return;

    draw (fileSeconds, nowMs());
    std::fputc ('\n', stderr);
    drawn = false;
}

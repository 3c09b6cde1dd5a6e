#pragma once

#include <juce_core/juce_core.h>

class CopperLanternAudioProcessor;

/** The figures the system panel shows, formatted from the processor's engine statistics. */
namespace gui
{
/** Name of the framework's plug-in wrapper type by its value; empty outside 0..8. */
juce::String wrapperTypeName (int wrapperType);

/** The shown CPU figure: jumps up to a higher load at once, otherwise decays by 0.85 per tick.
    The load is clamped to 0..1 first. */
float smoothCpu (float smoothed, double load);

/** The ten "LABEL|value" rows of the system panel. */
juce::StringArray systemRows (const CopperLanternAudioProcessor& processor, float cpuSmoothed);
} // namespace gui

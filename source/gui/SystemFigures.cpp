/*
 * Turns processor state into the text the system panel shows. systemRows reads the figures and
 * joins each to its label with a bar, using the helpers here for the format name and the sample
 * rate. smoothCpu keeps no state, so the last smoothed value has to be passed back in with each
 * new load. systemRows takes that value as a fraction of one: 0.25 reads "25.0 %".
 */
#include "gui/SystemFigures.h"

#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"

#include <cmath>

namespace gui
{
namespace
{
// Indexed by the wrapper type's value, so the order must match the framework's enum.
const char* const WRAPPER_NAMES[] = { "Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2" };

/** The nearest whole number of hertz. The framework's String (double, 0) keeps six
    significant digits instead ("48000.7", "1e+06"); a rate that is not a number shows 0. */
juce::String wholeHertz (double rate)
{
    constexpr double largestShown = 1.0e15;
    if (! std::isfinite (rate))
        return "0";
    // The limits keep the rate within what llround can return; 48000.7 becomes 48001.
    return juce::String (static_cast<juce::int64> (std::llround (juce::jlimit (-largestShown, largestShown, rate))));
}
} // namespace

juce::String wrapperTypeName (int wrapperType)
{
    if (wrapperType < 0 || wrapperType >= (int) std::size (WRAPPER_NAMES))
        return {};

    return WRAPPER_NAMES[wrapperType];
}

float smoothCpu (float smoothed, double load)
{
    const auto clamped = (float) juce::jlimit (0.0, 1.0, load);

    if (clamped > smoothed)
        return clamped;

    // From 0.8, a load of 0.2 gives 0.03 + 0.68 = 0.71.
    return 0.15f * clamped + 0.85f * smoothed;
}

juce::StringArray systemRows (const CopperLanternAudioProcessor& processor, float cpuSmoothed)
{
    juce::StringArray rows;
    rows.add (juce::String ("VERSION|") + product::version);
    rows.add ("FORMAT|" + wrapperTypeName ((int) processor.wrapperType));
    rows.add ("HOST|" + juce::String (juce::PluginHostType().getHostDescription()));
    rows.add ("OS|Linux");
    rows.add (juce::String ("OUTPUT|") + (processor.getTotalNumOutputChannels() <= 1 ? "MONO" : "STEREO (dual mono)"));
    rows.add ("SAMPLE RATE|" + wholeHertz (processor.getSampleRate()) + " Hz");
    rows.add ("BLOCK|" + juce::String (processor.hostBlockSize.load()) + " smp (host)");
    rows.add ("LATENCY|0 smp (zero-lookahead FIRs)");
    rows.add ("CPU|" + juce::String (100.0 * (double) cpuSmoothed, 1) + " % of one core");
    rows.add ("XRUNS|" + juce::String (processor.xrunCount.load()) + " (callbacks over budget)");
    return rows;
}
} // namespace gui

/*
 * Runs the plug-in's processor on the caller's buffers and splits each cycle at its MIDI events.
 * prepare() and process() meet at the gate: while it is shut, a cycle gives silence instead of
 * touching a processor that is being set up. prepare() must have run once before the first cycle
 * that is to sound.
 */
#include "live/LiveProcessor.h"

#include <cstring>

// The controls keep pointers to the processor's parameters, so the processor must stay declared
// before them in the class.
LiveProcessor::LiveProcessor (const juce::MemoryBlock& state, const RenderSettings& settings, const ControlMap& map, int midiChannel)
    : controls (map, processor, midiChannel)
{
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (stereo);

    if (! state.isEmpty())
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    settings.applyTo (processor);
}

void LiveProcessor::prepare (double sampleRate, int maxBlock)
{
    // The same values again change nothing, so a repeated callback neither mutes a cycle nor
    // clears the processor's state.
    if (sampleRate == preparedRate && maxBlock == preparedBlock)
        return;

    gate.shut();
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);
    // What the engines hold from before is of another rate or period: start clean, as a fresh instance.
    processor.reset();
    controls.setRate (sampleRate);
    preparedRate = sampleRate;
    preparedBlock = maxBlock;
    gate.open();
}

void LiveProcessor::process (const std::array<const float*, 2>& in, const std::array<float*, 2>& out, int n, const MidiEvent* events,
                             int eventCount, std::uint32_t startFrame) noexcept
{
    const auto bytes = sizeof (float) * static_cast<std::size_t> (n);
    // A refused cycle returns without leave(), which belongs only to a successful enter(). Its
    // MIDI events are dropped too.
    if (! gate.enter())
    {
        for (auto* channel : out)
            std::memset (channel, 0, bytes);
        return;
    }

    // processBlock works in place, so the input is first copied to the output buffers.
    for (std::size_t channel = 0; channel < out.size(); ++channel)
        std::memcpy (out[channel], in[channel], bytes);

    // Each event takes effect at its own sample: the audio before it runs with the values before it.
    int done = 0;
    // With n = 256 and events at 64, 64 and 200, the runs are 0 to 64, an empty one, 64 to 200,
    // and the rest to 256 after the loop. Offsets must not decrease.
    for (int i = 0; i < eventCount; ++i)
    {
        const int at = std::min (static_cast<int> (events[i].offset), n);
        run (out, done, at);
        done = at;
        controls.handle (events[i].bytes, events[i].size, startFrame + events[i].offset);
    }
    run (out, done, n);
    gate.leave();
}

void LiveProcessor::run (const std::array<float*, 2>& out, int from, int to) noexcept
{
    if (to <= from)
        return;
    // The block refers to the caller's channels from this sample on and copies no audio.
    juce::AudioBuffer<float> block (out.data(), static_cast<int> (out.size()), from, to - from);
    processor.processBlock (block, noMidi);
}

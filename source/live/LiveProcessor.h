#pragma once

#include "cli/RenderSettings.h"
#include "live/AudioThreadGate.h"
#include "live/MidiControls.h"

#include <array>

/** The plug-in's processor run live: two channels in and out, the settings of the command line,
    and MIDI control changes applied at their sample within the cycle. process() runs on the
    audio thread and neither allocates, locks nor calls the system (the processor's clock read
    aside); prepare() runs on any other thread. */
class LiveProcessor
{
public:
    struct MidiEvent
    {
        std::uint32_t offset; ///< within the cycle
        std::size_t size;
        const std::uint8_t* bytes;
    };

    /** The saved state (may be empty) first, then the settings over it. */
    LiveProcessor (const juce::MemoryBlock& state, const RenderSettings&, const ControlMap&, int midiChannel);

    /** Takes a new sample rate or largest block; the audio thread is kept out meanwhile. */
    void prepare (double sampleRate, int maxBlock);

    /** Processes one cycle: inputs into outputs, MIDI events in order of their offsets.
        startFrame is the cycle's first frame on the server's sample counter. */
    void process (const std::array<const float*, 2>& in, const std::array<float*, 2>& out, int n, const MidiEvent* events,
                  int eventCount, std::uint32_t startFrame) noexcept;

private:
    void run (const std::array<float*, 2>& out, int from, int to) noexcept;

    CopperLanternAudioProcessor processor;
    MidiControls controls;
    AudioThreadGate gate;
    juce::MidiBuffer noMidi; // the processor takes its MIDI from the controls, not from here
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

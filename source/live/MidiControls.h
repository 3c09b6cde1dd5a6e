#pragma once

#include "live/ControlMap.h"
#include "live/Footswitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Moves a processor's parameters from MIDI control changes, on the audio thread: a switch or a
    choice (bypass, voice) steps on each footswitch press, any other control follows the value
    over its range. It only stores the parameters' values (atomics): no allocation, no lock, and
    no listener is called. */
class MidiControls
{
public:
    static constexpr int allChannels = 0;

    /** Resolves the map against the processor's parameters; channel 1 to 16, or allChannels. */
    MidiControls (const ControlMap&, juce::AudioProcessor&, int channel);

    /** The sample rate the footswitches' hold time counts in. Not on the audio thread. */
    void setRate (double sampleRate) noexcept;

    /** One raw MIDI message, at a frame of the wrapping sample counter. */
    void handle (const std::uint8_t* bytes, std::size_t size, std::uint32_t frame) noexcept;

private:
    struct Target
    {
        juce::RangedAudioParameter* parameter = nullptr;
        bool stepped = false;
        Footswitch footswitch;
    };

    std::array<Target, ControlMap::highestNumber + 1> targets;
    int channel;
};

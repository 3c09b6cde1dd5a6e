#pragma once

#include "cli/RenderSettings.h"
#include "live/ControlMap.h"
#include "live/MidiControls.h"

/** What copper-lantern live was asked for, checked before anything starts. The ports named by
    --in, --out and --midi-in are checked later, against the JACK server, still before anything registers. */
struct LiveCommandLine
{
    static constexpr int mostPortsPerSide = 2;
    static constexpr int highestChannel = 16;

    juce::String clientName { "copper-lantern" };
    juce::MemoryBlock state; ///< empty without --state
    RenderSettings settings;
    juce::StringArray inputs, outputs; ///< --in, --out
    juce::StringArray midiSources; ///< --midi-in
    bool connect = true, wait = false, quiet = false;
    ControlMap controls;
    int midiChannel = MidiControls::allChannels;

    /** Reads the arguments after "live"; false with a one-line message. */
    bool parse (const juce::StringArray& arguments, juce::String& error);
};

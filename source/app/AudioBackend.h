#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Which audio system the desktop app opens at launch: JACK while a server runs, ALSA otherwise. */
namespace audioBackend
{
inline const char* const jack = "JACK";
inline const char* const alsa = "ALSA";

/** True when a JACK server answers now; asks without starting one. */
bool jackServerRuns();

/** The saved audio setup to open at launch. A setup saved for the wanted system is kept as the
    user left it; one saved for the other system gives way to the wanted system, with no device
    named yet. */
std::unique_ptr<juce::XmlElement> setupForLaunch (const juce::XmlElement* saved, const juce::String& wantedType);

/** Opens the current system's default input and output devices; the error, if any. */
juce::String openDefaultDevices (juce::AudioDeviceManager&);
} // namespace audioBackend

// The saved state: a fixed 29-byte little-endian record behind a format version.
//   0 int32 version (1) | 4 float in_level | 8 int32 voice index | 12 float bite
//  16 float attack | 20 float tone | 24 float level | 28 uint8 bypass
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <initializer_list>

namespace
{
constexpr int stateVersion = 1;
constexpr int stateBytes = 29;

/** A corrupt field holding NaN or infinity would pass straight through the
    parameter's clamp into the audio path, so such a field keeps the current value. */
void assignFinite (juce::AudioParameterFloat& param, float value)
{
    if (std::isfinite (value))
        param = value;
}
} // namespace

void CopperLanternAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, false);
    out.writeInt (stateVersion);
    out.writeFloat (inLevelParam->get());
    out.writeInt (voiceParam->getIndex());
    out.writeFloat (biteParam->get());
    out.writeFloat (attackParam->get());
    out.writeFloat (toneParam->get());
    out.writeFloat (levelParam->get());
    out.writeByte (bypassParam->get() ? 1 : 0);
}

bool CopperLanternAudioProcessor::isCompleteState (const void* data, int sizeInBytes) const
{
    if (data == nullptr || sizeInBytes != stateBytes)
        return false;

    juce::MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);
    const auto takes = [] (const juce::AudioParameterFloat& param, float value) {
        return std::isfinite (value) && value >= param.range.start && value <= param.range.end;
    };

    bool complete = in.readInt() == stateVersion;
    complete = takes (*inLevelParam, in.readFloat()) && complete;
    const int voice = in.readInt();
    complete = voice >= 0 && voice < voiceParam->choices.size() && complete;
    for (const auto* param : { biteParam, attackParam, toneParam, levelParam })
        complete = takes (*param, in.readFloat()) && complete;
    const auto bypass = in.readByte();
    return (bypass == 0 || bypass == 1) && complete;
}

void CopperLanternAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    juce::MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);

    if (sizeInBytes < 4 || in.readInt() != stateVersion)
        return;

    // Each field is applied as soon as it is read; a field cut short reads as zero
    // and the parameter's own assignment clamps it and notifies only on change.
    assignFinite (*inLevelParam, in.readFloat());
    *voiceParam = in.readInt();
    assignFinite (*biteParam, in.readFloat());
    assignFinite (*attackParam, in.readFloat());
    assignFinite (*toneParam, in.readFloat());
    assignFinite (*levelParam, in.readFloat());
    *bypassParam = in.readByte() != 0;

    // Values equal to the current ones sent no notice above, yet the host may hold others.
    publishParametersToLv2Host();
}

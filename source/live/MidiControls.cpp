/*
 * Resolves each control change number to a parameter once, at construction, so that a message on
 * the audio thread costs only an array lookup. handle() discards what is not a three-byte control
 * change on the followed channel, then either sets the value or lets the number's own footswitch
 * decide whether to step.
 */
#include "live/MidiControls.h"

#include "cli/RenderSettings.h"

namespace
{
constexpr std::uint8_t controlChange = 0xB0;
constexpr float highestValue = 127.0f;

/** The next of a switch's or a choice's values, after the last one the first. */
void step (juce::RangedAudioParameter& parameter) noexcept
{
    const int count = parameter.getNumSteps();
    // The 0 to 1 value is turned into an index and back: with three steps, 0.5 is index 1 and
    // moves to 1.0, and from there index 3 % 3 wraps to 0.
    const int index = juce::roundToInt (parameter.getValue() * static_cast<float> (count - 1));
    parameter.setValue (static_cast<float> ((index + 1) % count) / static_cast<float> (count - 1));
}
} // namespace

MidiControls::MidiControls (const ControlMap& map, juce::AudioProcessor& processor, int channelToFollow) : channel (channelToFollow)
{
    for (std::size_t number = 0; number < targets.size(); ++number)
    {
        auto* parameter = RenderSettings::findParameter (processor, map.parameterFor (static_cast<int> (number)));
        targets[number].parameter = parameter;
        targets[number].stepped = parameter != nullptr && parameter->isDiscrete();
    }
}

void MidiControls::setRate (double sampleRate) noexcept
{
    // At 48000 Hz the hold time is 24000 frames. LiveProcessor calls this with its gate shut, so
    // handle() is not reading the footswitches meanwhile.
    for (auto& target : targets)
        target.footswitch.setRate (sampleRate);
}

void MidiControls::handle (const std::uint8_t* bytes, std::size_t size, std::uint32_t frame) noexcept
{
    if (size != 3 || (bytes[0] & 0xF0) != controlChange)
        return;
    // The low four bits count channels from 0: channel 3 arrives as 0xB2.
    if (channel != allChannels && (bytes[0] & 0x0F) != channel - 1)
        return;
    if (bytes[1] >= targets.size())
        return;

    auto& target = targets[bytes[1]];
    const int value = bytes[2] & 0x7F;
    if (target.parameter == nullptr)
        return;

    if (! target.stepped)
        target.parameter->setValue (static_cast<float> (value) / highestValue);
    else if (target.footswitch.isPress (value, frame))
        step (*target.parameter);
}

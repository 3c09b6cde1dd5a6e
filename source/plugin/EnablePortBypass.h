#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The bypass parameter as the LV2 client sees it. The client writes the host's enable port into
    its bypass parameter before every block, with a notification each time; on the real parameter
    that sends the host a patch:Set on every block and takes the parameters' listener locks on the
    audio thread. This passes the port on to the "bypass" parameter only when the two differ, so the
    parameter still follows the port before every block, and the host hears of real changes only. */
class EnablePortBypass final : public juce::AudioProcessorParameter
{
public:
    explicit EnablePortBypass (juce::AudioProcessorParameter& bypass);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    float getValueForText (const juce::String& text) const override;
    bool isBoolean() const override;
    int getNumSteps() const override;

private:
    juce::AudioProcessorParameter& bypass;
};

#pragma once

#include "plugin/PluginProcessor.h"

/** The plug-in settings of a render, given as a user types them into a host
    ("--tone +2", "--bite 35", "--voice pick"). Each value is checked against the
    parameter's own range and read by the parameter's own text conversion, so
    the command hears exactly what a host would set. Nothing is clamped: a value
    outside the range is refused with the range in the message. */
class RenderSettings
{
public:
    /** True when the option names a plug-in setting (--tone, --voice, --bypass ...). */
    static bool isSettingOption (const juce::String& option);

    /** True for the settings that take no value (--bypass). */
    static bool isSwitch (const juce::String& option);

    /** The parameter a setting option sets ("--out-level" gives "level"); empty for other options. */
    static juce::String parameterIdFor (const juce::String& option);

    /** A processor's parameter by its ID, or nullptr. */
    static juce::RangedAudioParameter* findParameter (const juce::AudioProcessor&, const juce::String& id);

    /** Every setting option, in the order --help lists them. */
    static juce::StringArray options();

    /** Checks and keeps one setting; on a bad value returns false with a message
        naming the option and, for numbers, the range. */
    bool add (const juce::String& option, const juce::String& text, juce::String& error);

    /** Sets the parameters of a processor as the settings say; the others keep
        their defaults. Call before the first block. */
    void applyTo (juce::AudioProcessor&) const;

    /** A short description for the picture's legend ("PICK, bite 35 %"). */
    juce::String describe() const;

    /** The voice as the parameter shows it ("OFF", "PICK", "FINGERS"). */
    juce::String voiceLabel() const;

private:
    struct Setting
    {
        juce::String parameterId;
        juce::String text;
    };

    juce::Array<Setting> settings;

    // Holds the checked values, so ranges, labels and descriptions come from the
    // parameters themselves. It never processes audio.
    CopperLanternAudioProcessor reference;
};

/*
 * Pins down what a host can see of the processor: its parameters, channel layouts, description and
 * programs. Each test builds a new processor and compares its answers with fixed expectations, in
 * tables where there are many cases. Parameter order matters beyond this table, because hosts and
 * the other tests address parameters by index.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter, with its numbers in plain units and not normalised to 0..1.
struct ParameterRow
{
    const char* id;
    const char* name;
    float min, max, step, defaultValue;
    const char* label;
};

const ParameterRow expectedParameters[] = {
    { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, "" },
    { "in_level", "In Level", -24.0f, 24.0f, 0.1f, 0.0f, "dB" },
    { "voice", "Voice", 0.0f, 2.0f, 1.0f, 1.0f, "" },
    { "bite", "Bite", 0.0f, 100.0f, 1.0f, 0.0f, "%" },
    { "attack", "Attack", 0.0f, 6.0f, 0.1f, 2.39f, "dB" },
    { "tone", "Tone", -6.0f, 6.0f, 0.1f, 0.0f, "dB" },
    { "level", "Out Level", -24.0f, 24.0f, 0.1f, 0.0f, "dB" },
};

/** The unsnapped value the processor itself holds. */
float plainValue (const juce::RangedAudioParameter& p)
{
    // getValue would not do here: it is normalised through the stepped range, so a held 2.39 would
    // come back as 2.4. The typed getters return the number as stored.
    if (auto* f = dynamic_cast<const juce::AudioParameterFloat*> (&p))
        return f->get();
    if (auto* c = dynamic_cast<const juce::AudioParameterChoice*> (&p))
        return (float) c->getIndex();
    if (auto* b = dynamic_cast<const juce::AudioParameterBool*> (&p))
        return b->get() ? 1.0f : 0.0f;
    // Matches no default in the table, so a parameter of another type fails the comparison.
    return -1.0f;
}
} // namespace

TEST (Parameters, SevenInHostOrderWithRangesDefaultsAndUnits)
{
    CopperLanternAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a wrong count, since the loop below indexes both lists up to 6.
    ASSERT_EQ (params.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (expectedParameters[i].id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& row = expectedParameters[i];
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().start, row.min);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().end, row.max);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().interval, row.step);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().skew, 1.0f);
        // The held attack must be 2.39 itself; the next check covers the snapped form, 2.4 / 6 =
        // 0.4.
        EXPECT_FLOAT_EQ (plainValue (*ranged), row.defaultValue);
        // The host sees the default snapped to the step (attack 2.39 -> 0.4 normalised).
        EXPECT_FLOAT_EQ (ranged->getDefaultValue(), ranged->convertTo0to1 (row.defaultValue));
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
    }
}

TEST (Parameters, VoiceTextFollowsModeLabels)
{
    CopperLanternAudioProcessor processor;
    const juce::AudioProcessorParameter& voice = *processor.voiceParam;
    EXPECT_EQ (voice.getText (0.0f, 100), "OFF");
    // Three choices span the indexes 0 to 2, so 0.5 normalised is index 1.
    EXPECT_EQ (voice.getText (0.5f, 100), "PICK");
    EXPECT_EQ (voice.getText (1.0f, 100), "FINGERS");
}

TEST (Processor, AcceptsOnlyMonoAndStereoWithEqualInputAndOutput)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in, out;
        bool accepted;
    };
    // Matching input and output is not enough, as the 5.1 and the doubly disabled rows show.
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    CopperLanternAudioProcessor processor;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Each layout has exactly one input bus and one output bus.
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST (Processor, DescribesItselfToHosts)
{
    CopperLanternAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Copper Lantern");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // The same object, not just an equal value: a host that drives bypass moves the parameter that
    // is saved and automated.
    EXPECT_EQ (processor.getBypassParameter(), processor.bypassParam);
}

TEST (Processor, ProgramCallsAreInert)
{
    CopperLanternAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Index 3 lies outside the single program, and must neither fail nor change the current one.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Any index gives the same name, even one past the end.
    EXPECT_EQ (processor.getProgramName (5), "Default");
}

// The LV2 module repeats every parameter's value to the framework's LV2 client, which
// forwards what it hears to the host; the other formats' hosts read values themselves.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
/** Records the last value each parameter reported to the processor's listeners, as the LV2 client hears it. */
struct HeardValues final : juce::AudioProcessorListener
{
    std::map<int, float> values;

    std::map<int, int> counts;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++counts[index];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

std::unique_ptr<CopperLanternAudioProcessor> processorLoadedAs (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<CopperLanternAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

void expectEveryCurrentValue (const CopperLanternAudioProcessor& processor, const HeardValues& heard)
{
    ASSERT_EQ (heard.values.size(), 7u);
    for (auto* parameter : processor.getParameters())
        EXPECT_FLOAT_EQ (heard.values.at (parameter->getParameterIndex()), parameter->getValue())
            << parameter->getName (64);
}
} // namespace

TEST (HostValues, Lv2ModuleRepeatsEveryValueAfterPreparing)
{
    auto processor = processorLoadedAs (juce::AudioProcessor::wrapperType_LV2);
    HeardValues heard;
    processor->addListener (&heard);

    processor->prepareToPlay (48000.0, 256);
    expectEveryCurrentValue (*processor, heard);
    // The defaults the host is told: attack 2.39 dB, voice PICK.
    EXPECT_FLOAT_EQ (heard.values.at (4), processor->attackParam->convertTo0to1 (2.39f));
    EXPECT_EQ (processor->voiceParam->getCurrentChoiceName(), "PICK");

    processor->removeListener (&heard);
}

TEST (HostValues, Lv2ModuleRepeatsEveryValueAfterARestoreThatChangesSomeOfThem)
{
    auto processor = processorLoadedAs (juce::AudioProcessor::wrapperType_LV2);
    *processor->toneParam = 3.0f;
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    *processor->biteParam = 40.0f;

    HeardValues heard;
    processor->addListener (&heard);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());

    expectEveryCurrentValue (*processor, heard);
    EXPECT_FLOAT_EQ (processor->biteParam->get(), 0.0f);
    EXPECT_FLOAT_EQ (processor->toneParam->convertFrom0to1 (heard.values.at (5)), 3.0f);

    processor->removeListener (&heard);
}

TEST (HostValues, OtherFormatsHearOnlyChanges)
{
    for (auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        auto processor = processorLoadedAs (type);
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);

        HeardValues heard;
        processor->addListener (&heard);
        processor->prepareToPlay (48000.0, 256);
        processor->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_TRUE (heard.values.empty()) << juce::AudioProcessor::getWrapperTypeDescription (type);
        processor->removeListener (&heard);
    }
}

// The LV2 client writes its enable port into the bypass it is given before every block. The
// parameter must follow the port each time, and the host hear only the blocks that change it,
// not a message from every block.
TEST (HostValues, Lv2EnablePortSetsBypassBeforeEveryBlockAndTheHostHearsOnlyChanges)
{
    auto processor = processorLoadedAs (juce::AudioProcessor::wrapperType_LV2);
    auto* enablePort = processor->getBypassParameter();
    ASSERT_NE (enablePort, nullptr);
    HeardValues heard;
    processor->addListener (&heard);
    const auto bypassIndex = processor->bypassParam->getParameterIndex();
    const auto runBlocks = [enablePort] (bool enabled) {
        for (int block = 0; block < 100; ++block)
            enablePort->setValueNotifyingHost (enabled ? 0.0f : 1.0f);
    };

    runBlocks (true);
    EXPECT_FALSE (processor->bypassParam->get());
    EXPECT_EQ (heard.counts[bypassIndex], 0);

    runBlocks (false);
    EXPECT_TRUE (processor->bypassParam->get());
    EXPECT_EQ (heard.counts[bypassIndex], 1);
    EXPECT_FLOAT_EQ (heard.values.at (bypassIndex), 1.0f);

    // Switched off from elsewhere while the host keeps the plug-in disabled: the port wins again.
    processor->bypassParam->setValueNotifyingHost (0.0f);
    runBlocks (false);
    EXPECT_TRUE (processor->bypassParam->get());
    EXPECT_EQ (heard.counts[bypassIndex], 3);
    EXPECT_FLOAT_EQ (enablePort->getValue(), 1.0f);

    processor->removeListener (&heard);
}

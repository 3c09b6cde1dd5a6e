/*
 * Negotiates a mono or stereo layout with the plug-in, then feeds it audio in place in blocks no
 * longer than the prepared size. prepare must succeed before either processing method runs,
 * because it sizes the silence buffer and sets the block length that process steps by.
 */
#include "HostSession.h"

bool HostSession::prepare (int channels, double sampleRate, int blockSize, juce::String& error)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if ((channels != 1 && channels != 2) || ! plugin.setBusesLayout (layout))
    {
        error = "the plug-in refuses " + juce::String (channels) + " channel(s) in and out";
        return false;
    }

    numChannels = channels;
    hostBlockSize = blockSize;
    rate = sampleRate;
    silence.setSize (channels, blockSize);
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    return true;
}

void HostSession::processSilence()
{
    silence.clear();
    midi.clear();
    plugin.processBlock (silence, midi);
}

void HostSession::process (juce::AudioBuffer<float>& audio)
{
    for (int start = 0, length = 0; start < audio.getNumSamples(); start += length)
    {
        // nextInt (n) yields 0 to n - 1, so a random size runs from 1 to the prepared size. With
        // 512 prepared and 1000 samples, fixed blocks are 512 and then 488.
        const auto size = randomSizes.has_value() ? 1 + randomSizes->nextInt (hostBlockSize) : hostBlockSize;
        length = juce::jmin (size, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        midi.clear();
        plugin.processBlock (block, midi);
    }
}

void HostSession::useRandomBlockSizes (juce::int64 seed)
{
    randomSizes.emplace (seed);
}

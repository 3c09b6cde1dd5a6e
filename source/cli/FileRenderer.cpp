/*
 * Streams one file through a newly built processor, block by block: read, measure the input,
 * process, measure the output, write, report progress. The processor gets its channel layout, rate
 * and block size, and then the settings, before any audio. A stop request or a failure returns at
 * once, so the writer may by then hold part of the output, which the caller has to deal with.
 */
#include "cli/FileRenderer.h"

#include "cli/Interruption.h"
#include "cli/LongTermSpectrum.h"
#include "cli/ProgressBar.h"

// render does not repeat these checks: it lays out any channel count but 1 as stereo and takes the
// rate as it comes, so this has to be asked first.
juce::String FileRenderer::checkPlayable (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return "has " + juce::String (reader.numChannels) + " channels; the plug-in takes mono or stereo";

    if (reader.sampleRate < lowestRate || reader.sampleRate > highestRate)
        return "is at " + juce::String (reader.sampleRate) + " Hz; the command renders " + juce::String (lowestRate) + " to "
               + juce::String (highestRate) + " Hz";

    return {};
}

namespace
{
juce::int64 countOverFullScale (const juce::AudioBuffer<float>& block)
{
    juce::int64 count = 0;
    // The peak test spares channels within full scale the sample-by-sample count. A sample of
    // exactly 1.0 is not over, and a stereo frame with both channels over counts as 2.
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        if (block.getMagnitude (ch, 0, block.getNumSamples()) > 1.0f)
            for (int i = 0; i < block.getNumSamples(); ++i)
                count += std::abs (block.getSample (ch, i)) > 1.0f ? 1 : 0;
    return count;
}
} // namespace

FileRenderer::Outcome FileRenderer::render (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                                            const Observers& observers, juce::String& error) const
{
    const auto channels = (int) reader.numChannels;
    const auto rate = reader.sampleRate;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    CopperLanternAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    settings.applyTo (processor);

    if (observers.input != nullptr)
        observers.input->beginFile (rate, channels);
    if (observers.output != nullptr)
        observers.output->beginFile (rate, channels);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto length = reader.lengthInSamples;

    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        // One look per block bounds the delay to 512 samples of audio, about 11 ms at 48000 Hz.
        if (interruption::requested())
            return Outcome::interrupted;

        // The last block may be shorter: 1300 samples run as 512, 512 and 276.
        const auto n = (int) std::min<juce::int64> (blockSize, length - position);
        // A view of buffer's memory cut to n samples, so nothing is copied and the short last
        // block carries no stale samples.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);

        if (! reader.read (&block, 0, n, position, true, channels > 1))
        {
            error = "cannot be read past sample " + juce::String (position);
            return Outcome::failed;
        }

        // Has to come before processBlock, which overwrites these samples with the output.
        if (observers.input != nullptr)
            observers.input->add (block, n);

        // Emptied for each block, so events left by the previous one do not return as input.
        midi.clear();
        processor.processBlock (block, midi);

        if (observers.output != nullptr)
            observers.output->add (block, n);

        if (observers.samplesOverFullScale != nullptr)
            *observers.samplesOverFullScale += countOverFullScale (block);

        if (! writer.writeFromAudioSampleBuffer (block, 0, n))
        {
            error = "the output could not be written";
            return Outcome::failed;
        }

        if (observers.progress != nullptr)
            observers.progress->update ((double) (position + n) / rate);
    }

    // Reached only after the last block, so a file that fails or is interrupted adds nothing to
    // the averaged spectra.
    if (observers.input != nullptr)
        observers.input->endFile();
    if (observers.output != nullptr)
        observers.output->endFile();

    processor.releaseResources();
    return Outcome::done;
}

// Audio through the built modules in the headless host must equal the processor
// run in this process, sample for sample, at the common rates; stereo is two
// independent channels; and the sound does not depend on the host's block size.
#include "HostRun.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using hostrun::Module;
using Planar = std::vector<std::vector<float>>;

namespace
{
/** A plucked bass note: silence, a sharp onset with a short noisy click, then a
    harmonic tone whose upper partials die faster than the fundamental. */
std::vector<float> pluck (double sampleRate, double fundamentalHz, double onsetSeconds, unsigned seed)
{
    // At 48000 Hz this is 28800 samples, and an onset of 0.05 s falls at sample 2400. An onset
    // beyond 0.6 s would leave the signal silent.
    const auto length = (size_t) (0.6 * sampleRate);
    const auto onset = (size_t) (onsetSeconds * sampleRate);
    std::vector<float> signal (length, 0.0f);
    // A fixed seed repeats the same click on every run; different seeds keep the channels of a
    // stereo input from sharing one.
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);

    for (size_t i = onset; i < length; ++i)
    {
        const auto t = (double) (i - onset) / sampleRate;
        // The click falls to about 37 % of its level every 3 ms, so it is gone long before the
        // tone.
        double sample = 0.08 * noise (random) * std::exp (-t / 0.003);

        for (int k = 1; k <= 24; ++k)
        {
            const auto frequency = fundamentalHz * k;
            // Keeps partials below half the sample rate, where they would alias. Frequencies rise
            // with k, so the first one too high ends the loop.
            if (frequency >= 0.45 * sampleRate)
                break;
            // Level falls as 1/k while the decay rate grows, from 2.4 per second for the
            // fundamental to 23.1 for partial 24.
            sample += (0.5 / k) * std::exp (-t * (1.5 + 0.9 * k)) * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t);
        }

        signal[i] = (float) sample;
    }

    return signal;
}

/** The processor in this process, driven as the host drives the modules: prepare,
    settings as typed values, one block of silence, then the audio in blocks. */
Planar renderInProcess (const Planar& input, double sampleRate, int blockSize, const juce::StringArray& settings)
{
    CopperLanternAudioProcessor processor;
    const auto channels = (int) input.size();
    // Any channel count other than one is treated as stereo, so callers pass one or two channels.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    // prepareToPlay does not record the rate and block size in the JUCE base class; this call
    // does, so it comes first.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Settings alternate between the "--set" flag and "Name=value", so only odd indexes are read.
    // "In Level=-6" splits into "In Level" and "-6". A name that matches no parameter changes
    // nothing.
    for (int i = 1; i < settings.size(); i += 2)
    {
        const auto name = settings[i].upToFirstOccurrenceOf ("=", false, false);
        const auto text = settings[i].fromFirstOccurrenceOf ("=", false, false);

        for (auto* parameter : processor.getParameters())
            if (parameter->getName (256) == name)
                parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence (channels, blockSize);
    silence.clear();
    // The result of this block is dropped, but the state it leaves in the processor carries into
    // the audio. It has to stay after the settings and before the first audio block to match the
    // host's sequence.
    processor.processBlock (silence, midi);

    // The first channel sets the length for all, so the others must be at least as long.
    const auto frames = (int) input.front().size();
    juce::AudioBuffer<float> audio (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        audio.copyFrom (ch, 0, input[(size_t) ch].data(), frames);

    for (int start = 0; start < frames; start += blockSize)
    {
        // This buffer only refers to the samples in audio, offset by start, so processBlock writes
        // its result in place. The last block may be shorter: 26460 frames in blocks of 512 end
        // with one of 348.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, juce::jmin (blockSize, frames - start));
        processor.processBlock (block, midi);
    }

    Planar output ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
        output[(size_t) ch].assign (audio.getReadPointer (ch), audio.getReadPointer (ch) + frames);

    return output;
}

// Guards the comparisons against passing on nothing, since two silent renders would also be equal.
// The sum of squares over the whole channel must exceed the threshold.
bool allFiniteAndAudible (const std::vector<float>& channel)
{
    double energy = 0.0;
    for (const auto x : channel)
    {
        if (! std::isfinite (x))
            return false;
        energy += (double) x * x;
    }
    return energy > 1.0e-3;
}

/** The largest sample difference, or infinity when the shapes differ. */
float maxDifference (const Planar& a, const Planar& b)
{
    // A missing channel or a different frame count gives infinity, which fails the equality and
    // tolerance checks instead of comparing only the common part.
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;
    for (size_t ch = 0; ch < a.size(); ++ch)
    {
        if (a[ch].size() != b[ch].size())
            return std::numeric_limits<float>::infinity();

        for (size_t i = 0; i < a[ch].size(); ++i)
            largest = std::max (largest, std::abs (a[ch][i] - b[ch][i]));
    }
    return largest;
}

// One row of the comparison table. The settings stay in command-line form because the same list
// goes to the host and to renderInProcess.
struct AudioCase
{
    double sampleRate;
    int blockSize;
    const char* label;
    juce::StringArray settings;
};

// The names must match the processor's parameter names exactly, including case and spaces.
const juce::StringArray everyPathActive { "--set", "Voice=PICK", "--set", "Bite=50", "--set", "Tone=3",
                                          "--set", "Attack=4", "--set", "In Level=-6", "--set", "Out Level=2" };
const juce::StringArray fingers { "--set", "Voice=FINGERS", "--set", "Bite=20", "--set", "Tone=-2.5" };
const juce::StringArray voiceOff { "--set", "Voice=OFF", "--set", "In Level=3" };

// The rows mix rates, block sizes and voices; a block of 100 is there as a size that is not a
// power of two.
const AudioCase audioCases[] {
    { 44100.0, 512, "defaults", {} },
    { 44100.0, 256, "every path active", everyPathActive },
    { 48000.0, 256, "every path active", everyPathActive },
    { 48000.0, 100, "fingers", fingers },
    { 96000.0, 512, "every path active", everyPathActive },
    { 96000.0, 64, "voice off", voiceOff },
};
} // namespace

TEST (HostAudio, BothModulesEqualTheProcessorInProcess)
{
    for (const auto& c : audioCases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, block " + juce::String (c.blockSize) + ", " + c.label);
        // The channels differ in pitch, onset and click, so swapped or merged channels would show
        // up as a difference.
        const Planar input { pluck (c.sampleRate, 41.2, 0.05, 1), pluck (c.sampleRate, 55.0, 0.11, 2) };

        const auto expected = renderInProcess (input, c.sampleRate, c.blockSize, c.settings);
        ASSERT_TRUE (allFiniteAndAudible (expected[0]) && allFiniteAndAudible (expected[1]));

        for (const auto module : { Module::vst3, Module::lv2 })
        {
            const auto output = hostrun::render (module, input, c.sampleRate, c.blockSize, c.settings);
            // No tolerance here: both sides run the same settings at the same block size, so even
            // the smallest deviation counts.
            EXPECT_EQ (maxDifference (output, expected), 0.0f) << hostrun::name (module);
        }
    }
}

TEST (HostAudio, Lv2ModuleSoundsTheSameAtEveryBlockSize)
{
    // From a block of one sample to 8192, odd sizes included, against 512.
    for (const double rate : { 48000.0, 192000.0 })
    {
        const Planar input { pluck (rate, 41.2, 0.05, 8), pluck (rate, 55.0, 0.11, 9) };
        // The reference is the module itself at 512, so this test isolates the effect of block
        // size.
        const auto expected = hostrun::render (Module::lv2, input, rate, 512, everyPathActive);
        ASSERT_TRUE (allFiniteAndAudible (expected[0]) && allFiniteAndAudible (expected[1]));

        // Unlike the comparison at equal block sizes, this one allows a deviation of up to 1.0e-5
        // per sample.
        for (const int block : { 1, 7, 16, 17, 64, 1023, 4096, 8192 })
            EXPECT_LE (maxDifference (hostrun::render (Module::lv2, input, rate, block, everyPathActive), expected), 1.0e-5f)
                << rate << " Hz, block " << block;

        // Sizes from 1 to 8192 drawn anew for every block, as hosts that split cycles hand them over.
        auto randomSchedule = everyPathActive;
        // Added to a copy, so the shared settings stay unchanged. This list goes only to the host,
        // because renderInProcess reads nothing but "Name=value" pairs.
        randomSchedule.addArray ({ "--random-blocks", "1789" });
        EXPECT_LE (maxDifference (hostrun::render (Module::lv2, input, rate, 8192, randomSchedule), expected), 1.0e-5f)
            << rate << " Hz, random blocks";
    }
}

TEST (HostAudio, StereoChannelsStayIndependent)
{
    const auto rate = 48000.0;
    const auto left = pluck (rate, 41.2, 0.05, 3);
    // Both inputs share the very same left samples, so any change in the left output must come
    // from the right channel.
    const Planar withLowRight { left, pluck (rate, 30.9, 0.02, 4) };
    const Planar withHighRight { left, pluck (rate, 98.0, 0.20, 5) };

    for (const auto module : { Module::vst3, Module::lv2 })
    {
        SCOPED_TRACE (hostrun::name (module));
        const auto a = hostrun::render (module, withLowRight, rate, 256, everyPathActive);
        const auto b = hostrun::render (module, withHighRight, rate, 256, everyPathActive);

        EXPECT_EQ (maxDifference ({ a[0] }, { b[0] }), 0.0f);
        // Confirms that the two right channels really came out different; without that, equal left
        // channels would prove little.
        EXPECT_GT (maxDifference ({ a[1] }, { b[1] }), 0.01f);
    }
}

TEST (HostAudio, MonoEqualsTheLeftChannelOfStereo)
{
    // The LV2 module has fixed stereo ports; mono is a VST3 bus layout.
    const auto rate = 44100.0;
    const auto left = pluck (rate, 41.2, 0.05, 6);

    const auto mono = hostrun::render (Module::vst3, { left }, rate, 128, fingers);
    // The right channel sounds from the first sample, 50 ms before the left, so leakage would show
    // even in the left channel's silence.
    const auto stereo = hostrun::render (Module::vst3, { left, pluck (rate, 61.7, 0.0, 7) }, rate, 128, fingers);

    EXPECT_EQ (maxDifference (mono, { stereo[0] }), 0.0f);
    // Ties the mono render to the processor as well, which takes its mono layout from the single
    // input channel.
    EXPECT_EQ (maxDifference (mono, renderInProcess ({ left }, rate, 128, fingers)), 0.0f);
}

TEST (HostAudio, Lv2ModuleOffersNoMonoLayout)
{
    const auto folder = hostrun::scratch ("mono");
    const auto inFile = folder.getChildFile ("in.f32");
    // Four zero bytes are one silent 32-bit float sample. The length is explicit because the
    // literal begins with a zero byte. A real input file keeps a missing one from being the reason
    // for the failure.
    ASSERT_TRUE (inFile.replaceWithData ("\0\0\0\0", 4));

    const auto result = hostrun::run ({ "process", hostrun::bundle (Module::lv2), "--channels", "1",
                                        "--in", inFile.getFullPathName(), "--out", folder.getChildFile ("out.f32").getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    // A non-zero exit code could have other causes, so the message must name the channel count.
    EXPECT_TRUE (result.output.contains ("refuses 1 channel")) << result.output;
}

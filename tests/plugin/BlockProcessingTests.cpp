/*
 * Checks processBlock by running the same signal through several processors and comparing their
 * output float for float. A rig with one twist in its history, such as a mono start, an oversized
 * block, a reset or a refused preparation, must match a plainly used one exactly. That works
 * because the noise is seeded and all rigs start from the same parameter values. The load, overrun
 * and block size counters are read directly from the processor between runs.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Samples = std::vector<float>;

// The same seed gives the same samples, so two rigs can be fed identical input. Samples 0 to 299
// are noise, 300 to 599 silence, 600 to 899 noise again, and so on.
Samples noiseBursts (int length, unsigned seed)
{
    std::mt19937 random { seed };
    std::uniform_real_distribution<float> value (-0.8f, 0.8f);
    Samples out (std::size_t (length), 0.0f);
    for (int i = 0; i < length; ++i)
        if ((i / 300) % 2 == 0) // bursts, so the onset paths work too
            out[std::size_t (i)] = value (random);
    return out;
}

/** A processor with every path of the engine active. */
struct Processor
{
    CopperLanternAudioProcessor p;
    // Stays empty; it is there because processBlock takes a MIDI buffer.
    juce::MidiBuffer midi;

    // Both parameters are moved off their default of 0, so that their processing shows in the
    // output.
    Processor()
    {
        *p.biteParam = 50.0f;
        *p.toneParam = 3.0f;
    }

    /** Runs the channels in place, in blocks of the given size. */
    std::vector<Samples> run (std::vector<Samples> channels, int blockSize)
    {
        // The first channel sets the length for all, so there must be at least one channel and the
        // others must be no shorter.
        const auto total = int (channels[0].size());
        for (int pos = 0; pos < total; pos += blockSize)
        {
            // The last block takes what is left: 3000 samples in blocks of 256 end with one of
            // 184.
            const int n = std::min (blockSize, total - pos);
            std::vector<float*> pointers;
            for (auto& channel : channels)
                pointers.push_back (channel.data() + pos);
            // The buffer refers to the vectors' own memory instead of copying it, so what
            // processBlock writes lands in channels.
            juce::AudioBuffer<float> buffer (pointers.data(), int (pointers.size()), n);
            p.processBlock (buffer, midi);
        }
        return channels;
    }
};
} // namespace

TEST (BlockProcessing, MonoRunsOnlyEngineZero)
{
    const auto left = noiseBursts (2048, 1);
    const auto right = noiseBursts (512, 2);

    Processor monoThenStereo, monoOnly, fresh;
    for (auto* rig : { &monoThenStereo, &monoOnly, &fresh })
        rig->p.prepareToPlay (48000.0, 512);

    // The cut at 1536 is three whole blocks of 512, so both rigs see the left signal in the same
    // four blocks.
    const Samples leftStart (left.begin(), left.begin() + 1536), leftEnd (left.begin() + 1536, left.end());
    monoThenStereo.run ({ leftStart }, 512);
    const auto stereo = monoThenStereo.run ({ leftEnd, right }, 512);

    const auto expectedLeft = monoOnly.run ({ left }, 512)[0];
    EXPECT_EQ (stereo[0], Samples (expectedLeft.begin() + 1536, expectedLeft.end()));
    // Engine 1 never ran in mono, so it starts exactly like a fresh one.
    EXPECT_EQ (stereo[1], fresh.run ({ right }, 512)[0]);
}

TEST (BlockProcessing, StereoChannelsAreIndependent)
{
    const auto left = noiseBursts (3000, 3);
    const auto right = noiseBursts (3000, 4);
    Processor stereo, leftAlone, rightAlone;
    for (auto* rig : { &stereo, &leftAlone, &rightAlone })
        rig->p.prepareToPlay (44100.0, 256);

    // A leak between the channels, or state shared by them, would make either side differ from its
    // mono run.
    const auto out = stereo.run ({ left, right }, 256);
    EXPECT_EQ (out[0], leftAlone.run ({ left }, 256)[0]);
    EXPECT_EQ (out[1], rightAlone.run ({ right }, 256)[0]);
    EXPECT_NE (out[0], left); // the voicing did act
}

TEST (BlockProcessing, PrepareRestartsStatisticsAndKeepsTheHostBlockSize)
{
    Processor rig;
    rig.p.prepareToPlay (192000.0, 512);
    rig.run ({ noiseBursts (4096, 5) }, 512);
    EXPECT_GT (rig.p.cpuLoad.load(), 0.0);
    EXPECT_TRUE (std::isfinite (rig.p.cpuLoad.load()));
    EXPECT_EQ (rig.p.hostBlockSize.load(), 512);

    // Set by hand, since a real overrun depends on how fast the machine is.
    rig.p.xrunCount = 3;
    rig.p.prepareToPlay (48000.0, 128);
    EXPECT_EQ (rig.p.cpuLoad.load(), 0.0);
    EXPECT_EQ (rig.p.xrunCount.load(), 0);
    // Still 512 and not 128: this is the length of the last block processed, not the maximum given
    // to prepareToPlay.
    EXPECT_EQ (rig.p.hostBlockSize.load(), 512);
}

TEST (BlockProcessing, BlockLongerThanPreparedIsProcessedInPreparedSlices)
{
    const auto left = noiseBursts (1000, 6);
    const auto right = noiseBursts (1000, 7);
    Processor oversized, regular;
    oversized.p.prepareToPlay (48000.0, 64);
    regular.p.prepareToPlay (48000.0, 64);

    // One call with 1000 samples must equal fifteen blocks of 64 and a last one of 40.
    const auto out = oversized.run ({ left, right }, 1000);
    EXPECT_EQ (oversized.p.hostBlockSize.load(), 1000);
    EXPECT_EQ (out, regular.run ({ left, right }, 64));
}

TEST (BlockProcessing, EmptyBlockLeavesStatisticsFiniteAndCountsNoOverrun)
{
    Processor rig;
    rig.p.prepareToPlay (48000.0, 256);
    rig.run ({ noiseBursts (1024, 8), noiseBursts (1024, 9) }, 256);
    // Both figures depend on timing, so they are compared with their earlier values rather than
    // with fixed numbers.
    const double load = rig.p.cpuLoad.load();
    const int overruns = rig.p.xrunCount.load();

    // processBlock is called directly here because run makes no call at all for channels of length
    // zero.
    juce::AudioBuffer<float> empty (2, 0);
    rig.p.processBlock (empty, rig.midi);

    EXPECT_TRUE (std::isfinite (rig.p.cpuLoad.load()));
    EXPECT_EQ (rig.p.cpuLoad.load(), load);
    EXPECT_EQ (rig.p.xrunCount.load(), overruns);
    EXPECT_EQ (rig.p.hostBlockSize.load(), 0);
}

TEST (BlockProcessing, ProcessingBeforePrepareLeavesTheInputUnchanged)
{
    const auto left = noiseBursts (700, 10);
    const auto right = noiseBursts (700, 11);
    Processor rig;
    EXPECT_EQ (rig.run ({ left, right }, 700), (std::vector<Samples> { left, right }));
    // The block size is recorded even though nothing has been prepared.
    EXPECT_EQ (rig.p.hostBlockSize.load(), 700);
}

TEST (BlockProcessing, ResetRestartsTheEnginesFromSilence)
{
    const auto signal = noiseBursts (2048, 12);
    Processor used, fresh;
    used.p.prepareToPlay (96000.0, 512);
    fresh.p.prepareToPlay (96000.0, 512);
    // Different noise leaves the engines in a state that would colour the next run if reset kept
    // any of it.
    used.run ({ noiseBursts (2048, 13) }, 512);
    used.p.reset();
    EXPECT_EQ (used.run ({ signal }, 512), fresh.run ({ signal }, 512));
}

TEST (BlockProcessing, UnusablePreparationPassesAudioUnchangedUntilAUsableOne)
{
    const auto left = noiseBursts (1024, 14);
    const auto right = noiseBursts (1024, 15);
    struct Preparation
    {
        double rate;
        int maxBlock;
    };
    // NaN needs its own row because every ordered comparison with it is false, so a test such as
    // rate <= 0 would let it through. The 5 MHz row is finite and positive but still has to be
    // refused.
    const Preparation unusable[] = {
        { 0.0, 256 },
        { -48000.0, 256 },
        { std::numeric_limits<double>::quiet_NaN(), 256 },
        { std::numeric_limits<double>::infinity(), 256 },
        { 5.0e6, 256 },
        { 48000.0, 0 },
    };
    Processor usable;
    usable.p.prepareToPlay (48000.0, 256);
    const auto voiced = usable.run ({ left, right }, 256);

    for (const auto& p : unusable)
    {
        SCOPED_TRACE (testing::Message() << p.rate << " Hz, block " << p.maxBlock);
        Processor rig;
        // A good preparation comes first, so the bad one must switch processing off and not leave
        // the earlier set-up running.
        rig.p.prepareToPlay (48000.0, 256);
        EXPECT_NO_THROW (rig.p.prepareToPlay (p.rate, p.maxBlock));
        EXPECT_EQ (rig.run ({ left, right }, 256), (std::vector<Samples> { left, right }));
        EXPECT_TRUE (std::isfinite (rig.p.cpuLoad.load()));

        // A refused preparation must leave nothing behind: after a good one the output equals that
        // of a rig that was never refused.
        rig.p.prepareToPlay (48000.0, 256);
        EXPECT_EQ (rig.run ({ left, right }, 256), voiced);
    }
}

TEST (BlockProcessing, NonFiniteParameterValuesAreIgnored)
{
    const auto left = noiseBursts (4096, 16);
    const auto right = noiseBursts (4096, 17);
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    Processor steady;
    steady.p.prepareToPlay (44100.0, 128);
    const auto expected = steady.run ({ left, right }, 128);

    // The voice is left out: the framework's choice parameter turns a NaN into an
    // index itself, before the processor can see it.
    for (const int index : { 0, 1, 3, 4, 5, 6 })
    {
        Processor rig;
        rig.p.prepareToPlay (44100.0, 128);
        auto* hostile = rig.p.getParameters()[index];
        SCOPED_TRACE (hostile->getName (64));
        // 2048 samples are 16 whole blocks of 128, so splitting the run here does not change the
        // block boundaries that steady had.
        const auto firstHalf = rig.run ({ Samples (left.begin(), left.begin() + 2048), Samples (right.begin(), right.begin() + 2048) }, 128);
        // The host's automation sends garbage: the control keeps its last finite value.
        for (const auto bad : badValues)
            hostile->setValueNotifyingHost (bad);
        // setValue skips the listener notification that setValueNotifyingHost adds, so both ways
        // in are covered.
        hostile->setValue (badValues[0]);
        const auto secondHalf = rig.run ({ Samples (left.begin() + 2048, left.end()), Samples (right.begin() + 2048, right.end()) }, 128);

        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            // The halves are joined so that one comparison covers the samples before and after the
            // bad values.
            Samples whole (firstHalf[channel]);
            whole.insert (whole.end(), secondHalf[channel].begin(), secondHalf[channel].end());
            EXPECT_EQ (whole, expected[channel]) << "channel " << channel;
        }
    }
}

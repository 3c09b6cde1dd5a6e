/*
 * Runs the processor's processBlock over prepared audio and fails if the call allocates, frees or
 * locks a mutex; a second test shows that it carries on while another holder has the statistics
 * lock. The processor, its preparation and the sample memory all come before the watch starts,
 * since they may allocate freely. The counts are copied out right after the call, before the
 * assertions run.
 */
#include "AllocationAndLockHooks.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
constexpr int maxBlock = 512;

/** Host-side buffers, made before watching so only the processor is observed. */
struct Blocks
{
    std::vector<std::vector<float>> channels;

    Blocks (int channelCount, int length) : channels (std::size_t (channelCount), std::vector<float> (std::size_t (length)))
    {
        // The fixed seed gives the same audio on every run, so a failing block number can be
        // reproduced.
        std::mt19937 random { 7 };
        std::uniform_real_distribution<float> value (-0.7f, 0.7f);
        // Samples 0 to 399 are noise, 400 to 799 silence, 800 to 1199 noise again, and so on.
        for (auto& channel : channels)
            for (std::size_t i = 0; i < channel.size(); ++i)
                channel[i] = (i / 400) % 2 == 0 ? value (random) : 0.0f; // bursts: onsets keep bite and attack busy
    }

    juce::AudioBuffer<float> view (int offset, int n)
    {
        // Room for two channels at most. The returned buffer refers to the samples without copying
        // them, so Blocks must outlive it, offset + n must stay within the channel length, and
        // processing overwrites the audio in place.
        float* pointers[2] {};
        for (std::size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + offset;
        return juce::AudioBuffer<float> (pointers, int (channels.size()), n);
    }
};

/** Every path busy: PICK with attack, bite and tone, and changes that crossfade voices and bypass. */
void setControlsForBlock (CopperLanternAudioProcessor& p, int block)
{
    *p.attackParam = 2.39f;
    *p.biteParam = 50.0f;
    *p.toneParam = 3.0f;
    *p.voiceParam = block % 40 < 30 ? 1 : 2;
    *p.bypassParam = block % 50 >= 45;
    *p.inLevelParam = block % 7 == 0 ? 3.0f : 0.0f;
}
} // namespace

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    for (const int channelCount : { 2, 1 })
        for (const double rate : { 48000.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << channelCount << " channels at " << rate << " Hz");
            CopperLanternAudioProcessor p;
            p.prepareToPlay (rate, maxBlock);
            juce::MidiBuffer midi;
            Blocks audio (channelCount, 3 * maxBlock);
            // Regular, short, empty and oversized blocks (the last is sliced).
            const int sizes[] = { maxBlock, 1, 0, 77, 3 * maxBlock };

            // 150 blocks use each of the five sizes 30 times, change voice at blocks 30, 40, 70,
            // 80, 110 and 120, and enter bypass at 45, 95 and 145.
            for (int block = 0; block < 150; ++block)
            {
                setControlsForBlock (p, block);
                auto buffer = audio.view (0, sizes[block % 5]);
                const hooks::Watch watch;
                p.processBlock (buffer, midi);
                const auto seen = watch.counts();
                ASSERT_EQ (seen.newCalls + seen.mallocCalls, 0) << "block " << block;
                ASSERT_EQ (seen.deleteCalls + seen.freeCalls, 0) << "block " << block;
                ASSERT_EQ (seen.mutexLocks, 0) << "block " << block;
            }
        }
}

TEST (RealtimeSafety, HeldStatisticsLockIsSkippedNotWaitedOn)
{
    CopperLanternAudioProcessor p;
    p.prepareToPlay (192000.0, maxBlock);
    juce::MidiBuffer midi;
    Blocks audio (2, maxBlock);
    setControlsForBlock (p, 0);

    // Holding the lock on this very thread: a processBlock that waited would never return.
    p.statsLock.enter();
    for (int block = 0; block < 20; ++block)
    {
        auto buffer = audio.view (0, maxBlock);
        p.processBlock (buffer, midi);
    }
    // The load still reads zero because its update was skipped, while the block size is published
    // without the lock.
    EXPECT_EQ (p.cpuLoad.load(), 0.0);
    EXPECT_EQ (p.hostBlockSize.load(), maxBlock);
    p.statsLock.exit();

    // One block after the release must be enough to publish a load, so a skipped update is not
    // lost for good.
    auto buffer = audio.view (0, maxBlock);
    p.processBlock (buffer, midi);
    EXPECT_GT (p.cpuLoad.load(), 0.0);
}

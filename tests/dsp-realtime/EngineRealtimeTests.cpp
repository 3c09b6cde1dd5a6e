// The signal path alone on the audio thread, on this processor's convolver (NEON on arm64, the
// widest x86 set on x86-64): two engines side by side, as the processor runs them, neither
// allocate nor lock, in any block size a host hands over. Plain C++, so the cross build runs it
// under the emulator; the processor's own test (realtime_tests) covers the framework's part.
#include "../realtime/AllocationAndLockHooks.h"

#include "dsp/CoplanEngine.h"
#include "dsp/MeasuredVoicing.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

TEST (EngineRealtimeSafety, EnginesSideBySideNeitherAllocateNorLock)
{
    constexpr int maxBlock = 512;
    // Regular, short, odd and one-sample blocks, and one larger than prepared (run in slices).
    const int sizes[] = { maxBlock, 16, 17, 1, 77, 1023, 32 };

    for (const double rate : { 48000.0, 96000.0, 192000.0 })
    {
        std::array<coplan::CoplanEngine, 2> engines;
        for (auto& engine : engines)
        {
            coplan::installMeasuredVoicing (engine);
            engine.prepare (rate, maxBlock);
        }
        std::array<std::vector<float>, 2> channels { std::vector<float> (1023), std::vector<float> (1023) };
        std::mt19937 random { 3 };
        std::uniform_real_distribution<float> value (-0.7f, 0.7f);

        for (int block = 0; block < 120; ++block)
        {
            // Every path busy (PICK and FINGERS in turn, attack, bite, tone), and bursts whose
            // onsets open the bite.
            for (auto& engine : engines)
            {
                engine.voiceIndex = block % 40 < 30 ? 1 : 2;
                engine.attackDb = 2.39f;
                engine.bitePercent = 50.0f;
                engine.toneDb = 3.0f;
            }
            for (auto& channel : channels)
                for (auto& x : channel)
                    x = block % 6 < 3 ? value (random) : 0.0f;
            const int n = sizes[block % std::size (sizes)];

            const hooks::Watch watch;
            coplan::CoplanEngine::processSideBySide ({ &engines[0], &engines[1] }, { channels[0].data(), channels[1].data() },
                                                     { channels[0].data(), channels[1].data() }, n);
            const auto seen = watch.counts();
            ASSERT_EQ (seen.newCalls + seen.mallocCalls, 0) << rate << " Hz, block " << block << " of " << n;
            ASSERT_EQ (seen.deleteCalls + seen.freeCalls, 0) << rate << " Hz, block " << block << " of " << n;
            ASSERT_EQ (seen.mutexLocks, 0) << rate << " Hz, block " << block << " of " << n;
        }
    }
}

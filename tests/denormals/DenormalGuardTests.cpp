// The plug-in holds the framework's denormal guard (juce::ScopedNoDenormals) around every block.
// On x86-64 it sets MXCSR's flush-to-zero and denormals-are-zero bits, on arm64 FPCR's FZ bit,
// which flushes denormal inputs and results alike. These tests run on both; the arm64 build
// runs them under emulation.
#include "dsp/CoplanEngine.h"
#include "dsp/MeasuredVoicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace
{
/** x passed through memory, so the arithmetic on it happens at run time, under the mode then in force. */
float atRunTime (float x)
{
    volatile float kept = x;
    return kept;
}

bool isDenormal (float x)
{
    return std::fpclassify (x) == FP_SUBNORMAL;
}

struct Operation
{
    const char* what;
    std::function<float()> run;
};

const float smallestNormal = std::numeric_limits<float>::min();
const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

const Operation operations[] = {
    { "a product below the smallest normal number", [] { return atRunTime (smallestNormal) * atRunTime (0.25f); } },
    { "a difference below the smallest normal number", [] { return atRunTime (smallestNormal * 1.5f) - atRunTime (smallestNormal); } },
    { "a denormal input times one", [] { return atRunTime (denormal) * atRunTime (1.0f); } },
    { "a denormal input plus zero", [] { return atRunTime (denormal) + atRunTime (0.0f); } },
};

/** The output of an engine (PICK, bite 50 %) for a note that stops, followed by input far below
    the smallest normal number, as a decaying string's DI ends; each block inside the guard or not. */
std::vector<float> engineOutputOnADyingNote (bool guarded)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, blocks = 40;
    coplan::CoplanEngine engine;
    coplan::installMeasuredVoicing (engine);
    engine.prepare (rate, block);
    engine.voiceIndex = 1;
    engine.bitePercent = 50.0f;
    engine.attackDb = 2.39f;

    std::vector<float> in (block * blocks, 0.0f), out (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = i < 4800 ? 0.5f * std::sin (0.01f * float (i)) : (i % 2 == 0 ? denormal : -denormal);
    for (int b = 0; b < blocks; ++b)
    {
        std::optional<juce::ScopedNoDenormals> asTheProcessorRunsEachBlock;
        if (guarded)
            asTheProcessorRunsEachBlock.emplace();
        engine.process (in.data() + b * block, out.data() + b * block, block);
    }
    return out;
}
} // namespace

TEST (DenormalGuard, FlushesDenormalInputsAndResultsToZeroAndRestoresTheModeAfter)
{
    for (const auto& operation : operations)
    {
        ASSERT_TRUE (isDenormal (operation.run())) << operation.what << " is denormal without the guard";
        {
            const juce::ScopedNoDenormals guard;
            EXPECT_EQ (operation.run(), 0.0f) << operation.what << ", inside the guard";
        }
        EXPECT_TRUE (isDenormal (operation.run())) << operation.what << ", after the guard: the caller's mode is back";
    }
}

TEST (DenormalGuard, TheEngineWritesNoDenormalSampleWhileANoteDiesAway)
{
    const auto unguarded = engineOutputOnADyingNote (false);
    ASSERT_TRUE (std::any_of (unguarded.begin(), unguarded.end(), isDenormal)) << "without the guard the tail reaches the denormal range";

    const auto out = engineOutputOnADyingNote (true);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_FALSE (isDenormal (out[i])) << "sample " << i << " is " << out[i];
}

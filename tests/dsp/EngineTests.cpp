/*
 * Runs the engine block by block against a separate double-precision model, and against second
 * engines whose setup differs in one respect that must not be heard. Kernels are installed first,
 * prepare() adapts them to the rate, and then controls are set as plain members before a process()
 * call. Most of the edge cases go through render(), which draws block sizes from a seeded
 * generator and hands that same generator to a callback that moves the controls. Two renders are
 * comparable sample by sample only if their callbacks draw alike. Signals are synthetic bass
 * notes, sines and impulses, some with damaged samples.
 */
#include "ReferenceEngine.h"

#include "dsp/CoplanEngine.h"
#include "dsp/KernelTables.h"
#include "dsp/MeasuredVoicing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using coplan::CoplanEngine;

/** A measured kernel as the engine prepares it for the rate, in time order. */
std::vector<double> responseAt (double rate, const float* taps)
{
    // The block size of 1 is arbitrary, as the engine serves only to resample the kernel for its
    // rate. The result comes back reversed and is turned round again for the model, which takes
    // its kernels in time order.
    CoplanEngine engine;
    engine.prepare (rate, 1);
    std::vector<float> reversed;
    engine.resampleKernelRev ({ taps, taps + coplan_data::kernelTaps }, coplan_data::kernelTaps, coplan_data::kernelRate, reversed);
    return { reversed.rbegin(), reversed.rend() };
}

// Values pass on unlimited, so out-of-range settings reach the engine's own limits. The model
// reads the same controls in double precision.
void apply (CoplanEngine& engine, const reference::Controls& c)
{
    engine.inLevelDb = float (c.inLevelDb);
    engine.voiceIndex = c.voice;
    engine.bitePercent = float (c.bitePercent);
    engine.attackDb = float (c.attackDb);
    engine.toneDb = float (c.toneDb);
    engine.outLevelDb = float (c.outLevelDb);
    engine.bypassed = c.bypassed;
}

/** Plucked bass notes: decaying harmonics with sharp onsets, over a little noise. */
std::vector<float> pluckedBass (double rate, double seconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    const auto total = std::size_t (rate * seconds);
    std::vector<float> out (total);
    const double twoPi = 6.283185307179586;
    // Both start at 0, so a note begins at the first sample and replaces the initial f0 and
    // amplitude before they are used.
    std::size_t noteStart = 0, nextNote = 0;
    double f0 = 55.0, amplitude = 0.6;
    for (std::size_t i = 0; i < total; ++i)
    {
        if (i == nextNote)
        {
            // The pitch falls between 41.2 Hz and 41.2 * 2^2.5, about 233 Hz.
            f0 = 41.2 * std::pow (2.0, uniform (random) * 2.5);
            amplitude = 0.2 + 0.7 * uniform (random);
            noteStart = i;
            // Notes start 0.08 to 0.48 s apart, which is 3840 to 23040 samples at 48 kHz. A new
            // note cuts off the one before, whose remaining tail is dropped.
            nextNote = i + std::size_t (rate * (0.08 + 0.4 * uniform (random)));
        }
        // Time restarts at the onset, where the exponentials are at 1. Higher harmonics die away
        // faster: the first decays at 7 per second, the eighth at 35, so a note is brightest at
        // its start.
        const double t = double (i - noteStart) / rate;
        double note = 0.0;
        for (int h = 1; h <= 8; ++h)
            note += std::sin (twoPi * f0 * h * t) * std::exp (-t * (3.0 + 4.0 * h)) / h;
        out[i] = float (amplitude * note + 0.001 * (uniform (random) - 0.5));
    }
    return out;
}

/** Controls that wander, with the given chance of a move in each block: voice changes, bypass
    on and off, and every knob, some beyond range. */
reference::Controls nextControls (reference::Controls c, double chanceOfMove, std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    // A block without a move still takes one draw, so the sequence of moves depends on the seed
    // and on the draws for block sizes between them.
    if (uniform (random) >= chanceOfMove)
        return c;
    // One case in eight is picked, so a move changes a single control, apart from the default
    // case, which sets three together.
    switch (std::uniform_int_distribution<int> (0, 7) (random))
    {
        case 0:
            // Valid voices are 0 to 2, so -1 and 3 test the limits at both ends, in the model as
            // well as in the engine.
            c.voice = std::uniform_int_distribution<int> (-1, 3) (random);
            break;
        case 1:
            c.bypassed = ! c.bypassed;
            break;
        case 2:
            // This spans -1 to 7 dB around the valid 0 to 6. Bite and tone below overshoot both of
            // their ends in the same way.
            c.attackDb = -1.0 + 8.0 * uniform (random);
            break;
        case 3:
            c.bitePercent = -10.0 + 120.0 * uniform (random);
            break;
        case 4:
            c.toneDb = -8.0 + 16.0 * uniform (random);
            break;
        case 5:
            c.inLevelDb = -12.0 + 20.0 * uniform (random);
            break;
        case 6:
            c.outLevelDb = -30.0 + 40.0 * uniform (random);
            break;
        default:
            // Voice 1 with full bite and full attack in one step makes sure that the loudest
            // combination of shaping comes up, which separate random moves would rarely reach.
            c.voice = 1;
            c.bitePercent = 100.0;
            c.attackDb = 6.0;
            break;
    }
    return c;
}

// Blocks in the test average about 231 samples. At 48 kHz and a chance of 0.01 that means a move
// roughly every 0.48 s, against one every few blocks at 0.15.
struct AutomationCase
{
    double rate;
    double seconds;
    double chanceOfMove; ///< per block; at 1 % the ramps settle between moves
};
} // namespace

// Engine and model run in step on the same blocks and controls. Outputs are gathered over the
// whole signal first, because the error limit depends on the model's peak.
TEST (CoplanEngine, AgreesWithReferenceModelUnderAutomatedControls)
{
    constexpr int maxBlock = 512;
    for (const auto [rate, seconds, chanceOfMove] :
         { AutomationCase { 44100.0, 3.0, 0.15 }, AutomationCase { 96000.0, 1.5, 0.15 }, AutomationCase { 48000.0, 8.0, 0.01 } })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, moves in " << chanceOfMove * 100.0 << " % of the blocks");
        const auto input = pluckedBass (rate, seconds, 21);

        CoplanEngine engine;
        coplan::installMeasuredVoicing (engine);
        engine.prepare (rate, maxBlock);
        // The model gets the kernels as the engine itself resamples them, so a difference points
        // to the processing and not to the resampling.
        reference::Engine model (rate, responseAt (rate, coplan_data::firPick), responseAt (rate, coplan_data::firFingers),
                                 responseAt (rate, coplan_bite::biteFir));

        std::mt19937 random { unsigned (rate) };
        reference::Controls controls;
        controls.attackDb = 2.39;
        std::vector<float> got;
        std::vector<double> expected;
        for (std::size_t pos = 0; pos < input.size();)
        {
            // About one block in ten has 0, 1 or 2 samples; the others have 1 to 512. An empty
            // block leaves pos where it is and the loop simply goes round again, with controls
            // that may have moved in between.
            const int wanted = std::uniform_int_distribution<int> (0, 9) (random) == 0
                                   ? std::uniform_int_distribution<int> (0, 2) (random)
                                   : std::uniform_int_distribution<int> (1, maxBlock) (random);
            const auto n = std::min (std::size_t (wanted), input.size() - pos);
            controls = nextControls (controls, chanceOfMove, random);
            apply (engine, controls);

            const std::vector<float> block (input.begin() + long (pos), input.begin() + long (pos + n));
            std::vector<float> out (n);
            engine.process (block.data(), out.data(), int (n));
            const auto modelOut = model.process (block, controls);
            got.insert (got.end(), out.begin(), out.end());
            expected.insert (expected.end(), modelOut.begin(), modelOut.end());
            pos += n;
        }

        double peak = 0.0;
        for (const auto value : expected)
            peak = std::max (peak, std::abs (value));
        // A silent model would make the comparison worthless, so the signal must be clearly
        // present first. The limit is then relative: a peak of 0.5 allows an error of 5.0e-6.
        ASSERT_GT (peak, 0.1);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR (got[i], expected[i], 1.0e-5 * peak) << "sample " << i;
    }
}

namespace
{
/** An engine with the measured kernels, prepared at 48 kHz for blocks of up to 512. */
struct EngineEdgeCases : testing::Test
{
    static constexpr int maxBlock = 512;

    // The kernels are installed before prepare(), which adapts them to the rate. Controls keep
    // their defaults, and no block has run yet, so a test can still set values that take effect at
    // once, without a ramp.
    static CoplanEngine preparedEngine (double rate = 48000.0)
    {
        CoplanEngine engine;
        coplan::installMeasuredVoicing (engine);
        engine.prepare (rate, maxBlock);
        return engine;
    }

    /** Runs the signal through in random block sizes; `before` may change controls before each block. */
    template <typename BeforeBlock>
    static std::vector<float> render (CoplanEngine& engine, const std::vector<float>& input, unsigned seed, BeforeBlock before)
    {
        // This one generator supplies the block sizes and whatever the callback draws. If two
        // renders with the same seed have callbacks that take different numbers of draws, their
        // blocks are cut differently from then on, and exact comparison loses its meaning.
        std::mt19937 random { seed };
        std::vector<float> out (input.size());
        for (std::size_t pos = 0; pos < input.size();)
        {
            const auto n = std::min (std::size_t (std::uniform_int_distribution<int> (1, maxBlock) (random)), input.size() - pos);
            // The callback runs after the size is drawn and before the block is processed. pos is
            // the first sample of that block, so a control set here holds from pos on.
            before (engine, random, pos);
            engine.process (input.data() + pos, out.data() + pos, int (n));
            pos += n;
        }
        return out;
    }

    // Takes nothing from the generator, so it can be paired with another callback that draws
    // nothing either.
    static void noChange (CoplanEngine&, std::mt19937&, std::size_t) {}

    static std::vector<float> sine (double frequency, double seconds, double rate = 48000.0)
    {
        std::vector<float> out (std::size_t (seconds * rate));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = float (0.5 * std::sin (6.283185307179586 * frequency * double (i) / rate));
        return out;
    }
};

// Attack, bite, tone and both levels can go beyond their limits, for instance up to 8 dB of attack
// where 6 is the most. Six draws are made per block whatever the values are.
void randomKnobs (CoplanEngine& engine, std::mt19937& random, std::size_t)
{
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    engine.attackDb = 8.0f * uniform (random);
    engine.bitePercent = 120.0f * uniform (random);
    engine.toneDb = -8.0f + 16.0f * uniform (random);
    engine.inLevelDb = -30.0f + 60.0f * uniform (random);
    engine.outLevelDb = -30.0f + 60.0f * uniform (random);
    engine.voiceIndex = std::uniform_int_distribution<int> (0, 2) (random);
}
} // namespace

// Equality is exact, so with the voice off and the levels at 0 dB the direct path may not add even
// a rounding error while attack and bite keep moving.
TEST_F (EngineEdgeCases, VoiceOffAtZeroDecibelsPassesInputExactly)
{
    const auto input = pluckedBass (48000.0, 1.0, 3);
    auto engine = preparedEngine();
    engine.voiceIndex = 0;
    const auto out = render (engine, input, 4, [] (CoplanEngine& e, std::mt19937& random, std::size_t) {
        // Attack and bite have no path to act on with the voice off.
        e.attackDb = std::uniform_real_distribution<float> (0.0f, 6.0f) (random);
        e.bitePercent = std::uniform_real_distribution<float> (0.0f, 100.0f) (random);
    });
    EXPECT_EQ (out, input);
}

TEST_F (EngineEdgeCases, BypassedFromTheFirstBlockGivesTheInputExactly)
{
    const auto input = pluckedBass (48000.0, 1.0, 5);
    auto engine = preparedEngine();
    // Set before the first block, bypass holds at once with no crossfade from the processed sound.
    // The wandering knobs, levels included, must then leave no trace.
    engine.bypassed = true;
    EXPECT_EQ (render (engine, input, 6, randomKnobs), input);
}

TEST_F (EngineEdgeCases, BypassCrossfadesOnAndOffAndLandsExactly)
{
    const auto input = pluckedBass (48000.0, 1.5, 7);
    // The signal has 72000 samples, so bypass is asked for between samples 24000 and 48000.
    const auto third = input.size() / 3;
    auto engine = preparedEngine();
    auto neverBypassed = preparedEngine();
    const auto out = render (engine, input, 8, [&] (CoplanEngine& e, std::mt19937&, std::size_t pos) {
        e.bypassed = pos > third && pos < 2 * third;
    });
    // Neither callback draws from the generator, so seed 8 cuts both renders into the same blocks.
    const auto reference = render (neverBypassed, input, 8, noChange);

    // After 20 time constants e^-20, about 2.0e-9, remains of the fade. That is below the
    // resolution of a float near 1, so exact equality is a fair demand.
    const auto settle = std::size_t (0.2 * 48000.0); // 20 time constants of the 10 ms crossfade
    // Bypass can change only at a block start, up to maxBlock samples after the chosen position.
    // Checking therefore begins at 24000 + 1 + 512 + 9600 = 34113 and ends at 48000, before a
    // block can switch it off.
    for (std::size_t i = third + 1 + maxBlock + settle; i < 2 * third; ++i)
        ASSERT_EQ (out[i], input[i]) << "sample " << i;
    // After bypass the output must equal that of an engine that was not bypassed, so the filters
    // and envelopes have to keep running on the input in the meantime.
    for (std::size_t i = 2 * third + maxBlock + settle; i < input.size(); ++i)
        ASSERT_EQ (out[i], reference[i]) << "sample " << i;
    // The switch itself is a crossfade, not a step.
    EXPECT_NE (out[third + maxBlock + 10], input[third + maxBlock + 10]);
}

TEST_F (EngineEdgeCases, FullBiteOnASteadySineAddsNothing)
{
    // Long enough for the envelopes to settle, so the second half has no onset.
    const auto input = sine (110.0, 2.0);
    auto withBite = preparedEngine();
    auto withoutBite = preparedEngine();
    const auto half = input.size() / 2;
    const auto bitten = render (withBite, input, 9, [half] (CoplanEngine& e, std::mt19937&, std::size_t pos) {
        // Both halves belong to one run, so the envelopes have had a full second of steady sine
        // when the bite comes on.
        e.bitePercent = pos >= half ? 100.0f : 0.0f;
    });
    const auto plain = render (withoutBite, input, 9, noChange);
    // From half + maxBlock on, the sample's block surely started with the bite at 100 %. Exact
    // equality means the bite contributes zero there, not merely little.
    for (std::size_t i = half + maxBlock; i < input.size(); ++i)
        ASSERT_EQ (bitten[i], plain[i]) << "sample " << i;
}

TEST_F (EngineEdgeCases, ZeroLengthBlockWritesNothingAndChangesNoState)
{
    const auto input = pluckedBass (48000.0, 0.1, 10);
    auto withEmpty = preparedEngine();
    auto without = preparedEngine();
    std::vector<float> a (input.size()), b (input.size());
    float untouched = 42.0f;
    for (std::size_t pos = 0; pos + 100 <= input.size(); pos += 100)
    {
        // An empty call goes before each block of 100, the first included. The controls stay at
        // their defaults, so ending the first-block period early has no ramp to cause, and the
        // outputs must match exactly.
        withEmpty.process (input.data() + pos, &untouched, 0);
        withEmpty.process (input.data() + pos, a.data() + pos, 100);
        without.process (input.data() + pos, b.data() + pos, 100);
    }
    EXPECT_EQ (untouched, 42.0f);
    EXPECT_EQ (a, b);
}

// Controls take effect at once in the first block and ramp afterwards. This fixes that an empty
// call counts as that first block, even with a null output.
TEST_F (EngineEdgeCases, ZeroLengthFirstBlockEndsTheFirstBlockPeriod)
{
    const auto input = sine (200.0, 0.01);
    auto engine = preparedEngine();
    auto fresh = preparedEngine();
    engine.voiceIndex = fresh.voiceIndex = 0;
    engine.process (input.data(), nullptr, 0); // snaps every control to 0 dB

    // Both engines get the same new level. One has had its first block and must ramp, the other
    // has not and must start at the new gain.
    engine.outLevelDb = fresh.outLevelDb = -24.0f;
    std::vector<float> ramped (64), snapped (64);
    engine.process (input.data(), ramped.data(), 64);
    fresh.process (input.data(), snapped.data(), 64);

    // -24 dB is a factor of 10^(-24/20), about 0.063. Sample 10 of the 200 Hz sine is about 0.129,
    // so dividing by it is sound, and at 48 kHz it lies only about 1 % into the 960 samples of a
    // 20 ms ramp.
    const float quietGain = std::pow (10.0f, -1.2f);
    EXPECT_FLOAT_EQ (snapped[10], quietGain * input[10]);
    // Ramped: the gain has only started its 20 ms way down from 1.
    EXPECT_GT (ramped[10] / input[10], 0.9f);
}

TEST_F (EngineEdgeCases, ControlsBeyondTheirRangeActAsTheLimit)
{
    // Function pointers suffice because the lambdas capture nothing. Each case sets one control
    // twice, once past its limit and once exactly on it.
    struct Case
    {
        const char* name;
        void (*beyond) (CoplanEngine&);
        void (*limit) (CoplanEngine&);
    };
    const Case cases[] = {
        { "attack above 6 dB", [] (CoplanEngine& e) { e.attackDb = 9.0f; }, [] (CoplanEngine& e) { e.attackDb = 6.0f; } },
        { "attack below 0 dB", [] (CoplanEngine& e) { e.attackDb = -3.0f; }, [] (CoplanEngine& e) { e.attackDb = 0.0f; } },
        { "bite above 100 %", [] (CoplanEngine& e) { e.bitePercent = 150.0f; }, [] (CoplanEngine& e) { e.bitePercent = 100.0f; } },
        { "bite below 0 %", [] (CoplanEngine& e) { e.bitePercent = -5.0f; }, [] (CoplanEngine& e) { e.bitePercent = 0.0f; } },
        { "tone above 6 dB", [] (CoplanEngine& e) { e.toneDb = 9.0f; }, [] (CoplanEngine& e) { e.toneDb = 6.0f; } },
        { "tone below -6 dB", [] (CoplanEngine& e) { e.toneDb = -9.0f; }, [] (CoplanEngine& e) { e.toneDb = -6.0f; } },
        { "input above 24 dB", [] (CoplanEngine& e) { e.inLevelDb = 30.0f; }, [] (CoplanEngine& e) { e.inLevelDb = 24.0f; } },
        { "output below -24 dB", [] (CoplanEngine& e) { e.outLevelDb = -40.0f; }, [] (CoplanEngine& e) { e.outLevelDb = -24.0f; } },
        { "voice above 2", [] (CoplanEngine& e) { e.voiceIndex = 7; }, [] (CoplanEngine& e) { e.voiceIndex = 2; } },
        { "voice below 0", [] (CoplanEngine& e) { e.voiceIndex = -3; }, [] (CoplanEngine& e) { e.voiceIndex = 0; } },
    };

    const auto input = pluckedBass (48000.0, 0.5, 11);
    for (const auto& c : cases)
    {
        auto beyond = preparedEngine();
        auto limit = preparedEngine();
        // Attack, bite and tone start at working values in both engines, so that the one control
        // under test acts on a sound in which the other stages take part. The case then overrides
        // its own control.
        for (auto* e : { &beyond, &limit })
        {
            e->attackDb = 2.39f;
            e->bitePercent = 50.0f;
            e->toneDb = 3.0f;
        }
        c.beyond (beyond);
        c.limit (limit);
        EXPECT_EQ (render (beyond, input, 12, noChange), render (limit, input, 12, noChange)) << c.name;
    }
}

// Going through 96 kHz and back must not change the result at 44.1 kHz. If a preparation resampled
// the kernel left by the one before, the errors would build up and the impulse response would
// differ.
TEST_F (EngineEdgeCases, EveryPreparationStartsFromTheInstalledKernels)
{
    std::vector<float> impulse (1500, 0.0f);
    impulse[0] = 1.0f;
    auto engine = preparedEngine (44100.0);
    engine.attackDb = 0.0f;
    const auto first = render (engine, impulse, 13, noChange);
    engine.prepare (96000.0, maxBlock);
    // Clears what the impulse left in the filters, so the second render starts from the same state
    // as the first.
    engine.reset();
    engine.prepare (44100.0, maxBlock);
    engine.reset();
    EXPECT_EQ (render (engine, impulse, 13, noChange), first);
}

TEST_F (EngineEdgeCases, WithoutABiteKernelTheBiteControlDoesNothing)
{
    const auto input = pluckedBass (48000.0, 0.5, 14);
    CoplanEngine noBite, zeroBite;
    for (auto* e : { &noBite, &zeroBite })
    {
        // Only the voice kernels are installed here, and no bite kernel. Full bite in one engine
        // must therefore sound the same as the default in the other.
        e->setVoiceKernels (coplan_data::firPick, coplan_data::firFingers, coplan_data::kernelTaps, coplan_data::kernelRate);
        e->prepare (48000.0, maxBlock);
    }
    noBite.bitePercent = 100.0f;
    EXPECT_EQ (render (noBite, input, 15, noChange), render (zeroBite, input, 15, noChange));
}

TEST_F (EngineEdgeCases, WithoutVoiceKernelsTheVoicesAreSilentAndTheBiteStillSounds)
{
    const auto input = pluckedBass (48000.0, 0.5, 14);
    // Installed kernels of zeros define what silent voices sound like. An engine with no voice
    // kernels at all must match that exactly, with the bite kernel present in both.
    const std::vector<float> silentTaps (std::size_t (coplan_data::kernelTaps), 0.0f);
    CoplanEngine noVoices, silentVoices;
    silentVoices.setVoiceKernels (silentTaps.data(), silentTaps.data(), coplan_data::kernelTaps, coplan_data::kernelRate);
    for (auto* e : { &noVoices, &silentVoices })
    {
        e->setBiteKernel (coplan_bite::biteFir, coplan_data::kernelTaps, coplan_data::kernelRate);
        e->prepare (48000.0, maxBlock);
        e->voiceIndex = 1;
        e->bitePercent = 100.0f;
    }
    const auto expected = render (silentVoices, input, 15, noChange);
    // Without this check, two silent outputs would also count as equal.
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), [] (float x) { return x != 0.0f; })) << "the bite should sound";
    EXPECT_EQ (render (noVoices, input, 15, noChange), expected);
}

namespace
{
/** Bass with one NaN and a burst of infinities of both signs, and the same bass with those samples silent. */
struct DamagedBass
{
    // The order of the two members matters: silenced is initialised as a copy of damaged, before
    // the constructor body damages the latter.
    std::vector<float> damaged, silenced;

    explicit DamagedBass (double rate)
        : damaged (pluckedBass (rate, 1.0, 16)), silenced (damaged)
    {
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        const auto infinity = std::numeric_limits<float>::infinity();
        const auto half = std::size_t (0.5 * rate), burst = std::size_t (0.7 * rate);
        damaged[half] = nan;
        // The burst mixes the signs, two positive infinities to one negative, because adding
        // infinities of opposite sign gives NaN, while a single sign could stay infinite.
        for (std::size_t i = burst; i < burst + 100; ++i)
            damaged[i] = i % 3 == 0 ? -infinity : infinity;
        silenced[half] = 0.0f;
        std::fill (silenced.begin() + long (burst), silenced.begin() + long (burst + 100), 0.0f);
    }
};

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}

// The settings are the same for every block, so voice, attack, bite and tone stay active while
// bypass flips in one block of 16 on average. The single draw per block does not depend on the
// signal, so damaged and clean renders stay in step.
void everyPathWithBypassFlips (CoplanEngine& e, std::mt19937& random, std::size_t)
{
    e.voiceIndex = 1;
    e.attackDb = 4.0f;
    e.bitePercent = 80.0f;
    e.toneDb = 3.0f;
    if (std::uniform_int_distribution<int> (0, 15) (random) == 0)
        e.bypassed = ! e.bypassed;
}
} // namespace

TEST_F (EngineEdgeCases, NonFiniteInputSamplesAreSilence)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const DamagedBass bass (rate);
        auto damaged = preparedEngine (rate), clean = preparedEngine (rate);
        const auto out = render (damaged, bass.damaged, 17, everyPathWithBypassFlips);
        // Checked before the comparison, since NaN equals nothing and would otherwise show only as
        // an unexplained mismatch.
        ASSERT_TRUE (allFinite (out));
        EXPECT_EQ (out, render (clean, bass.silenced, 17, everyPathWithBypassFlips));
    }
}

TEST_F (EngineEdgeCases, BypassedNonFiniteInputIsSilenceToo)
{
    const DamagedBass bass (48000.0);
    auto engine = preparedEngine();
    engine.bypassed = true;
    // Bypass is exact for finite samples, but the expected signal here is the silenced bass and
    // not the raw input: non-finite samples come out as zero.
    EXPECT_EQ (render (engine, bass.damaged, 18, noChange), bass.silenced);
}

TEST_F (EngineEdgeCases, OverflowingInputLeavesNoStuckState)
{
    // Finite, but far beyond any sum the filters can hold: the states overflow.
    auto input = pluckedBass (48000.0, 1.0, 19);
    // Fifty samples of the largest float with alternating sign. They are finite, so replacing
    // non-finite input does not catch them, and the 12 dB of input gain, a factor of about 4,
    // already takes them out of float range.
    for (std::size_t i = 10000; i < 10050; ++i)
        input[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    auto engine = preparedEngine();
    const auto out = render (engine, input, 20, [] (CoplanEngine& e, std::mt19937&, std::size_t) {
        e.attackDb = 6.0f;
        e.bitePercent = 100.0f;
        e.toneDb = -4.0f;
        e.inLevelDb = 12.0f;
    });
    ASSERT_TRUE (allFinite (out));
    // Half a second later the bass sounds again.
    double energy = 0.0;
    // Sample 34000 is about half a second after the last huge one. Over the remaining 14000
    // samples an energy of 1 means an RMS of about 0.0085, far above the noise, so an engine that
    // stayed silent would fail.
    for (std::size_t i = 34000; i < out.size(); ++i)
        energy += double (out[i]) * out[i];
    EXPECT_GT (energy, 1.0);
}

TEST_F (EngineEdgeCases, NonFiniteControlsKeepTheirLastFiniteValue)
{
    // The pointer to member lets one loop handle the five float controls, each with a value away
    // from zero so that falling back to 0 would be heard.
    struct Control
    {
        const char* name;
        float CoplanEngine::*member;
        float value;
    };
    const Control controls[] = {
        { "input level", &CoplanEngine::inLevelDb, 6.0f },
        { "bite", &CoplanEngine::bitePercent, 70.0f },
        { "attack", &CoplanEngine::attackDb, 5.0f },
        { "tone", &CoplanEngine::toneDb, -3.0f },
        { "output level", &CoplanEngine::outLevelDb, -4.0f },
    };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    const auto input = pluckedBass (48000.0, 0.5, 21);
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        // One engine gets garbage mixed in and the other keeps the value throughout. Equal output
        // means a bad value neither moves the control nor starts a ramp.
        auto hostile = preparedEngine(), steady = preparedEngine();
        // Until pos 4000 the value is finite in every block, so the engine has a last finite value
        // to keep. After that about one block in three gets NaN or an infinity.
        const auto got = render (hostile, input, 22, [&] (CoplanEngine& e, std::mt19937& random, std::size_t pos) {
            // The value holds for a while, then the host sends garbage now and then.
            e.*control.member = pos > 4000 && std::uniform_int_distribution<int> (0, 2) (random) == 0
                                    ? badValues[std::uniform_int_distribution<int> (0, 2) (random)]
                                    : control.value;
        });
        const auto expected = render (steady, input, 22, [&] (CoplanEngine& e, std::mt19937& random, std::size_t pos) {
            // The same draws from the generator, so both run the same block sizes.
            if (pos > 4000 && std::uniform_int_distribution<int> (0, 2) (random) == 0)
                std::uniform_int_distribution<int> (0, 2) (random);
            // Set whether or not the draws above were made; their results are thrown away, as they
            // only keep the generator in step.
            e.*control.member = control.value;
        });
        ASSERT_TRUE (allFinite (got));
        EXPECT_EQ (got, expected);
    }
}

TEST_F (EngineEdgeCases, UnusableRatesAndBlockSizesLeaveTheEngineUnprepared)
{
    const auto input = pluckedBass (48000.0, 0.1, 23);
    struct Preparation
    {
        double rate;
        int maxBlock;
    };
    // Zero, negative, non-finite and far too high rates, then block sizes below 1. Only one of the
    // two values is unusable in each entry, so each must be refused for its own sake.
    const Preparation unusable[] = {
        { 0.0, 512 },
        { -44100.0, 512 },
        { std::numeric_limits<double>::quiet_NaN(), 512 },
        { std::numeric_limits<double>::infinity(), 512 },
        { 2.0e6, 512 },
        { 48000.0, 0 },
        { 48000.0, -64 },
    };
    auto usable = preparedEngine();
    const auto working = render (usable, input, 24, noChange);
    for (const auto& p : unusable)
    {
        SCOPED_TRACE (testing::Message() << p.rate << " Hz, block " << p.maxBlock);
        // The engine is usable before the bad call, so the refusal must also undo the earlier
        // preparation. Reported block size 0 and input passed through unchanged are the signs of
        // the unprepared state.
        auto engine = preparedEngine();
        engine.prepare (p.rate, p.maxBlock);
        EXPECT_EQ (engine.getMaxBlockSize(), 0);
        EXPECT_EQ (render (engine, input, 24, noChange), input);
        // A usable preparation brings the voice back.
        engine.prepare (48000.0, maxBlock);
        // Same seed and same controls as the first working render, so the engine must also come
        // back with cleared history, not just with its kernels.
        EXPECT_EQ (render (engine, input, 24, noChange), working);
    }
}

TEST_F (EngineEdgeCases, LongBlocksAreProcessedInPreparedSlices)
{
    const auto input = pluckedBass (48000.0, 0.2, 25);
    // The 9600 samples go to one engine in a single call and to the other in 19 calls, 18 of 512
    // and one of 384. Equality requires that a long call behaves as if cut at the prepared size.
    auto whole = preparedEngine(), sliced = preparedEngine();
    std::vector<float> a (input.size()), b (input.size());
    whole.process (input.data(), a.data(), int (input.size()));
    for (std::size_t pos = 0; pos < input.size(); pos += maxBlock)
        sliced.process (input.data() + pos, b.data() + pos, int (std::min<std::size_t> (maxBlock, input.size() - pos)));
    EXPECT_EQ (a, b);
}

TEST_F (EngineEdgeCases, SkippingTheUnheardBiteChangesNoSample)
{
    // Plucked notes leave most blocks without an onset; every knob wanders.
    const auto input = pluckedBass (48000.0, 2.0, 26);
    // One engine may leave out the bite where it would not be heard, the other must compute it
    // regardless. The rest of their setup is the same.
    auto skipping = preparedEngine(), always = preparedEngine();
    always.setSkipsUnheardBite (false);
    // randomKnobs() still draws its bite value, which is then replaced by 100 %. A bite that
    // happened to be at 0 would give the skipping nothing to get wrong.
    const auto wander = [] (CoplanEngine& e, std::mt19937& random, std::size_t pos) {
        randomKnobs (e, random, pos);
        e.bitePercent = 100.0f;
    };
    const auto skipped = render (skipping, input, 27, wander);
    const auto full = render (always, input, 27, wander);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (skipped[i], full[i]) << "sample " << i; // equal values (+0 and -0 alike)
}

namespace
{
/** Knobs for one channel's engine, often at the values where a stage stands idle (no attack
    shaping, a neutral tone, a voice off), so two engines side by side disagree about which
    stages run. */
void idleOrRandomKnobs (CoplanEngine& engine, std::mt19937& random)
{
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    // The argument is drawn before the call and the 40 % chance inside it, so two draws are made
    // whether the result is 0 or the value. Engines given equal generators thus stay in step.
    const auto idleOr = [&] (float value) { return uniform (random) < 0.4f ? 0.0f : value; };
    engine.attackDb = idleOr (6.0f * uniform (random));
    engine.toneDb = idleOr (-6.0f + 12.0f * uniform (random));
    engine.bitePercent = idleOr (100.0f * uniform (random));
    engine.inLevelDb = -12.0f + 24.0f * uniform (random);
    engine.outLevelDb = -12.0f + 24.0f * uniform (random);
    engine.voiceIndex = std::uniform_int_distribution<int> (0, 2) (random);
    // Bypass is toggled rather than set, so it depends on the blocks before. Engines that should
    // agree must have had the same sequence of calls.
    if (uniform (random) < 0.1f)
        engine.bypassed = ! engine.bypassed;
}

struct SideBySideCase
{
    const char* name;
    int secondMaxBlock; ///< the right engine's preparation; another size than the left's runs them in turn
};
} // namespace

// Two channels run once through the joint call and once through separate engines, with the same
// cuts and knobs. Sharing the work must not let one channel affect the other, even in the last
// bit.
TEST (CoplanEngine, EnginesSideBySideGiveExactlyWhatEachGivesAlone)
{
    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;
    const std::vector<float> left = pluckedBass (rate, 2.0, 31), right = pluckedBass (rate, 2.0, 32);
    for (const auto& [name, secondMaxBlock] : { SideBySideCase { "prepared alike", maxBlock }, SideBySideCase { "prepared for other sizes", 300 } })
    {
        SCOPED_TRACE (name);
        std::array<CoplanEngine, 2> together, alone;
        // The outer loop prepares both sets the same way. In the second case the right engine is
        // prepared for 300, so blocks of up to 512 also exceed its limit.
        for (auto* pair : { &together, &alone })
            for (std::size_t c = 0; c < 2; ++c)
            {
                coplan::installMeasuredVoicing ((*pair)[c]);
                (*pair)[c].prepare (rate, c == 0 ? maxBlock : secondMaxBlock);
            }

        std::mt19937 random { 33 };
        // The buffers start as copies of the input because processing is done in place: a block is
        // read from the same memory it is written to.
        std::array<std::vector<float>, 2> gotTogether { left, right }, gotAlone { left, right };
        for (std::size_t pos = 0; pos < left.size();)
        {
            // The lower bound of 0 lets empty joint calls occur, which must leave both engines as
            // an empty single call does.
            const auto n = std::min (std::size_t (std::uniform_int_distribution<int> (0, maxBlock) (random)), left.size() - pos);
            for (std::size_t c = 0; c < 2; ++c)
            {
                // Each channel's engines get the same knobs; the two channels get their own.
                const auto seed = random();
                // Two generators with the same seed give the joint and the separate engine of a
                // channel identical knobs. A fresh seed per channel lets the channels differ, so
                // one may idle a stage that the other runs.
                std::mt19937 knobs { seed }, sameKnobs { seed };
                idleOrRandomKnobs (together[c], knobs);
                idleOrRandomKnobs (alone[c], sameKnobs);
            }
            CoplanEngine::processSideBySide ({ &together[0], &together[1] }, { gotTogether[0].data() + pos, gotTogether[1].data() + pos },
                                             { gotTogether[0].data() + pos, gotTogether[1].data() + pos }, int (n));
            for (std::size_t c = 0; c < 2; ++c)
                alone[c].process (gotAlone[c].data() + pos, gotAlone[c].data() + pos, int (n));
            pos += n;
        }

        for (std::size_t c = 0; c < 2; ++c)
        {
            // If the output were still the input, both ways would agree without having processed
            // anything.
            ASSERT_NE (gotAlone[c], c == 0 ? left : right) << "channel " << c << " was never voiced";
            // The bytes are compared, so +0 and -0 count as different here, unlike in a comparison
            // with ASSERT_EQ.
            for (std::size_t i = 0; i < left.size(); ++i)
                ASSERT_EQ (std::memcmp (&gotTogether[c][i], &gotAlone[c][i], sizeof (float)), 0)
                    << "channel " << c << ", sample " << i << ": " << gotTogether[c][i] << " side by side, " << gotAlone[c][i] << " alone";
        }
    }
}

/*
 * Checks a two-output FIR convolver against a direct double-precision convolution, and against a
 * second convolver whose calls are cut differently, emptied, moved or reset. Seeded random kernels
 * and signals go through run(), which walks the input block by block and gathers outputs A and B
 * in buffers that start as NaN, so an unwritten sample stays recognisable. Kernels are handed over
 * reversed in time, with the tap for the newest sample last. prepare() must come before process(),
 * and process() carries its history from one call to the next. Comparisons with the reference
 * allow for float rounding, while two convolvers on one path must give equal values.
 */
#include "dsp/DualFIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using coplan::DualFIR;
using coplan::SimdPath;

// The order counts: the first path found becomes perPath[0], the baseline the others are compared
// with. A path that isSupported() turns down is left out, so the tests pass over it instead of
// failing.
std::vector<SimdPath> supportedPaths()
{
    std::vector<SimdPath> paths;
    for (auto path : { SimdPath::sse2, SimdPath::avx2, SimdPath::avx512 })
        if (DualFIR::isSupported (path))
            paths.push_back (path);
    return paths;
}

// The same size and seed give the same signal again, so two convolvers can be fed alike and a
// failing sample can be reproduced. Values lie between -1 and 1.
std::vector<float> randomSignal (std::size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> signal (size);
    for (auto& x : signal)
        x = value (random);
    return signal;
}

/** Direct double-precision convolution with a reversed kernel (kernel[k] = h[L - 1 - k]). */
struct Reference
{
    // Cancelling products can leave a value near zero although the float sum went through large
    // terms. An error limit relative to value would then be far too strict, so the tests scale it
    // by this sum of magnitudes.
    std::vector<double> value, scale; // scale: sum of |products|, to judge float rounding
};

// Input before the first sample counts as silence, which is what m <= i does. With 3 taps and i =
// 1, the sum is kernel[2] * input[1] + kernel[1] * input[0], and kernel[0] has no sample to meet
// yet. A convolver must therefore start from an empty history to match.
Reference referenceConvolution (const std::vector<float>& reversedKernel, const std::vector<float>& input)
{
    const auto taps = reversedKernel.size();
    Reference ref { std::vector<double> (input.size()), std::vector<double> (input.size()) };
    for (std::size_t i = 0; i < input.size(); ++i)
        for (std::size_t m = 0; m < taps && m <= i; ++m)
        {
            const double product = double (reversedKernel[taps - 1 - m]) * double (input[i - m]);
            ref.value[i] += product;
            ref.scale[i] += std::abs (product);
        }
    return ref;
}

/** Block sizes cycling through the awkward ones, up to maxBlock. */
std::vector<int> blockSizes (std::size_t total, int maxBlock, unsigned seed)
{
    // With total 100 and maxBlock 16 the fixed part gives 1, 7, 16, 16, 3, 16, 16, 16, which makes
    // 91, and random sizes cut to what is left fill the last 9. maxBlock must be at least 1, or
    // the loop would make no progress.
    const int fixed[] = { 1, 7, 64, 512, 3, 16, 17, 255 };
    std::mt19937 random (seed);
    std::vector<int> sizes;
    for (std::size_t done = 0, index = 0; done < total; ++index)
    {
        int size = index < std::size (fixed) ? fixed[index] : std::uniform_int_distribution<int> (1, maxBlock) (random);
        // The last term makes the sizes add up to exactly total, so run() neither reads past the
        // input nor leaves a tail unwritten.
        size = std::min ({ size, maxBlock, int (total - done) });
        sizes.push_back (size);
        done += std::size_t (size);
    }
    return sizes;
}

struct Outputs
{
    std::vector<float> a, b;
};

/** Runs a whole signal through a convolver in the given blocks; flags chosen per block by the caller. */
template <typename Flags>
Outputs run (DualFIR& fir, const std::vector<float>& input, const std::vector<int>& sizes, Flags flagsForBlock)
{
    // NaN compares unequal to everything, so a sample that process() skipped cannot pass a
    // comparison by chance, and std::isnan finds it. If the sizes cover less than the input, the
    // tail stays NaN as well.
    Outputs out { std::vector<float> (input.size(), NAN), std::vector<float> (input.size(), NAN) };
    std::size_t pos = 0;
    for (std::size_t block = 0; block < sizes.size(); ++block)
    {
        const auto [computeA, computeB] = flagsForBlock (block);
        // Both output pointers are passed even when a flag is clear, so a write in spite of the
        // flag lands in the buffer, where a test can see it.
        fir.process (input.data() + pos, out.a.data() + pos, out.b.data() + pos, sizes[block], computeA, computeB);
        pos += std::size_t (sizes[block]);
    }
    return out;
}

// The block index is ignored, but run() passes it to whatever flag function it is given.
const auto bothOutputs = [] (std::size_t) { return std::pair { true, true }; };

// The prepared tap counts at 22.05, 32, 44.1, 48, 88.2, 96, 176.4 and 192 kHz.
const int preparedLengths[] = { 236, 342, 471, 512, 941, 1024, 1882, 2048 };
} // namespace

// Two convolvers run per path. The first changes its flags from block to block and is held to the
// reference; the second computes both outputs throughout, which gives gapless signals to compare
// between paths.
TEST (DualFIR, EveryPathMatchesDoublePrecisionReferenceAtEveryPreparedLength)
{
    constexpr int maxBlock = 512;
    for (const int length : preparedLengths)
    {
        const auto kernelA = randomSignal (std::size_t (length), unsigned (length));
        const auto kernelB = randomSignal (std::size_t (length), unsigned (length) + 1);
        // The extra 1500 samples make the signal longer than the kernel, so the growing start and
        // the full window are both checked.
        const auto input = randomSignal (std::size_t (length) + 1500, 7);
        const auto refA = referenceConvolution (kernelA, input);
        const auto refB = referenceConvolution (kernelB, input);
        const auto sizes = blockSizes (input.size(), maxBlock, unsigned (length));

        std::vector<Outputs> perPath;
        for (const auto path : supportedPaths())
        {
            SCOPED_TRACE (testing::Message() << "length " << length << ", path " << int (path));
            DualFIR fir;
            fir.prepare (kernelA.data(), kernelB.data(), length, maxBlock, path);
            // Both outputs, A only and B only in turn: the history must follow in every case.
            const auto out = run (fir, input, sizes, [] (std::size_t block) {
                // Block 0 computes both outputs, block 1 only A, block 2 only B, then the pattern
                // repeats. The checks below use the same two conditions, so the three places must
                // change together.
                return std::pair { block % 3 != 2, block % 3 != 1 };
            });

            std::size_t pos = 0;
            for (std::size_t block = 0; block < sizes.size(); ++block)
                for (int j = 0; j < sizes[block]; ++j, ++pos)
                {
                    // The limit grows with the summed magnitudes: at a scale of 100 an error of
                    // 0.001 passes. The tiny constant keeps the limit above zero where the scale
                    // itself is zero.
                    if (block % 3 != 2)
                        ASSERT_NEAR (out.a[pos], refA.value[pos], 1.0e-5 * refA.scale[pos] + 1.0e-30) << "sample " << pos;
                    else
                        ASSERT_TRUE (std::isnan (out.a[pos])) << "output A written with its flag clear";
                    if (block % 3 != 1)
                        ASSERT_NEAR (out.b[pos], refB.value[pos], 1.0e-5 * refB.scale[pos] + 1.0e-30) << "sample " << pos;
                    else
                        ASSERT_TRUE (std::isnan (out.b[pos])) << "output B written with its flag clear";
                }
            DualFIR both;
            both.prepare (kernelA.data(), kernelB.data(), length, maxBlock, path);
            perPath.push_back (run (both, input, sizes, bothOutputs));
        }

        // Every path gives the same sound as the baseline, to float rounding (an older
        // processor must sound the same).
        for (std::size_t p = 1; p < perPath.size(); ++p)
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // Two paths may each be off by 1.0e-5 of the scale in opposite directions, hence
                // twice the limit used against the reference.
                ASSERT_NEAR (perPath[p].a[i], perPath[0].a[i], 2.0e-5 * refA.scale[i] + 1.0e-30) << "path " << p << " sample " << i;
                ASSERT_NEAR (perPath[p].b[i], perPath[0].b[i], 2.0e-5 * refB.scale[i] + 1.0e-30) << "path " << p << " sample " << i;
            }
    }
}

// Block sizes a host hands over: below, at and around one vector row (4, 8 or 16 outputs)
// and one tile of rows, odd sizes from split cycles and PipeWire quanta, and large ones.
const int hostBlockSizes[] = { 1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100, 127, 512, 1000, 1023 };

// Here the block size is constant and equal to the prepared maximum, so sizes around the vector
// and tile widths come up at full length in call after call. Output A is also computed alone,
// which must meet the same limit as A computed together with B.
TEST (DualFIR, EveryPathMatchesTheReferenceAtEveryPreparedLengthForEveryBlockSize)
{
    for (const int length : preparedLengths)
    {
        const auto kernelA = randomSignal (std::size_t (length), unsigned (length) + 2);
        const auto kernelB = randomSignal (std::size_t (length), unsigned (length) + 3);
        const auto input = randomSignal (std::size_t (length) + 2100, unsigned (length) + 4);
        const auto refA = referenceConvolution (kernelA, input);
        const auto refB = referenceConvolution (kernelB, input);

        for (const auto path : supportedPaths())
            for (const int size : hostBlockSizes)
            {
                DualFIR fir;
                fir.prepare (kernelA.data(), kernelB.data(), length, size, path);
                // The division drops an incomplete last block: 2336 samples in blocks of 1000 give
                // two calls. The 336 samples left over stay NaN, and covered keeps them out of the
                // comparison.
                const std::vector<int> sizes (input.size() / std::size_t (size), size);
                const auto both = run (fir, input, sizes, bothOutputs);
                DualFIR single;
                single.prepare (kernelA.data(), kernelB.data(), length, size, path);
                const auto onlyA = run (single, input, sizes, [] (std::size_t) { return std::pair { true, false }; });

                const std::size_t covered = sizes.size() * std::size_t (size);
                for (std::size_t i = 0; i < covered; ++i)
                {
                    const double toleranceA = 1.0e-5 * refA.scale[i] + 1.0e-30;
                    ASSERT_NEAR (both.a[i], refA.value[i], toleranceA) << "length " << length << ", path " << int (path) << ", block " << size << ": sample " << i;
                    ASSERT_NEAR (both.b[i], refB.value[i], 1.0e-5 * refB.scale[i] + 1.0e-30) << "length " << length << ", path " << int (path) << ", block " << size << ": sample " << i;
                    ASSERT_NEAR (onlyA.a[i], refA.value[i], toleranceA) << "length " << length << ", path " << int (path) << ", block " << size << ", A alone: sample " << i;
                }
            }
    }
}

// Comparison with the reference would hide small differences between block sizes. Here one call
// over the whole signal sets the expected values, and the same signal in smaller calls must
// reproduce them with no tolerance.
TEST (DualFIR, OutputIsTheSameToTheLastBitHoweverTheCallsAreCut)
{
    const int length = 1024;
    const auto kernelA = randomSignal (std::size_t (length), 21);
    const auto kernelB = randomSignal (std::size_t (length), 22);
    // Long enough for the history to run out of room and move back to its front.
    const auto input = randomSignal (12 * std::size_t (length), 23);

    for (const auto path : supportedPaths())
    {
        DualFIR whole;
        whole.prepare (kernelA.data(), kernelB.data(), length, int (input.size()), path);
        const auto expected = run (whole, input, { int (input.size()) }, bothOutputs);

        for (const int size : hostBlockSizes)
        {
            DualFIR cut;
            cut.prepare (kernelA.data(), kernelB.data(), length, size, path);
            // The size is both the prepared maximum and the upper limit for the cuts, so lengths
            // vary within one run. For size 1 the limit turns the whole list into ones.
            const auto got = run (cut, input, blockSizes (input.size(), size, unsigned (size)), bothOutputs);
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                ASSERT_EQ (got.a[i], expected.a[i]) << "path " << int (path) << ", blocks up to " << size << ": sample " << i;
                ASSERT_EQ (got.b[i], expected.b[i]) << "path " << int (path) << ", blocks up to " << size << ": sample " << i;
            }
        }
    }
}

TEST (DualFIR, NonFiniteInputSamplesLeaveTheOutputOnceTheyLeaveTheWindow)
{
    // A length that is not a whole number of vectors on any path, so padded taps read past
    // the newest sample, where the history once held the bad samples.
    const int length = 471;
    const auto kernel = randomSignal (std::size_t (length), 31);
    const auto clean = randomSignal (12 * std::size_t (length), 32);
    // The bad samples sit at 5, 42, 79 and so on up to 1411, spaced so that windows of 471 taps
    // hold several at once.
    const std::size_t badUntil = 3 * std::size_t (length);

    for (const float bad : { NAN, INFINITY, -INFINITY })
        for (const auto path : supportedPaths())
            for (const int size : { 1, 16, 17, 100, 1023 })
            {
                auto dirty = clean, zeroed = clean;
                for (std::size_t i = 5; i < badUntil; i += 37)
                {
                    dirty[i] = bad;
                    zeroed[i] = 0.0f;
                }
                // Both convolvers get the same cuts and differ only in the bad samples, which are
                // zero in the second. Once those have left the window the two sums have identical
                // terms, so exact equality can be asked for.
                DualFIR withBad, withZeros;
                withBad.prepare (kernel.data(), kernel.data(), length, size, path);
                withZeros.prepare (kernel.data(), kernel.data(), length, size, path);
                const auto sizes = blockSizes (clean.size(), size, 5);
                const auto got = run (withBad, dirty, sizes, bothOutputs);
                const auto expected = run (withZeros, zeroed, sizes, bothOutputs);

                // An output reads back 470 samples, so the last bad one, at 1411, reaches output
                // 1881 at most. The comparison starts at 1413 + 471 = 1884 and demands full
                // recovery from there on.
                for (std::size_t i = badUntil + std::size_t (length); i < clean.size(); ++i)
                {
                    ASSERT_EQ (got.a[i], expected.a[i]) << bad << ", path " << int (path) << ", blocks up to " << size << ": sample " << i;
                    ASSERT_EQ (got.b[i], expected.b[i]) << bad << ", path " << int (path) << ", blocks up to " << size << ": sample " << i;
                }
            }
}

// The sum for a sample is that sample times 1 plus products with zero, which involves no rounding.
// Equality is therefore exact, and a window shifted by even one sample would show.
TEST (DualFIR, IdentityKernelPassesInputExactlyFromTheFirstCall)
{
    const auto input = randomSignal (3000, 3);
    for (const auto path : supportedPaths())
    {
        std::vector<float> identity (471, 0.0f);
        identity.back() = 1.0f; // h = {1, 0, 0, ...} stored reversed
        DualFIR fir;
        fir.prepare (identity.data(), identity.data(), int (identity.size()), 512, path);
        const auto out = run (fir, input, blockSizes (input.size(), 512, 9), bothOutputs);
        EXPECT_EQ (out.a, input) << "path " << int (path);
        EXPECT_EQ (out.b, input) << "path " << int (path);
    }
}

TEST (DualFIR, ImpulseReproducesTheResponseAcrossCallsOfAnySize)
{
    const auto response = randomSignal (512, 11);
    // The kernel goes in reversed, so the impulse must bring the response back out in its original
    // order, as response[m] at sample m.
    const std::vector<float> reversed (response.rbegin(), response.rend());
    std::vector<float> impulse (700, 0.0f);
    impulse[0] = 1.0f;

    for (const auto path : supportedPaths())
        for (const int size : { 1, 7, 64, 512 })
        {
            DualFIR fir;
            // The preparation stays at 512 while the cuts shrink, so the response is also spread
            // over many calls far shorter than the prepared block. The samples from 512 to 699
            // must be zero again.
            fir.prepare (reversed.data(), reversed.data(), 512, 512, path);
            const auto out = run (fir, impulse, blockSizes (impulse.size(), size, 1), bothOutputs);
            for (std::size_t m = 0; m < impulse.size(); ++m)
                ASSERT_EQ (out.a[m], m < response.size() ? response[m] : 0.0f) << "path " << int (path) << " block " << size << " tap " << m;
        }
}

TEST (DualFIR, CallsWithBothFlagsClearStillAdvanceTheHistory)
{
    const auto kernel = randomSignal (1024, 5);
    const auto input = randomSignal (5000, 6);
    const auto sizes = blockSizes (input.size(), 256, 2);

    for (const auto path : supportedPaths())
    {
        DualFIR always, sometimes;
        always.prepare (kernel.data(), kernel.data(), 1024, 256, path);
        sometimes.prepare (kernel.data(), kernel.data(), 1024, 256, path);
        const auto expected = run (always, input, sizes, bothOutputs);
        const auto got = run (sometimes, input, sizes, [] (std::size_t block) {
            // Odd blocks compute nothing. With 1024 taps and blocks of at most 256, the outputs of
            // an even block reach back through skipped ones, so a history that stood still there
            // would give wrong sums.
            return std::pair { block % 2 == 0, block % 2 == 0 };
        });

        // pos moves on through the skipped blocks too, or the two signals would be compared at the
        // wrong places.
        std::size_t pos = 0;
        for (std::size_t block = 0; block < sizes.size(); ++block)
            for (int j = 0; j < sizes[block]; ++j, ++pos)
                if (block % 2 == 0)
                    ASSERT_EQ (got.a[pos], expected.a[pos]) << "path " << int (path) << " sample " << pos;
    }
}

TEST (DualFIR, EmptyCallWritesNothingAndKeepsTheHistory)
{
    const auto kernel = randomSignal (512, 8);
    const auto input = randomSignal (128, 9);

    for (const auto path : supportedPaths())
    {
        DualFIR withEmpty, without;
        withEmpty.prepare (kernel.data(), kernel.data(), 512, 64, path);
        without.prepare (kernel.data(), kernel.data(), 512, 64, path);

        std::vector<float> a (128), b (128), expectedA (128), expectedB (128);
        withEmpty.process (input.data(), a.data(), b.data(), 64, true, true);
        without.process (input.data(), expectedA.data(), expectedB.data(), 64, true, true);

        // Two separate markers tell a stray write to A from one to B. The call passes real input
        // and set flags, so the zero count alone must stop it.
        float untouched[2] = { 42.0f, 43.0f };
        withEmpty.process (input.data() + 64, untouched, untouched + 1, 0, true, true);
        EXPECT_EQ (untouched[0], 42.0f);
        EXPECT_EQ (untouched[1], 43.0f);

        // The stream goes on from the same input position, so an empty call that moved the history
        // would show in these 64 samples.
        withEmpty.process (input.data() + 64, a.data() + 64, b.data() + 64, 64, true, true);
        without.process (input.data() + 64, expectedA.data() + 64, expectedB.data() + 64, 64, true, true);
        EXPECT_EQ (a, expectedA) << "path " << int (path);
        EXPECT_EQ (b, expectedB) << "path " << int (path);
    }
}

TEST (DualFIR, ResetRestartsFromSilence)
{
    const auto kernel = randomSignal (342, 12);
    const auto input = randomSignal (400, 13);
    DualFIR used, fresh;
    used.prepare (kernel.data(), kernel.data(), 342, 400);
    fresh.prepare (kernel.data(), kernel.data(), 342, 400);

    std::vector<float> scratch (400), a (400), expected (400);
    // The first pass fills the history. Without a working reset(), the leftovers would reach the
    // first 341 outputs of the second pass through the 342 taps. Output B is null, which goes with
    // its clear flag.
    used.process (input.data(), scratch.data(), nullptr, 400, true, false);
    used.reset();
    used.process (input.data(), a.data(), nullptr, 400, true, false);
    fresh.process (input.data(), expected.data(), nullptr, 400, true, false);
    EXPECT_EQ (a, expected);
}

// The loops read through pointers into the convolver's own arrays: a copy would
// read its original's, so only moving is allowed.
static_assert (! std::is_copy_constructible_v<DualFIR> && ! std::is_copy_assignable_v<DualFIR>);
static_assert (std::is_nothrow_move_constructible_v<DualFIR> && std::is_nothrow_move_assignable_v<DualFIR>);

TEST (DualFIR, CallsLongerThanThePreparedBlockRunInSlices)
{
    const auto kernel = randomSignal (471, 9);
    const auto input = randomSignal (3000, 10);
    // The sizes add up to the 3000 input samples. In steps of 64, the call of 700 takes ten full
    // slices and one of 60, and the call of 2235 takes 34 and one of 59.
    const std::vector<int> sizes { 1, 700, 64, 2235 }; // two calls far beyond the 64 prepared

    for (const auto path : supportedPaths())
    {
        DualFIR wide, narrow;
        // The wide convolver is prepared for 3000 samples, so these calls stay within its limit
        // and give the expected result for the narrow one.
        wide.prepare (kernel.data(), kernel.data(), 471, 3000, path);
        narrow.prepare (kernel.data(), kernel.data(), 471, 64, path);
        const auto expected = run (wide, input, sizes, bothOutputs);
        const auto got = run (narrow, input, sizes, bothOutputs);
        EXPECT_EQ (got.a, expected.a) << "path " << int (path);
        EXPECT_EQ (got.b, expected.b) << "path " << int (path);
    }
}

TEST (DualFIR, MovedConvolverKeepsItsStream)
{
    const auto kernel = randomSignal (236, 11);
    const auto input = randomSignal (800, 12);
    const std::vector<int> sizes { 300, 500 };

    DualFIR reference, original;
    reference.prepare (kernel.data(), kernel.data(), 236, 512);
    original.prepare (kernel.data(), kernel.data(), 236, 512);
    const auto expected = run (reference, input, sizes, bothOutputs);

    Outputs got { std::vector<float> (800), std::vector<float> (800) };
    original.process (input.data(), got.a.data(), got.b.data(), 300, true, true);
    // The move happens in mid-stream, with 300 samples already taken. The next 235 outputs still
    // need samples from before it, so the history and the pointers into it must both survive. The
    // reference run is cut at the same place.
    DualFIR moved (std::move (original));
    moved.process (input.data() + 300, got.a.data() + 300, got.b.data() + 300, 500, true, true);
    EXPECT_EQ (got.a, expected.a);
}

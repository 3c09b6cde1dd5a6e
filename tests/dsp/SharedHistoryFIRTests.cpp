/*
 * Feeds seeded noise, impulses and damaged samples through a convolver that applies up to three
 * kernels to one input stream, and checks what comes out. Expected values come from a
 * double-precision reference, from the input or response itself, or from a second convolver given
 * the same samples under other conditions. Kernels are handed over reversed, the newest tap last.
 * Each convolver is prepared before its first call and keeps its history between calls, so a
 * comparison needs its own fresh instance and must present the samples in stream order.
 */
#include "ConvolverTestSupport.h"
#include "dsp/SharedHistoryFIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using namespace convolver_testing;
using coplan::SharedHistoryFIR;
using coplan::SimdPath;
} // namespace

// Two convolvers run per path: one with a changing set of outputs, checked against the reference,
// and one with the three outputs in each call, kept for comparing the paths with each other.
TEST (SharedHistoryFIR, EveryPathMatchesDoublePrecisionReferenceAtEveryPreparedLength)
{
    constexpr int maxBlock = 512;
    for (const int length : preparedLengths)
    {
        // Different seeds give the three kernels different taps, so an output computed with a
        // neighbour's kernel would miss its reference.
        const std::vector<float> kernels[] = { randomSignal (std::size_t (length), unsigned (length)),
                                               randomSignal (std::size_t (length), unsigned (length) + 1),
                                               randomSignal (std::size_t (length), unsigned (length) + 5) };
        // The extra 1500 samples keep the stream running well after the window has filled with
        // input.
        const auto input = randomSignal (std::size_t (length) + 1500, 7);
        const Reference refs[] = { referenceConvolution (kernels[0], input), referenceConvolution (kernels[1], input),
                                   referenceConvolution (kernels[2], input) };
        // The cuts are drawn once per length and reused for each path, so the paths differ only in
        // the arithmetic they use.
        const auto sizes = blockSizes (input.size(), maxBlock, unsigned (length));

        // Entry 0 belongs to the first supported path and serves as the baseline below.
        std::vector<Outputs> perPath;
        for (const auto path : supportedPaths())
        {
            SCOPED_TRACE (testing::Message() << "length " << length << ", path " << int (path));
            SharedHistoryFIR fir;
            fir.prepare ({ kernels[0].data(), kernels[1].data(), kernels[2].data() }, length, maxBlock, path);
            expectOutputsMatchReferences (run (fir, input, sizes, changingOutputs), refs, sizes, changingOutputs);
            // A fatal assertion inside a helper returns from that helper only, so the test has to
            // stop itself here.
            if (HasFatalFailure())
                return;
            // A fresh instance is needed because the first one already holds the end of the stream
            // in its history. This one is asked for the three outputs throughout, which leaves no
            // gaps in the samples compared later.
            SharedHistoryFIR all;
            all.prepare ({ kernels[0].data(), kernels[1].data(), kernels[2].data() }, length, maxBlock, path);
            perPath.push_back (run (all, input, sizes, allOutputs));
        }

        // Every path gives the same sound as the baseline, to float rounding (an older
        // processor must sound the same).
        for (std::size_t p = 1; p < perPath.size(); ++p)
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // Two paths that each stay within 1e-5 of the reference can lie 2e-5 apart, hence
                // the doubled factor. The tolerance grows with the reference's scale at that
                // sample, and 1e-30 keeps it above zero where the scale is zero.
                ASSERT_NEAR (perPath[p].a[i], perPath[0].a[i], 2.0e-5 * refs[0].scale[i] + 1.0e-30) << "path " << p << " sample " << i;
                ASSERT_NEAR (perPath[p].b[i], perPath[0].b[i], 2.0e-5 * refs[1].scale[i] + 1.0e-30) << "path " << p << " sample " << i;
                ASSERT_NEAR (perPath[p].c[i], perPath[0].c[i], 2.0e-5 * refs[2].scale[i] + 1.0e-30) << "path " << p << " sample " << i;
            }
    }
}

// Block sizes a host hands over: below, at and around one vector row (4, 8 or 16 outputs)
// and one tile of rows, odd sizes from split cycles and PipeWire quanta, and large ones.
const int hostBlockSizes[] = { 1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100, 127, 512, 1000, 1023 };

// Here the prepared maximum equals the call size, so each call fills the block it was prepared
// for. The reference is computed once per length and shared by the paths and sizes.
TEST (SharedHistoryFIR, EveryPathMatchesTheReferenceAtEveryPreparedLengthForEveryBlockSize)
{
    for (const int length : preparedLengths)
    {
        const auto kernelA = randomSignal (std::size_t (length), unsigned (length) + 2);
        const auto kernelB = randomSignal (std::size_t (length), unsigned (length) + 3);
        const auto kernelC = randomSignal (std::size_t (length), unsigned (length) + 6);
        const auto input = randomSignal (std::size_t (length) + 2100, unsigned (length) + 4);
        const auto refA = referenceConvolution (kernelA, input);
        const auto refB = referenceConvolution (kernelB, input);
        const auto refC = referenceConvolution (kernelC, input);

        for (const auto path : supportedPaths())
            for (const int size : hostBlockSizes)
            {
                SharedHistoryFIR fir;
                fir.prepare ({ kernelA.data(), kernelB.data(), kernelC.data() }, length, size, path);
                // The division drops the remainder, so only whole blocks are run. A length of 512
                // gives 2612 input samples; with blocks of 1000 that makes two calls, and the last
                // 612 samples are not fed in.
                const std::vector<int> sizes (input.size() / std::size_t (size), size);
                const auto all = run (fir, input, sizes, allOutputs);
                SharedHistoryFIR single;
                single.prepare ({ kernelA.data(), kernelB.data(), kernelC.data() }, length, size, path);
                // Asking for one output may take another route through the loops than asking for
                // three, so A is checked alone as well. The lambda ignores the block index and
                // gives the same answer for each call.
                const auto onlyA = run (single, input, sizes, [] (std::size_t) { return Asked { true, false, false }; });

                // Samples past this point were not processed and have no output to compare.
                const std::size_t covered = sizes.size() * std::size_t (size);
                for (std::size_t i = 0; i < covered; ++i)
                {
                    const double toleranceA = 1.0e-5 * refA.scale[i] + 1.0e-30;
                    ASSERT_NEAR (all.a[i], refA.value[i], toleranceA) << "length " << length << ", path " << int (path) << ", block " << size << ": sample " << i;
                    ASSERT_NEAR (all.b[i], refB.value[i], 1.0e-5 * refB.scale[i] + 1.0e-30) << "length " << length << ", path " << int (path) << ", block " << size << ": sample " << i;
                    ASSERT_NEAR (all.c[i], refC.value[i], 1.0e-5 * refC.scale[i] + 1.0e-30) << "length " << length << ", path " << int (path) << ", block " << size << ": sample " << i;
                    ASSERT_NEAR (onlyA.a[i], refA.value[i], toleranceA) << "length " << length << ", path " << int (path) << ", block " << size << ", A alone: sample " << i;
                }
            }
    }
}

// Float addition depends on its order, so exact equality holds only if an output sample sums its
// products in the same order wherever it falls within a call. A tolerance would hide a change in
// that order.
TEST (SharedHistoryFIR, OutputIsTheSameToTheLastBitHoweverTheCallsAreCut)
{
    const int length = 1024;
    const auto kernelA = randomSignal (std::size_t (length), 21);
    const auto kernelB = randomSignal (std::size_t (length), 22);
    const auto kernelC = randomSignal (std::size_t (length), 24);
    // Long enough for the history to run out of room and move back to its front.
    const auto input = randomSignal (12 * std::size_t (length), 23);

    for (const auto path : supportedPaths())
    {
        SharedHistoryFIR whole;
        // The maximum is the whole input, 12 * 1024 = 12288 samples, so the expected output comes
        // from a single call without any cut.
        whole.prepare ({ kernelA.data(), kernelB.data(), kernelC.data() }, length, int (input.size()), path);
        const auto expected = run (whole, input, { int (input.size()) }, allOutputs);

        for (const int size : hostBlockSizes)
        {
            SharedHistoryFIR cut;
            cut.prepare ({ kernelA.data(), kernelB.data(), kernelC.data() }, length, size, path);
            // The block size also serves as the seed, which gives each size its own sequence of
            // cuts.
            const auto got = run (cut, input, blockSizes (input.size(), size, unsigned (size)), allOutputs);
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                ASSERT_EQ (got.a[i], expected.a[i]) << "path " << int (path) << ", blocks up to " << size << ": sample " << i;
                ASSERT_EQ (got.b[i], expected.b[i]) << "path " << int (path) << ", blocks up to " << size << ": sample " << i;
                ASSERT_EQ (got.c[i], expected.c[i]) << "path " << int (path) << ", blocks up to " << size << ": sample " << i;
            }
        }
    }
}

// Compares a stream holding NaN or infinities with the same stream holding zeros in their places.
// Once the bad samples have left the window, the two must agree exactly.
TEST (SharedHistoryFIR, NonFiniteInputSamplesLeaveTheOutputOnceTheyLeaveTheWindow)
{
    // A length that is not a whole number of vectors on any path, so padded taps read past
    // the newest sample, where the history once held the bad samples.
    const int length = 471;
    const auto kernel = randomSignal (std::size_t (length), 31);
    const auto clean = randomSignal (12 * std::size_t (length), 32);
    // Bad samples lie at 5, 42, 79 and so on, every 37th below 3 * 471 = 1413; the last is at
    // 1411.
    const std::size_t badUntil = 3 * std::size_t (length);

    for (const float bad : { NAN, INFINITY, -INFINITY })
        for (const auto path : supportedPaths())
            for (const int size : { 1, 16, 17, 100, 1023 })
            {
                // The two copies differ only where the loop writes. A zero tap does not cancel a
                // bad sample, since zero times NaN or infinity is NaN, so a padded tap that reads
                // one would spoil the sum.
                auto dirty = clean, zeroed = clean;
                for (std::size_t i = 5; i < badUntil; i += 37)
                {
                    dirty[i] = bad;
                    zeroed[i] = 0.0f;
                }
                SharedHistoryFIR withBad, withZeros;
                withBad.prepare ({ kernel.data(), kernel.data(), kernel.data() }, length, size, path);
                withZeros.prepare ({ kernel.data(), kernel.data(), kernel.data() }, length, size, path);
                // Both convolvers get the same cuts, leaving the replaced samples as the only
                // difference.
                const auto sizes = blockSizes (clean.size(), size, 5);
                const auto got = run (withBad, dirty, sizes, allOutputs);
                const auto expected = run (withZeros, zeroed, sizes, allOutputs);

                // Output i reads inputs i - 470 to i, so the bad sample at 1411 reaches output
                // 1881 at the latest. Comparison starts at 1413 + 471 = 1884, just after that.
                for (std::size_t i = badUntil + std::size_t (length); i < clean.size(); ++i)
                {
                    // NaN compares unequal even to itself, so a leftover NaN fails here.
                    ASSERT_EQ (got.a[i], expected.a[i]) << bad << ", path " << int (path) << ", blocks up to " << size << ": sample " << i;
                    ASSERT_EQ (got.b[i], expected.b[i]) << bad << ", path " << int (path) << ", blocks up to " << size << ": sample " << i;
                }
            }
}

// With one tap of 1 and the rest 0, each sum is the current input sample plus zeros, which
// involves no rounding. Whole vectors can therefore be compared for equality, and a delay of even
// one sample would fail.
TEST (SharedHistoryFIR, IdentityKernelPassesInputExactlyFromTheFirstCall)
{
    const auto input = randomSignal (3000, 3);
    for (const auto path : supportedPaths())
    {
        std::vector<float> identity (471, 0.0f);
        identity.back() = 1.0f; // h = {1, 0, 0, ...} stored reversed
        SharedHistoryFIR fir;
        fir.prepare ({ identity.data(), identity.data(), identity.data() }, int (identity.size()), 512, path);
        const auto out = run (fir, input, blockSizes (input.size(), 512, 9), allOutputs);
        EXPECT_EQ (out.a, input) << "path " << int (path);
        EXPECT_EQ (out.b, input) << "path " << int (path);
    }
}

TEST (SharedHistoryFIR, ImpulseReproducesTheResponseAcrossCallsOfAnySize)
{
    const auto response = randomSignal (512, 11);
    // Tap 0 of the response goes to the end of the kernel, where it meets the newest sample.
    const std::vector<float> reversed (response.rbegin(), response.rend());
    // With 700 samples the output runs 188 past the 512 taps, which shows that the impulse leaves
    // the window and exact silence follows.
    std::vector<float> impulse (700, 0.0f);
    impulse[0] = 1.0f;

    for (const auto path : supportedPaths())
        for (const int size : { 1, 7, 64, 512 })
        {
            SharedHistoryFIR fir;
            // The maximum stays at 512 while the calls hold at most 1, 7, 64 or 512 samples, so
            // most of these runs use calls shorter than prepared.
            fir.prepare ({ reversed.data() }, 512, 512, path); // the other two kernels absent
            const auto out = run (fir, impulse, blockSizes (impulse.size(), size, 1), [] (std::size_t) { return Asked { true, false, false }; });
            // At most one product per output sample is nonzero, so each tap must come back
            // unrounded at its own index.
            for (std::size_t m = 0; m < impulse.size(); ++m)
                ASSERT_EQ (out.a[m], m < response.size() ? response[m] : 0.0f) << "path " << int (path) << " block " << size << " tap " << m;
        }
}

// If a call without outputs skipped storing its input, the next call would convolve with a gap in
// its window and differ from the convolver that was asked throughout.
TEST (SharedHistoryFIR, CallsThatAskForNoOutputStillAdvanceTheHistory)
{
    const auto kernel = randomSignal (1024, 5);
    const auto input = randomSignal (5000, 6);
    const auto sizes = blockSizes (input.size(), 256, 2);

    for (const auto path : supportedPaths())
    {
        SharedHistoryFIR always, sometimes;
        always.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 1024, 256, path);
        sometimes.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 1024, 256, path);
        const auto expected = run (always, input, sizes, allOutputs);
        // Odd blocks ask for nothing and even blocks for the three outputs, so each block compared
        // after the first follows a silent one.
        const auto got = run (sometimes, input, sizes, [] (std::size_t block) {
            return Asked { block % 2 == 0, block % 2 == 0, block % 2 == 0 };
        });

        // The position runs through skipped blocks too, because it indexes the whole stream while
        // the block sizes vary.
        std::size_t pos = 0;
        for (std::size_t block = 0; block < sizes.size(); ++block)
            for (int j = 0; j < sizes[block]; ++j, ++pos)
                if (block % 2 == 0)
                    ASSERT_EQ (got.a[pos], expected.a[pos]) << "path " << int (path) << " sample " << pos;
    }
}

TEST (SharedHistoryFIR, EmptyCallWritesNothingAndKeepsTheHistory)
{
    const auto kernel = randomSignal (512, 8);
    const auto input = randomSignal (128, 9);

    for (const auto path : supportedPaths())
    {
        SharedHistoryFIR withEmpty, without;
        withEmpty.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 512, 64, path);
        without.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 512, 64, path);

        // The calls below pass two output pointers and leave the third out, so only A and B are
        // computed.
        std::vector<float> a (128), b (128), expectedA (128), expectedB (128);
        withEmpty.process (input.data(), { a.data(), b.data() }, 64);
        without.process (input.data(), { expectedA.data(), expectedB.data() }, 64);

        // Two recognisable values stand where A and B would be written; a call of zero samples
        // must leave both as they are.
        float untouched[2] = { 42.0f, 43.0f };
        withEmpty.process (input.data() + 64, { untouched, untouched + 1 }, 0);
        EXPECT_EQ (untouched[0], 42.0f);
        EXPECT_EQ (untouched[1], 43.0f);

        // The stream goes on at sample 64. Had the empty call moved the history, these outputs
        // would differ from those of the convolver that did not make it.
        withEmpty.process (input.data() + 64, { a.data() + 64, b.data() + 64 }, 64);
        without.process (input.data() + 64, { expectedA.data() + 64, expectedB.data() + 64 }, 64);
        EXPECT_EQ (a, expectedA) << "path " << int (path);
        EXPECT_EQ (b, expectedB) << "path " << int (path);
    }
}

// With 342 taps, outputs 0 to 340 reach back before the start of the stream. Without the reset
// they would pick up samples from the first run and differ from the fresh convolver.
TEST (SharedHistoryFIR, ResetRestartsFromSilence)
{
    const auto kernel = randomSignal (342, 12);
    const auto input = randomSignal (400, 13);
    SharedHistoryFIR used, fresh;
    used.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 342, 400);
    fresh.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 342, 400);

    std::vector<float> scratch (400), a (400), expected (400);
    used.process (input.data(), { scratch.data() }, 400);
    // Nothing is prepared again afterwards, so the reset has to clear the history and keep the
    // kernels.
    used.reset();
    used.process (input.data(), { a.data() }, 400);
    fresh.process (input.data(), { expected.data() }, 400);
    EXPECT_EQ (a, expected);
}

// The loops read through pointers into the convolver's own arrays: a copy would
// read its original's, so only moving is allowed.
static_assert (! std::is_copy_constructible_v<SharedHistoryFIR> && ! std::is_copy_assignable_v<SharedHistoryFIR>);
static_assert (std::is_nothrow_move_constructible_v<SharedHistoryFIR> && std::is_nothrow_move_assignable_v<SharedHistoryFIR>);

TEST (SharedHistoryFIR, CallsLongerThanThePreparedBlockRunInSlices)
{
    const auto kernel = randomSignal (471, 9);
    const auto input = randomSignal (3000, 10);
    // The sizes add up to the 3000 input samples. The single sample in front makes the long calls
    // start at an odd position in the stream.
    const std::vector<int> sizes { 1, 700, 64, 2235 }; // two calls far beyond the 64 prepared

    for (const auto path : supportedPaths())
    {
        SharedHistoryFIR wide, narrow;
        // Prepared for 3000, this one takes each call within its maximum and gives the output that
        // the narrow one must match to the bit.
        wide.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 471, 3000, path);
        narrow.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 471, 64, path);
        const auto expected = run (wide, input, sizes, allOutputs);
        const auto got = run (narrow, input, sizes, allOutputs);
        EXPECT_EQ (got.a, expected.a) << "path " << int (path);
        EXPECT_EQ (got.b, expected.b) << "path " << int (path);
    }
}

// The stream is split by hand here, because the convolver changes between the two calls.
TEST (SharedHistoryFIR, MovedConvolverKeepsItsStream)
{
    const auto kernel = randomSignal (236, 11);
    const auto input = randomSignal (800, 12);
    const std::vector<int> sizes { 300, 500 };

    SharedHistoryFIR reference, original;
    reference.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 236, 512);
    original.prepare ({ kernel.data(), kernel.data(), kernel.data() }, 236, 512);
    const auto expected = run (reference, input, sizes, allOutputs);

    Outputs got { std::vector<float> (800), std::vector<float> (800), std::vector<float> (800) };
    original.process (input.data(), { got.a.data(), got.b.data(), got.c.data() }, 300);
    // The move falls after 300 samples. Output 300 needs inputs 65 to 300 for its 236 taps, so the
    // samples taken in by the original must have come along. From here on only the new object is
    // used.
    SharedHistoryFIR moved (std::move (original));
    moved.process (input.data() + 300, { got.a.data() + 300, got.b.data() + 300, got.c.data() + 300 }, 500);
    EXPECT_EQ (got.a, expected.a);
}

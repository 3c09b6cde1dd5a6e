/*
 * Checks a convolver that splits its kernels into a directly computed head and FFT partitions
 * behind it, and must still deliver each tap at its own sample. A table of layouts drives most
 * tests: an entry builds the split for a kernel length, and prepared() turns it into a ready
 * convolver. Results are compared with a double-precision reference, with a known response, or
 * with a second instance that got the same stream in other pieces. Layouts whose partitions could
 * not be served in time must be refused at preparation.
 */
#include "ConvolverTestSupport.h"
#include "dsp/ZeroLatencyConvolver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace
{
using namespace convolver_testing;
using coplan::ConvolutionLayout;
using coplan::ZeroLatencyConvolver;

/** The layouts the tests run: the shipped one for the length, one FFT stretch right after a
    short head, stretches of growing sizes, and a head longer than its first partition. */
struct LayoutCase
{
    // Appears in failure messages to tell which layout failed.
    const char* name;
    // A function rather than a ready layout, because the shipped one depends on the kernel length.
    // The other entries ignore the argument.
    ConvolutionLayout (*make) (int length);
};

// A stretch is a partition size and a count, laid end to end behind the head. In the third entry
// the head covers taps 0 to 63, three partitions of 64 reach 255, three of 256 reach 1023, and
// partitions of 1024 take the rest. The count 1 << 20 means as many as the kernel needs.
const LayoutCase layouts[] = {
    { "shipped", [] (int length) { return ConvolutionLayout::forLength (length); } },
    { "head 32, partitions of 32", [] (int) { return ConvolutionLayout { 32, { { 32, 1 << 20 } } }; } },
    { "head 64, 64 x 3, 256 x 3, 1024 ...", [] (int) { return ConvolutionLayout { 64, { { 64, 3 }, { 256, 3 }, { 1024, 1 << 20 } } }; } },
    { "head 256, partitions of 64", [] (int) { return ConvolutionLayout { 256, { { 64, 1 << 20 } } }; } },
};

// Owns the taps, while pointers() only lends them: the addresses hold as long as this object lives
// and its vectors keep their storage.
struct Kernels
{
    std::vector<float> a, b, c;
    ZeroLatencyConvolver::Kernels pointers() const { return { a.data(), b.data(), c.data() }; }
};

// Takes three consecutive seeds starting at the given one, so A, B and C get different taps.
Kernels randomKernels (int length, unsigned seed)
{
    return { randomSignal (std::size_t (length), seed), randomSignal (std::size_t (length), seed + 1), randomSignal (std::size_t (length), seed + 2) };
}

// Returns the convolver by value, which works without copying because the type can be moved. The
// path is fixed to the widest supported one, so the tests built on this vary the layout alone.
ZeroLatencyConvolver prepared (const Kernels& kernels, int length, int maxBlock, const LayoutCase& layout)
{
    ZeroLatencyConvolver convolver;
    convolver.prepare (kernels.pointers(), length, maxBlock, layout.make (length), coplan::SharedHistoryFIR::widestSupportedPath());
    return convolver;
}
} // namespace

TEST (ZeroLatencyConvolver, EveryLayoutMatchesTheDoublePrecisionReferenceAtEveryPreparedLength)
{
    constexpr int maxBlock = 512;
    for (const int length : preparedLengths)
    {
        const auto kernels = randomKernels (length, unsigned (length));
        // The 3000 samples beyond the kernel's length give even partitions of 1024 several full
        // blocks of input.
        const auto input = randomSignal (std::size_t (length) + 3000, 7);
        const Reference refs[] = { referenceConvolution (kernels.a, input), referenceConvolution (kernels.b, input),
                                   referenceConvolution (kernels.c, input) };
        const auto sizes = blockSizes (input.size(), maxBlock, unsigned (length));

        // Each layout gets the same input and cuts, so the one set of references serves them all.
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (testing::Message() << layout.name << ", length " << length);
            auto convolver = prepared (kernels, length, maxBlock, layout);
            expectOutputsMatchReferences (run (convolver, input, sizes, changingOutputs), refs, sizes, changingOutputs);
            if (HasFatalFailure())
                return;
        }
    }
}

// Block sizes a host hands over, below, at and around the partition sizes.
const int hostBlockSizes[] = { 1, 3, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 255, 256, 257, 512, 1000, 1023 };

TEST (ZeroLatencyConvolver, OutputIsTheSameToTheLastBitHoweverTheCallsAreCut)
{
    // In the layout with growing stretches, 512 taps end within the partitions of 256, while 2048
    // taps also reach those of 1024.
    for (const int length : { 512, 2048 })
    {
        const auto kernels = randomKernels (length, 21);
        // The odd 777 makes the stream end inside a partition: 6 * 512 + 777 = 3849 samples are 60
        // partitions of 64 and 9 samples more.
        const auto input = randomSignal (6 * std::size_t (length) + 777, 23);

        for (const auto& layout : layouts)
        {
            // One call for the whole input with the three outputs asked for, the yardstick for
            // each way of cutting below.
            auto whole = prepared (kernels, length, int (input.size()), layout);
            const auto expected = run (whole, input, { int (input.size()) }, allOutputs);

            for (const int size : hostBlockSizes)
            {
                auto cut = prepared (kernels, length, size, layout);
                // Outputs asked for only in some calls: the tail of a partition is computed
                // when first asked, and must be what it would have been at the partition's edge.
                const auto sizes = blockSizes (input.size(), size, unsigned (size));
                const auto got = run (cut, input, sizes, changingOutputs);
                std::size_t pos = 0;
                for (std::size_t block = 0; block < sizes.size(); ++block)
                    for (int j = 0; j < sizes[block]; ++j, ++pos)
                    {
                        // Asks again which outputs the run requested for this block. This relies
                        // on the answer depending on the block index alone.
                        const auto asked = changingOutputs (block);
                        // An output that was not asked for has no defined value to compare, so it
                        // is passed over.
                        if (asked[0])
                            ASSERT_EQ (got.a[pos], expected.a[pos]) << layout.name << ", length " << length << ", blocks up to " << size << ": sample " << pos;
                        if (asked[1])
                            ASSERT_EQ (got.b[pos], expected.b[pos]) << layout.name << ", length " << length << ", blocks up to " << size << ": sample " << pos;
                        if (asked[2])
                            ASSERT_EQ (got.c[pos], expected.c[pos]) << layout.name << ", length " << length << ", blocks up to " << size << ": sample " << pos;
                    }
            }
        }
    }
}

TEST (ZeroLatencyConvolver, IdentityKernelPassesInputExactlyThroughHeadAndPartitions)
{
    const auto input = randomSignal (5000, 3);
    std::vector<float> identity (2048, 0.0f);
    identity.back() = 1.0f; // h = {1, 0, 0, ...} stored reversed: every partition is silent
    for (const auto& layout : layouts)
    {
        ZeroLatencyConvolver convolver;
        // The middle kernel is null while its output is still asked for below, next to two kernels
        // that are present.
        convolver.prepare ({ identity.data(), nullptr, identity.data() }, int (identity.size()), 512, layout.make (2048),
                           coplan::SharedHistoryFIR::widestSupportedPath());
        const auto out = run (convolver, input, blockSizes (input.size(), 512, 9), allOutputs);
        // Exact equality is possible although FFTs are involved: the single nonzero tap lies in
        // the head, and the zero partitions add nothing.
        EXPECT_EQ (out.a, input) << layout.name;
        EXPECT_EQ (out.b, std::vector<float> (input.size(), 0.0f)) << layout.name << ": an absent kernel gives silence";
        EXPECT_EQ (out.c, input) << layout.name;
    }
}

// With a head of 32, tap 40 lies in the first partition yet must come out at sample 40, which
// leaves the partition only the samples up to 31 to work from.
TEST (ZeroLatencyConvolver, ImpulseReproducesTheResponseFromTheFirstSample)
{
    // Zero latency: every tap of the response, head and partitions, at its own sample.
    const auto response = randomSignal (1024, 11);
    const std::vector<float> reversed (response.rbegin(), response.rend());
    std::vector<float> impulse (1500, 0.0f);
    impulse[0] = 1.0f;
    for (const auto& layout : layouts)
        for (const int size : { 1, 16, 100, 512 })
        {
            ZeroLatencyConvolver convolver;
            convolver.prepare ({ reversed.data() }, 1024, size, layout.make (1024), coplan::SharedHistoryFIR::widestSupportedPath());
            const auto out = run (convolver, impulse, blockSizes (impulse.size(), size, 1), [] (std::size_t) { return Asked { true, false, false }; });
            // FFT partitions round, so the taps are compared with a tolerance. From sample 1024 on
            // the response is over and the output must return to zero.
            for (std::size_t m = 0; m < impulse.size(); ++m)
                ASSERT_NEAR (out.a[m], m < response.size() ? response[m] : 0.0f, 1.0e-6) << layout.name << ", blocks up to " << size << ": tap " << m;
        }
}

TEST (ZeroLatencyConvolver, TheShippedLayoutServesTheHighestRateTheEngineTakes)
{
    // 512 taps at 48 kHz are 10667 at 1 MHz: longer partitions, and still every tap in place.
    const auto response = randomSignal (10667, 16);
    const std::vector<float> reversed (response.rbegin(), response.rend());
    std::vector<float> impulse (12000, 0.0f);
    impulse[0] = 1.0f;
    ZeroLatencyConvolver convolver;
    // Called without a layout or path, so the defaults of prepare() are what is tested here.
    convolver.prepare ({ reversed.data() }, int (reversed.size()), 64);
    const auto out = run (convolver, impulse, blockSizes (impulse.size(), 64, 3), [] (std::size_t) { return Asked { true, false, false }; });
    // The tolerance is ten times that of the shorter response above, since longer transforms and
    // more partitions add more rounding.
    for (std::size_t m = 0; m < impulse.size(); ++m)
        ASSERT_NEAR (out.a[m], m < response.size() ? response[m] : 0.0f, 1.0e-5) << "tap " << m;
}

TEST (ZeroLatencyConvolver, ResetRestartsFromSilenceAndAMoveKeepsTheStream)
{
    const auto kernels = randomKernels (1024, 12);
    const auto input = randomSignal (3000, 13);
    const std::vector<int> sizes { 1000, 2000 };
    for (const auto& layout : layouts)
    {
        auto fresh = prepared (kernels, 1024, 2000, layout);
        const auto expected = run (fresh, input, sizes, allOutputs);

        auto used = prepared (kernels, 1024, 2000, layout);
        // A different signal of 1234 samples leaves a partition partly filled, as 1234 is 19 * 64
        // + 18. The reset has to drop that remainder as well as the older history.
        run (used, randomSignal (1234, 14), { 1234 }, allOutputs);
        used.reset();
        Outputs got { std::vector<float> (3000), std::vector<float> (3000), std::vector<float> (3000) };
        used.process (input.data(), { got.a.data(), got.b.data(), got.c.data() }, 1000);
        // The move comes after 1000 samples, again inside a partition: 15 * 64 + 40. The partly
        // gathered input must travel with the object for the next call to continue the stream.
        ZeroLatencyConvolver moved (std::move (used));
        moved.process (input.data() + 1000, { got.a.data() + 1000, got.b.data() + 1000, got.c.data() + 1000 }, 2000);
        EXPECT_EQ (got.a, expected.a) << layout.name;
        EXPECT_EQ (got.c, expected.c) << layout.name;
    }
}

// A partition of N taps is computed from a block of N samples, so it can start no earlier than tap
// N, and on a multiple of N to meet the block edges.
TEST (ZeroLatencyConvolver, RefusesAPartitionThatWouldNeedInputNotYetArrived)
{
    const auto kernels = randomKernels (2048, 15);
    // In the second entry, 64 + 3 * 64 puts the next stretch at tap 256. In the last, 2048 taps
    // behind a head of 16 need 127 partitions, where the accepted layout with head 32 needs 63.
    const ConvolutionLayout misplaced[] = {
        { 32, { { 64, 1 << 20 } } }, // the first partition before its own size
        { 64, { { 64, 3 }, { 512, 1 << 20 } } }, // a partition starting at 256, not a multiple of 512
        { 64, { { 48, 1 << 20 } } }, // not a power of two
        { 16, { { 16, 1 << 20 } } }, // more partitions than a stretch holds
    };
    for (const auto& layout : misplaced)
    {
        ZeroLatencyConvolver convolver;
        EXPECT_THROW (convolver.prepare (kernels.pointers(), 2048, 512, layout, coplan::SharedHistoryFIR::widestSupportedPath()), std::invalid_argument)
            << "head " << layout.headLength;
    }
}

// prepared() returns convolvers by value, so the move has to exist even though copying is ruled
// out.
static_assert (! std::is_copy_constructible_v<ZeroLatencyConvolver> && std::is_nothrow_move_constructible_v<ZeroLatencyConvolver>);

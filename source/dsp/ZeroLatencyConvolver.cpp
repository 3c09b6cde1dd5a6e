#include "dsp/ZeroLatencyConvolver.h"

#include <algorithm>
#include <stdexcept>

namespace coplan
{
namespace
{
bool isPowerOfTwo (int value) { return value > 0 && (value & (value - 1)) == 0; }
} // namespace

ConvolutionLayout ConvolutionLayout::forLength (int length)
{
    // Measured with the convolverLayout benchmark (pick and bite on two channels, blocks of 16, 64
    // and 512): up to 256 taps (22.05 kHz) direct summation is cheapest; from 32 to 96 kHz a
    // head of 128 taps and partitions of 128; at 176.4 and 192 kHz both of 256. Larger second
    // stretches saved nothing at these lengths and made the calls that compute them costlier.
    constexpr int longestDirect = 256, longestWithSmallPartitions = 1100;
    if (length <= longestDirect)
        return direct (length);
    int partition = length <= longestWithSmallPartitions ? 128 : 256;
    // Rates far above 192 kHz: longer partitions, as many as a stretch holds.
    while ((length - 1) / partition > PartitionedTail::maxPartitions)
        partition *= 2;
    constexpr int toTheEnd = 1 << 20;
    return { partition, { { partition, toTheEnd } } };
}

void ZeroLatencyConvolver::prepare (const Kernels& reversedKernels, int length, int maxBlock)
{
    prepare (reversedKernels, length, maxBlock, ConvolutionLayout::forLength (length), SharedHistoryFIR::widestSupportedPath());
}

void ZeroLatencyConvolver::prepare (const Kernels& reversedKernels, int length, int maxBlock, const ConvolutionLayout& layout, SimdPath path)
{
    length = std::max (0, length);
    const int headLength = std::min (length, layout.headLength);

    // The head is the kernel's first taps: the reversed kernel's last ones.
    Kernels headKernels {};
    for (std::size_t k = 0; k < headKernels.size(); ++k)
        if (reversedKernels[k] != nullptr)
            headKernels[k] = reversedKernels[k] + (length - headLength);
    head.prepare (headKernels, headLength, maxBlock, path);

    stretches.clear();
    int firstTap = headLength;
    for (const auto& stretch : layout.stretches)
    {
        if (firstTap >= length)
            break;
        if (! isPowerOfTwo (stretch.partitionSize) || firstTap < stretch.partitionSize || firstTap % stretch.partitionSize != 0 || stretch.partitions < 1)
            throw std::invalid_argument ("a stretch of partitions must start a whole number of its partitions in");
        const int partitions = std::min (stretch.partitions, (length - firstTap + stretch.partitionSize - 1) / stretch.partitionSize);
        if (partitions > PartitionedTail::maxPartitions)
            throw std::invalid_argument ("a stretch holds at most PartitionedTail::maxPartitions partitions");
        stretches.emplace_back();
        stretches.back().prepare (reversedKernels, length, firstTap, stretch.partitionSize, partitions);
        firstTap += partitions * stretch.partitionSize;
    }
    if (firstTap < length)
        throw std::invalid_argument ("the layout leaves taps out");
}

void ZeroLatencyConvolver::reset()
{
    head.reset();
    for (auto& stretch : stretches)
        stretch.reset();
}

void ZeroLatencyConvolver::process (const float* in, const Outputs& outputs, int n)
{
    head.process (in, outputs, n);
    for (auto& stretch : stretches)
        stretch.process (in, outputs, n);
}
} // namespace coplan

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
    // Partition sizes and where they start, per tap count, from the convolver benchmarks.
    struct Choice
    {
        int upToLength;
        int headLength;
        std::vector<Stretch> stretches;
    };
    static const Choice choices[] = {
        { 256, 256, {} },
        { 600, 64, { { 64, 1 << 20 } } },
        { 1100, 128, { { 128, 1 << 20 } } },
        { 1 << 30, 256, { { 256, 1 << 20 } } },
    };
    for (const auto& choice : choices)
        if (length <= choice.upToLength)
            return length <= choice.headLength ? direct (length) : ConvolutionLayout { choice.headLength, choice.stretches };
    return direct (length);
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

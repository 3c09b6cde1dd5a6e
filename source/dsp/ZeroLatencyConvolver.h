#pragma once

#include "dsp/PartitionedTail.h"
#include "dsp/SharedHistoryFIR.h"

#include <vector>

namespace coplan
{
/** How a kernel's taps are shared out: the first headLength by direct summation, then
    stretches of FFT partitions, each of one size, the sizes growing along the kernel. */
struct ConvolutionLayout
{
    struct Stretch
    {
        int partitionSize;
        int partitions; ///< the last stretch is cut to the kernel's length
    };

    int headLength = 0;
    std::vector<Stretch> stretches;

    /** The cheapest layout measured for a kernel of this many taps (the taps grow with the rate). */
    static ConvolutionLayout forLength (int length);

    /** All taps direct: the layout of a kernel too short to gain from partitions. */
    static ConvolutionLayout direct (int length) { return { length, {} }; }
};

/**
    Convolves one input stream with up to three kernels of equal length, with zero latency:
    the head of each kernel by direct summation over a shared history (SharedHistoryFIR),
    the rest by FFT partitions (PartitionedTail), in stretches whose partition sizes may grow
    along the kernel (ConvolutionLayout::forLength chooses them per length).

    The head covers at least the first partition, so every FFT is computed from input that has
    fully arrived. Partitions are computed at fixed positions in the stream and every output is
    the head and the stretches added in one order, so the output is the same to the last bit
    however the calls are cut. Each output can be switched off while the stream keeps
    following the input.
*/
class ZeroLatencyConvolver
{
public:
    static constexpr int maxKernels = SharedHistoryFIR::maxKernels;
    using Kernels = SharedHistoryFIR::Kernels;
    using Outputs = SharedHistoryFIR::Outputs;

    /** Kernels as SharedHistoryFIR takes them (time-reversed, null for absent ones), laid out
        for their length. Allocates and plans FFTs: never call on the audio thread. */
    void prepare (const Kernels& reversedKernels, int length, int maxBlock);

    /** The same with a chosen layout (its stretches cut to the kernel's length), and the
        head's instruction set, which the caller must have checked is supported. Throws
        std::invalid_argument for a layout that would need input before it arrives (a stretch
        not starting a whole number, at least one, of its power-of-two partitions in) or
        leaves taps out. */
    void prepare (const Kernels& reversedKernels, int length, int maxBlock, const ConvolutionLayout& layout, SimdPath path);

    /** Restarts the stream from silence. */
    void reset();

    /** Appends n input samples and writes n samples to each output that is not null
        (silence for a kernel that was not given). */
    void process (const float* in, const Outputs& outputs, int n);

private:
    SharedHistoryFIR head;
    std::vector<PartitionedTail> stretches;
};
} // namespace coplan

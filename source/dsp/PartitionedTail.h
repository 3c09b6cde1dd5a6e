#pragma once

#include "dsp/RealFft.h"

#include <array>
#include <cstdint>

namespace coplan
{
/**
    One stretch of up to three kernels' taps, convolved by FFT in partitions of one size
    (uniformly partitioned overlap-save), added to outputs without latency.

    The stretch starts at a tap that is a whole number of partitions, at least one, from the
    start: the input block that completes at a partition edge then reaches the output only
    from that edge on, so its spectrum is ready in time. Everything is computed at fixed
    positions in the stream, partition edges counted from the start, never at the caller's
    block edges, and summed in a fixed order: the output is the same to the last bit however
    the calls are cut.

    A kernel's share of a partition is computed when the first call that asks for it arrives:
    at the edge for the kernels the call crossing the edge asks for, otherwise later in the
    partition. Both give the same samples, as the input spectra change only at the edges.
*/
class PartitionedTail
{
public:
    static constexpr int maxKernels = 3;
    static constexpr int maxPartitions = 64;
    using Kernels = std::array<const float*, maxKernels>;
    using Outputs = std::array<float*, maxKernels>;

    /** Takes taps firstTap ... firstTap + partitions * partitionSize - 1 of each kernel given
        (time-reversed, of `length` taps; taps past the end are silent). firstTap must be a
        positive multiple of partitionSize, a power of two, and partitions at most maxPartitions.
        Allocates and plans the FFTs. */
    void prepare (const Kernels& reversedKernels, int length, int firstTap, int partitionSize, int partitions);

    /** Restarts the stream from silence. */
    void reset() noexcept;

    /** Appends n input samples and adds this stretch's share to each output that is not null. */
    void process (const float* in, const Outputs& outputs, int n) noexcept;

private:
    void finishInputBlock() noexcept;
    void computeOutputBlock (std::size_t kernel) noexcept;
    float* spectrumSlot (int blocksBack) noexcept;

    RealFft fft;
    int blockSize = 0; ///< the partition size B; the FFTs have 2 B points
    int partitionCount = 0;
    int delayBlocks = 0; ///< firstTap / B: which input spectra an output block starts from
    int spectrumStride = 0; ///< floats per real or imaginary half of a spectrum, padded for vectors

    AlignedFloats inputWindow; ///< the last 2 B input samples, the newest block still filling
    int filled = 0; ///< samples of the newest block received
    std::int64_t outputBlock = 0; ///< the block of the stream the next output sample is in

    // Spectra in split form (all real parts, then all imaginary parts), so the products
    // vectorise: each kernel's partitions, and a ring of the latest input blocks'.
    std::array<AlignedFloats, maxKernels> kernelSpectra;
    std::array<bool, maxKernels> present {};
    AlignedFloats inputSpectra;
    int spectrumSlots = 0;
    int newestSlot = 0;

    std::array<AlignedFloats, maxKernels> blockOutput; ///< each kernel's share of outputBlock
    std::array<std::int64_t, maxKernels> blockComputed {}; ///< which block blockOutput holds
};
} // namespace coplan

#pragma once

#include "dsp/AlignedFloats.h"

#include <array>
#include <cstddef>

namespace coplan
{
/** The vector instruction sets the convolver can run on. */
enum class SimdPath
{
    sse2, ///< every x86-64 processor
    avx2, ///< AVX2 with fused multiply-add
    avx512, ///< AVX-512F
    neon ///< every arm64 processor: Advanced SIMD, with fused multiply-add
};

/**
    Convolves one input stream with up to three kernels of equal length at once,
    by direct summation, with zero latency.

    All outputs come from one pass over a shared input history, so the engine
    gets its pick- and fingers-voiced signals and its bite band for the price of
    reading the input once; each output can be switched off while the history
    keeps following the input.

    Kernels are given time-reversed (A[k] = h[L - 1 - k]), so each output is the
    dot product of the kernel with the history window, oldest sample first. The
    kernel pointers are not owned; for its vector loops the convolver keeps its
    own aligned, zero-padded copies, made when it is prepared.

    A block of any size costs nearly the same per output (one shorter than two
    vector rows somewhat more), and the output does not depend on the block size
    at all: any schedule of calls gives the same samples, to the last bit.
*/
class SharedHistoryFIR
{
public:
    SharedHistoryFIR() = default;
    // The vector loops read through pointers into this object's own storage, so a
    // copy would read its original's arrays. Moving keeps the storage, and so is safe.
    SharedHistoryFIR (const SharedHistoryFIR&) = delete;
    SharedHistoryFIR& operator= (const SharedHistoryFIR&) = delete;
    SharedHistoryFIR (SharedHistoryFIR&&) noexcept = default;
    SharedHistoryFIR& operator= (SharedHistoryFIR&&) noexcept = default;

    static constexpr int maxKernels = 3;
    using Kernels = std::array<const float*, maxKernels>;
    using Outputs = std::array<float*, maxKernels>;

    /** Sets the kernels (all of one length; a null one is absent, and one may
        repeat another) and sizes the history for blocks of up to maxBlock samples,
        zeroed. Picks the widest instruction set this processor supports.
        Allocates: never call on the audio thread. */
    void prepare (const Kernels& reversedKernels, int length, int maxBlock);

    /** The same with an explicit instruction set, which the caller must have
        checked with isSupported(). */
    void prepare (const Kernels& reversedKernels, int length, int maxBlock, SimdPath path);

    /** Zeroes the history, so the stream restarts from silence. */
    void reset();

    /** Appends n input samples and writes n samples to each output that is not
        null (silence for a kernel that was not given). The history advances
        whatever is asked. A call longer than the prepared block size is run in
        slices of that size. */
    void process (const float* in, const Outputs& outputs, int n);

    /** True if this processor can run the given instruction set. */
    static bool isSupported (SimdPath path);

    /** The widest instruction set this processor supports. */
    static SimdPath widestSupportedPath();

private:
    void processSlice (const float* in, const Outputs& outputs, int n);

    using Loop = void (*) (const float* history, const float* const* kernels, float* const* outputs, int kernelCount,
                           int n, int paddedLength);

    int length = 0;
    int blockCapacity = 0; ///< the largest call the history has room for

    // The input runs on through the history and moves back to the front only when
    // it reaches the end, so a call copies its own samples and not the whole window
    // (unless the window has to be realigned, see processSlice). A few zeros always
    // follow the newest sample, for the padded kernel taps to read.
    AlignedFloats history;
    std::size_t filled = 0; ///< one past the newest sample

    // The kernels given, each zero-padded to whole vectors and 64-byte aligned.
    AlignedFloats kernelStore;
    Kernels padded {};
    int paddedLength = 0;
    Loop loop = nullptr;
};
} // namespace coplan

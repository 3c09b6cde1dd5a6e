#pragma once

#include <cstddef>
#include <vector>

namespace coplan
{
/** The vector instruction sets the convolver can run on. */
enum class SimdPath
{
    sse2, ///< every x86-64 processor
    avx2, ///< AVX2 with fused multiply-add
    avx512 ///< AVX-512F
};

/**
    Convolves one input stream with up to two kernels of equal length at once,
    by direct summation, with zero latency.

    Both outputs come from one pass over a shared input history, so the engine
    gets its pick- and fingers-voiced signals for the price of reading the input
    once; either output can be switched off while the history keeps following
    the input.

    Kernels are given time-reversed (A[k] = h[L - 1 - k]), so each output is the
    dot product of the kernel with the history window, oldest sample first. The
    kernel pointers are not owned; for its vector loops the convolver keeps its
    own aligned, zero-padded copies, made when it is prepared.

    A block of any size costs nearly the same per output (one shorter than two
    vector rows somewhat more), and the output does not depend on the block size
    at all: any schedule of calls gives the same samples, to the last bit.
*/
class DualFIR
{
public:
    DualFIR() = default;
    // The vector loops read through pointers into this object's own storage, so a
    // copy would read its original's arrays. Moving keeps the storage, and so is safe.
    DualFIR (const DualFIR&) = delete;
    DualFIR& operator= (const DualFIR&) = delete;
    DualFIR (DualFIR&&) noexcept = default;
    DualFIR& operator= (DualFIR&&) noexcept = default;

    /** Sets both kernels (same length, B may equal A) and sizes the history for
        blocks of up to maxBlock samples, zeroed. Picks the widest instruction set
        this processor supports. Allocates: never call on the audio thread. */
    void prepare (const float* reversedKernelA, const float* reversedKernelB, int length, int maxBlock);

    /** The same with an explicit instruction set, which the caller must have
        checked with isSupported(). */
    void prepare (const float* reversedKernelA, const float* reversedKernelB, int length, int maxBlock, SimdPath path);

    /** Zeroes the history, so the stream restarts from silence. */
    void reset();

    /** Appends n input samples and writes n samples to each output whose flag is
        set; an output whose flag is clear is not touched and may be null. The
        history advances whatever the flags. A call longer than the prepared block
        size is run in slices of that size. */
    void process (const float* in, float* outA, float* outB, int n, bool computeA, bool computeB);

    /** True if this processor can run the given instruction set. */
    static bool isSupported (SimdPath path);

    /** The widest instruction set this processor supports. */
    static SimdPath widestSupportedPath();

private:
    void processSlice (const float* in, float* outA, float* outB, int n, bool computeA, bool computeB);

    using DualLoop = void (*) (const float* history, const float* kernelA, const float* kernelB,
                               float* outA, float* outB, int n, int paddedLength);
    using SingleLoop = void (*) (const float* history, const float* kernel, float* out, int n, int paddedLength);

    const float* kernelA = nullptr;
    const float* kernelB = nullptr;
    int length = 0;
    int blockCapacity = 0; ///< the largest call the history has room for

    // The input runs on through the history and moves back to the front only when
    // it reaches the end, so a call copies its own samples and not the whole window
    // (unless the window has to be realigned, see processSlice). A few zeros always
    // follow the newest sample, for the padded kernel taps to read.
    std::vector<float> history;
    std::size_t historyOffset = 0; ///< the first 64-byte aligned element
    std::size_t filled = 0; ///< one past the newest sample, counted from historyOffset

    // Both kernels, each zero-padded to whole vectors and 64-byte aligned.
    std::vector<float> kernelStore;
    const float* paddedA = nullptr;
    const float* paddedB = nullptr;
    int paddedLength = 0;
    DualLoop dualLoop = nullptr;
    SingleLoop singleLoop = nullptr;
};
} // namespace coplan

#pragma once

// The convolver's inner loops, one set per instruction set. Each set lives in
// its own translation unit compiled for that instruction set, and is only
// called after the processor has been checked to support it.
//
// Data layout, for a vector width W (4 for SSE2 and NEON, 8 or 16 floats):
// - history: the window for output 0 starts at history[0], 64-byte aligned; past
//   the newest sample come paddedLength - length zeros, then at least 2 W more
//   readable floats (the loops load whole aligned vectors and discard the lanes
//   beyond the window);
// - each kernel is stored once, zero-padded to paddedLength, the length rounded
//   up to a multiple of W, and aligned to a whole vector (the first to 64 bytes).

namespace coplan::simd
{
// kernelCount (1 ... 3) kernels over the history, one output each. Only the sets of
// the processor family being built for exist.
#if defined(__x86_64__)
void convolveSse2 (const float* history, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength);
void convolveAvx2 (const float* history, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength);
void convolveAvx512 (const float* history, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength);
#elif defined(__aarch64__)
void convolveNeon (const float* history, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength);
#else
#error "The convolver has vector loops for x86-64 and arm64 only"
#endif
} // namespace coplan::simd

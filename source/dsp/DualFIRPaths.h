#pragma once

// The convolver's inner loops, one set per instruction set. Each set lives in
// its own translation unit compiled for that instruction set, and is only
// called after the processor has been checked to support it.
//
// history: the window for output 0 starts at history[0]; kernels are reversed,
// 64-byte aligned and zero-padded to paddedLength (a multiple of 16 taps).

namespace coplan::simd
{
void dualSse2 (const float* history, const float* kernelA, const float* kernelB, float* outA, float* outB, int n, int paddedLength);
void singleSse2 (const float* history, const float* kernel, float* out, int n, int paddedLength);

void dualAvx2 (const float* history, const float* kernelA, const float* kernelB, float* outA, float* outB, int n, int paddedLength);
void singleAvx2 (const float* history, const float* kernel, float* out, int n, int paddedLength);

void dualAvx512 (const float* history, const float* kernelA, const float* kernelB, float* outA, float* outB, int n, int paddedLength);
void singleAvx512 (const float* history, const float* kernel, float* out, int n, int paddedLength);

/** Every padded kernel length is a multiple of this many taps (the widest vector). */
constexpr int padTaps = 16;
} // namespace coplan::simd

#pragma once

// The convolver's inner loops, one set per instruction set. Each set lives in
// its own translation unit compiled for that instruction set, and is only
// called after the processor has been checked to support it.
//
// Data layout, for a vector width W (4, 8 or 16 floats):
// - history: the window for output 0 starts at history[0], 64-byte aligned; past
//   the newest sample come paddedLength - length zeros, then at least 2 W more
//   readable floats (the loops load whole aligned vectors and discard the lanes
//   beyond the window);
// - each kernel is stored once, zero-padded to paddedLength, the length rounded
//   up to a multiple of W, and 64-byte aligned.

namespace coplan::simd
{
void dualSse2 (const float* history, const float* kernelsA, const float* kernelsB, float* outA, float* outB, int n, int paddedLength);
void singleSse2 (const float* history, const float* kernels, float* out, int n, int paddedLength);

void dualAvx2 (const float* history, const float* kernelsA, const float* kernelsB, float* outA, float* outB, int n, int paddedLength);
void singleAvx2 (const float* history, const float* kernels, float* out, int n, int paddedLength);

void dualAvx512 (const float* history, const float* kernelsA, const float* kernelsB, float* outA, float* outB, int n, int paddedLength);
void singleAvx512 (const float* history, const float* kernels, float* out, int n, int paddedLength);
} // namespace coplan::simd

#pragma once

namespace coplan
{
/** acc += x * h over `count` complex values held in split form (real parts, imaginary parts).
    count is a multiple of 16 and every array 64-byte aligned. */
void accumulateProducts (const float* xRe, const float* xIm, const float* hRe, const float* hIm, float* accRe, float* accIm, int count) noexcept;
} // namespace coplan

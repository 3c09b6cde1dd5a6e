#pragma once

#include <cstddef>

namespace coplan
{
/** The products of a run of input spectra with a kernel's partitions, summed in partition order
    and written interleaved (re, im, re, im, ...), as an inverse FFT takes them:
        out[b] = sum over p of inputs[p][b] * partitions[p][b].
    Every spectrum is in split form, `stride` real parts then `stride` imaginary parts; stride is
    a multiple of 16 and the arrays 64-byte aligned. out has room for 2 * stride floats. */
void sumProducts (const float* const* inputs, const float* partitions, int partitionCount, int stride, float* out) noexcept;
} // namespace coplan

#pragma once

// Convolution loops shared by the per-instruction-set translation units.
// Include only from a file compiled for the instruction set of its vector type V.
// Everything here has internal linkage, so code built for a wide instruction set
// can never be picked by the linker for a baseline caller.
//
// V provides: Reg, width, registers (vector registers the set has), chainsPerPhase
// (see below), load() (aligned), broadcast(), store() (unaligned), add(),
// mulAdd(a, b, acc), sum(), and shifted<s>(lo, hi, p): the W floats from p + s,
// where lo and hi are the aligned vectors at p and p + W (a set that cannot shift
// across its whole width loads them from memory instead).
//
// With W the vector width and taps t = W q + k, output i is the sum over the
// phases k of S_k(i) = sum over q of A[W q + k] x[i + W q + k]. The loops compute
// every S_k in one fixed order (the q interleaved over V::chainsPerPhase chains,
// added in order), then add the phases by halves, as V::sum() adds lanes. Two
// loop shapes produce exactly that:
// - tiles of rows: W neighbouring outputs per vector, one broadcast coefficient
//   per tap. The rows share each broadcast and each history vector, which is
//   shifted into place from aligned loads (the window is kept aligned), so no
//   load is split across cache lines;
// - dot products: the kernel's phases in the vector lanes, for a row alone and
//   the outputs that do not fill a row. On one row a tile would spend a broadcast
//   and a shift on each multiply-add; here one kernel load serves a group of
//   outputs, and each output costs one shift per multiply-add.
// So an output is the same, to the last bit, however the host cuts its blocks,
// and a block of any size costs nearly the same per output.

#include <algorithm>
#include <utility>

namespace coplan::simd
{
namespace
{
/** Registers a tile of `rows` rows holds: accumulators, the history vector of each row,
    an aligned pair and one coefficient per kernel. */
template <typename V>
constexpr int registersUsed (int rows, int kernelCount)
{
    return kernelCount * rows * V::chainsPerPhase + rows + 2 + kernelCount;
}

/** Rows in the widest tile the registers hold. */
template <typename V>
constexpr int rowsPerTile (int kernelCount)
{
    int rows = 1;
    while (registersUsed<V> (rows + 1, kernelCount) <= V::registers)
        ++rows;
    return rows;
}

/** Calls f (std::integral_constant<int, i>) for each i of the sequence, so f can use i as a constant. */
template <typename F, int... index>
inline void forEachIndex (F&& f, std::integer_sequence<int, index...>)
{
    (f (std::integral_constant<int, index>()), ...);
}

/** Runs step (q, chain) for q = 0 ... vectors - 1, chain = q modulo the chains per phase. */
template <typename V, typename Step>
inline void overChains (int vectors, Step&& step)
{
    constexpr int chains = V::chainsPerPhase;
    int q = 0;
    for (; q + chains <= vectors; q += chains)
    {
#pragma GCC unroll 8
        for (int c = 0; c < chains; ++c)
            step (q + c, c);
    }
    // The last few steps, fully unrolled, so every chain stays in a register.
#pragma GCC unroll 8
    for (int c = 0; c + 1 < chains; ++c)
        if (q + c < vectors)
            step (q + c, c);
}

/** Adds a phase sum's chains in order. */
template <typename V>
inline typename V::Reg addChains (const typename V::Reg* chains)
{
    auto total = chains[0];
#pragma GCC unroll 8
    for (int c = 1; c < V::chainsPerPhase; ++c)
        total = V::add (total, chains[c]);
    return total;
}

/** Adds the W phase sums by halves, the order V::sum() adds its lanes in. */
template <typename V>
inline typename V::Reg addPhases (typename V::Reg* phaseSums)
{
#pragma GCC unroll 4
    for (int half = V::width / 2; half > 0; half /= 2)
#pragma GCC unroll 8
        for (int k = 0; k < half; ++k)
            phaseSums[k] = V::add (phaseSums[k], phaseSums[k + half]);
    return phaseSums[0];
}

/** Sums of phase `phase` of `rows` rows, from a 64-byte aligned window h. Kept out of line:
    inlined sixteen times over, the compiler spills accumulators. */
template <typename V, int rows, int kernelCount, int phase>
[[gnu::noinline]] void phaseSums (const float* h, const float* const* kernels, int vectors, typename V::Reg (&sums)[kernelCount][rows][V::width])
{
    constexpr int width = V::width;
    using Reg = typename V::Reg;

    Reg x[rows], lo = V::load (h);
#pragma GCC unroll 8
    for (int r = 0; r + 1 < rows; ++r)
    {
        const Reg hi = V::load (h + (r + 1) * width);
        x[r] = V::template shifted<phase> (lo, hi, h + r * width);
        lo = hi;
    }
    Reg acc[kernelCount][rows][V::chainsPerPhase] {}; // all zero

    overChains<V> (vectors, [&] (int q, int chain) {
        const float* const p = h + (q + rows - 1) * width;
        const Reg hi = V::load (p + width);
        x[rows - 1] = V::template shifted<phase> (lo, hi, p);
        lo = hi;
#pragma GCC unroll 4
        for (int k = 0; k < kernelCount; ++k)
        {
            const Reg coefficient = V::broadcast (kernels[k] + q * width + phase);
#pragma GCC unroll 8
            for (int r = 0; r < rows; ++r)
                acc[k][r][chain] = V::mulAdd (coefficient, x[r], acc[k][r][chain]);
        }
        // Each history vector moves down a row for the next step.
#pragma GCC unroll 8
        for (int r = 0; r + 1 < rows; ++r)
            x[r] = x[r + 1];
    });

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
            sums[k][r][phase] = addChains<V> (acc[k][r]);
}

/** rows x W outputs from the 64-byte aligned window at h, as rows of neighbouring outputs. */
template <typename V, int rows, int kernelCount>
inline void tile (const float* h, const float* const* kernels, int paddedLength, float* const* out)
{
    constexpr int width = V::width;
    typename V::Reg sums[kernelCount][rows][width];
    forEachIndex ([&] (auto phase) { phaseSums<V, rows, kernelCount, decltype (phase)::value> (h, kernels, paddedLength / width, sums); },
                  std::make_integer_sequence<int, width>());

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
            V::store (out[k] + r * width, addPhases<V> (sums[k][r]));
}

/** Outputs of a row computed together as dot products: accumulators, the two aligned
    history vectors and one kernel vector per kernel. */
template <typename V>
constexpr int outputsPerDotGroup (int kernelCount)
{
    int outputs = 1;
    while (kernelCount * (outputs + 1) * V::chainsPerPhase + 2 + kernelCount <= V::registers)
        ++outputs;
    return outputs;
}

/** Outputs first ... first + count - 1 of the row at the aligned window h, each a dot product
    with the kernel's phases in the vector lanes: one kernel load serves them all, and each
    output's history is shifted into place from the same two aligned loads. */
template <typename V, int kernelCount, int first, int count>
[[gnu::noinline]] void dotGroup (const float* h, const float* const* kernels, int vectors, float* const* out)
{
    constexpr int width = V::width;
    using Reg = typename V::Reg;
    constexpr auto eachOutput = std::make_integer_sequence<int, count>();

    Reg acc[kernelCount][count][V::chainsPerPhase] {}; // all zero

    Reg lo = V::load (h);
    overChains<V> (vectors, [&] (int q, int chain) {
        const float* const p = h + q * width;
        const Reg hi = V::load (p + width);
        Reg coefficients[kernelCount];
#pragma GCC unroll 4
        for (int k = 0; k < kernelCount; ++k)
            coefficients[k] = V::load (kernels[k] + q * width);
        forEachIndex (
            [&] (auto output) {
                constexpr int o = decltype (output)::value;
                const Reg x = V::template shifted<first + o> (lo, hi, p);
#pragma GCC unroll 4
                for (int k = 0; k < kernelCount; ++k)
                    acc[k][o][chain] = V::mulAdd (coefficients[k], x, acc[k][o][chain]);
            },
            eachOutput);
        lo = hi;
    });

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 16
        for (int o = 0; o < count; ++o)
            out[k][first + o] = V::sum (addChains<V> (acc[k][o]));
}

/** The first `count` outputs (1 ... W) of the row at the aligned window h, as dot products:
    a row alone, or the last part of one, costs no more per output than a tile. */
template <typename V, int kernelCount>
inline void dotRow (int count, const float* h, const float* const* kernels, int paddedLength, float* const* out)
{
    constexpr int group = outputsPerDotGroup<V> (kernelCount);
    constexpr int groups = (V::width + group - 1) / group;
    const int vectors = paddedLength / V::width;
    forEachIndex (
        [&] (auto g) {
            constexpr int first = decltype (g)::value * group;
            constexpr int most = std::min (group, V::width - first);
            // Every output the row needs, in groups of as many as the registers hold.
            forEachIndex (
                [&] (auto size) {
                    constexpr int outputs = decltype (size)::value + 1;
                    if (std::min (count - first, most) == outputs)
                        dotGroup<V, kernelCount, first, outputs> (h, kernels, vectors, out);
                },
                std::make_integer_sequence<int, most>());
        },
        std::make_integer_sequence<int, groups>());
}

/** A tile of `count` rows, 1 ... rows, chosen at run time. */
template <typename V, int kernelCount, int... fewer>
inline void tileOf (int count, const float* h, const float* const* kernels, int paddedLength, float* const* out,
                    std::integer_sequence<int, fewer...>)
{
    ((count == fewer + 1 ? tile<V, fewer + 1, kernelCount> (h, kernels, paddedLength, out) : void()), ...);
}

/** n outputs of kernelCount kernels: whole tiles, then one narrower tile, then a single row
    and the last outputs as dot products. (For one kernel, splitting the last rows into two
    tiles of equal height runs a third tile's code, which costs more in instruction fetch than
    it saves. For several, a lone row left after whole tiles costs more as dot products than
    the last tile's rows shared out over two tiles, so there they are.)
    The window h must be 64-byte aligned, and the history readable for W floats past the
    padded taps of the last output (see SharedHistoryFIR.cpp); the lanes read there are discarded. */
template <typename V, int kernelCount>
void convolve (const float* h, const float* const* kernels, float* const* outputs, int n, int paddedLength)
{
    constexpr int width = V::width;
    constexpr int rows = rowsPerTile<V> (kernelCount);
    constexpr auto anyRows = std::make_integer_sequence<int, rows>();
    float* out[kernelCount];
    const auto at = [&] (int i) {
        for (int k = 0; k < kernelCount; ++k)
            out[k] = outputs[k] + i;
        return out;
    };

    const int wholeRows = n / width;
    const bool shareLastTile = kernelCount > 1 && wholeRows > rows && wholeRows % rows == 1;
    const int wholeTiles = wholeRows / rows - (shareLastTile ? 1 : 0);

    int i = 0;
    for (int t = 0; t < wholeTiles; ++t, i += rows * width)
        tile<V, rows, kernelCount> (h + i, kernels, paddedLength, at (i));
    if (shareLastTile)
    {
        constexpr int first = (rows + 1) / 2;
        tile<V, first, kernelCount> (h + i, kernels, paddedLength, at (i));
        i += first * width;
    }
    if (const int lastRows = (n - i) / width; lastRows > 1)
    {
        tileOf<V, kernelCount> (lastRows, h + i, kernels, paddedLength, at (i), anyRows);
        i += lastRows * width;
    }

    for (; i < n; i += width)
        dotRow<V, kernelCount> (std::min (width, n - i), h + i, kernels, paddedLength, at (i));
}

/** convolve() for a kernel count (1 ... 3) chosen at run time. */
template <typename V>
void convolveAny (const float* h, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength)
{
    switch (kernelCount)
    {
        case 1:
            convolve<V, 1> (h, kernels, outputs, n, paddedLength);
            break;
        case 2:
            convolve<V, 2> (h, kernels, outputs, n, paddedLength);
            break;
        case 3:
            convolve<V, 3> (h, kernels, outputs, n, paddedLength);
            break;
        default:
            break;
    }
}
} // namespace
} // namespace coplan::simd

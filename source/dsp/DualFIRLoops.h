#pragma once

// Convolution loops shared by the per-instruction-set translation units.
// Include only from a file compiled for the instruction set of its vector type V.
// Everything here has internal linkage, so code built for a wide instruction set
// can never be picked by the linker for a baseline caller.
//
// V provides: Reg, width, registers (vector registers the set has), chainsPerPhase
// (see below), zero(),
// load() (aligned), loadUnaligned(), broadcast(), add(), mulAdd(a, b, acc), sum(),
// and shifted<s>(lo, hi, p): the W floats from p + s, where lo and hi are the
// aligned vectors at p and p + W (a set that cannot shift across its whole width
// loads them from memory instead).
//
// With W the vector width and taps t = W q + k, output i is the sum over the
// phases k of S_k(i) = sum over q of A[W q + k] x[i + W q + k]. The loops compute
// every S_k in one fixed order (the q interleaved over V::chainsPerPhase chains,
// added in order), then add the phases by halves, as V::sum() adds lanes. Two
// loop shapes produce exactly that:
// - rows: W neighbouring outputs per vector, one broadcast coefficient per tap.
//   Several rows share each history vector, which is made from aligned loads (the
//   window is kept aligned), so no load is split across cache lines;
// - a single output: the kernel's phases in the vector lanes, for the few outputs
//   that do not fill a row.
// So an output is the same, to the last bit, however the host cuts its blocks,
// and a block of any size runs mostly whole rows.

#include <algorithm>
#include <cstdint>
#include <utility>

namespace coplan::simd
{
namespace
{
/** Registers a tile of `rows` rows running `phases` phases at once holds: accumulators,
    the history vector of each row and phase, an aligned pair and one coefficient per kernel. */
template <typename V>
constexpr int registersUsed (int rows, int kernelCount, int phases)
{
    return phases * (kernelCount * rows * V::chainsPerPhase + rows) + 2 + kernelCount;
}

/** Rows in the widest tile the registers hold. */
template <typename V>
constexpr int rowsPerTile (int kernelCount)
{
    int rows = 1;
    while (registersUsed<V> (rows + 1, kernelCount, 1) <= V::registers)
        ++rows;
    return rows;
}

/** Phases a tile runs side by side. A step of one row and one kernel does a single
    multiply-add per aligned load; two phases then share each load. */
template <typename V>
constexpr int phasesAtOnce (int rows, int kernelCount)
{
    return rows * kernelCount == 1 && registersUsed<V> (rows, kernelCount, 2) <= V::registers ? 2 : 1;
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
#pragma GCC unroll 8
        for (int c = 0; c < chains; ++c)
            step (q + c, c);
            // The last few steps, fully unrolled, so every chain stays in a register.
#pragma GCC unroll 8
    for (int c = 0; c + 1 < chains; ++c)
        if (q + c < vectors)
            step (q + c, c);
}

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

/** Sums of the phases first ... first + phases - 1 of `rows` rows, from a 64-byte aligned window h.
    Kept out of line: inlined sixteen times over, the compiler spills accumulators. */
template <typename V, int rows, int kernelCount, int phases, int first>
[[gnu::noinline]] void phaseSums (const float* h, const float* const* kernels, int vectors, typename V::Reg (&sums)[kernelCount][rows][V::width])
{
    constexpr int width = V::width;
    using Reg = typename V::Reg;
    constexpr auto eachPhase = std::make_integer_sequence<int, phases>();

    Reg x[phases][rows], hi = V::load (h);
#pragma GCC unroll 8
    for (int r = 0; r + 1 < rows; ++r)
    {
        const Reg next = V::load (h + (r + 1) * width);
        forEachIndex ([&] (auto g) { x[g][r] = V::template shifted<first + g> (hi, next, h + r * width); }, eachPhase);
        hi = next;
    }
    Reg acc[kernelCount][rows][phases][V::chainsPerPhase];
#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
#pragma GCC unroll 2
            for (int g = 0; g < phases; ++g)
#pragma GCC unroll 8
                for (int c = 0; c < V::chainsPerPhase; ++c)
                    acc[k][r][g][c] = V::zero();

    overChains<V> (vectors, [&] (int q, int chain) {
        const float* const p = h + (q + rows - 1) * width;
        const Reg next = V::load (p + width);
        forEachIndex (
            [&] (auto phase) {
                constexpr int g = decltype (phase)::value;
                x[g][rows - 1] = V::template shifted<first + g> (hi, next, p);
#pragma GCC unroll 4
                for (int k = 0; k < kernelCount; ++k)
                {
                    const Reg coefficient = V::broadcast (kernels[k] + q * width + first + g);
#pragma GCC unroll 8
                    for (int r = 0; r < rows; ++r)
                        acc[k][r][g][chain] = V::mulAdd (coefficient, x[g][r], acc[k][r][g][chain]);
                }
            // Each history vector moves down a row for the next step.
#pragma GCC unroll 8
                for (int r = 0; r + 1 < rows; ++r)
                    x[g][r] = x[g][r + 1];
            },
            eachPhase);
        hi = next;
    });

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
#pragma GCC unroll 2
            for (int g = 0; g < phases; ++g)
                sums[k][r][first + g] = addChains<V> (acc[k][r][g]);
}

/** rows x W outputs from the 64-byte aligned window at h, as rows of neighbouring outputs. */
template <typename V, int rows, int kernelCount>
inline void tile (const float* h, const float* const* kernels, int paddedLength, float* const* out)
{
    constexpr int width = V::width;
    constexpr int phases = phasesAtOnce<V> (rows, kernelCount);
    static_assert (width % phases == 0);

    typename V::Reg sums[kernelCount][rows][width];
    forEachIndex (
        [&] (auto group) {
            phaseSums<V, rows, kernelCount, phases, decltype (group)::value * phases> (h, kernels, paddedLength / width, sums);
        },
        std::make_integer_sequence<int, width / phases>());

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
            V::store (out[k] + r * width, addPhases<V> (sums[k][r]));
}

/** One output from the window at h, with the kernel's phases in the vector lanes. */
template <typename V, int kernelCount>
inline void singleOutput (const float* h, const float* const* kernels, int paddedLength, float* const* out, int index)
{
    constexpr int width = V::width;
    typename V::Reg acc[kernelCount][V::chainsPerPhase];
#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int c = 0; c < V::chainsPerPhase; ++c)
            acc[k][c] = V::zero();

    overChains<V> (paddedLength / width, [&] (int q, int chain) {
        const auto x = V::loadUnaligned (h + q * width);
#pragma GCC unroll 4
        for (int k = 0; k < kernelCount; ++k)
            acc[k][chain] = V::mulAdd (V::load (kernels[k] + q * width), x, acc[k][chain]);
    });

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
        out[k][index] = V::sum (addChains<V> (acc[k]));
}

/** A tile of `count` rows, 1 ... rows, chosen at run time. */
template <typename V, int kernelCount, int... fewer>
inline void tileOf (int count, const float* h, const float* const* kernels, int paddedLength, float* const* out,
                    std::integer_sequence<int, fewer...>)
{
    ((count == fewer + 1 ? tile<V, fewer + 1, kernelCount> (h, kernels, paddedLength, out) : void()), ...);
}

/** Outputs left over after the last whole row from which a row's work, wasting the rest, is
    cheaper than that many single outputs (each loads its history across cache lines). */
template <typename V>
constexpr int outputsWorthARow = V::width / 3;

/** n outputs of kernelCount kernels: whole tiles, then the last rows in at most two tiles of
    about equal height (a tile shares its loads among more rows the taller it is), then the
    last few outputs. The window h must be 64-byte aligned, and the history readable for
    2 W floats past the last output's window (see DualFIR.cpp); lanes read there are discarded. */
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

    int i = 0;
    for (; n - i >= 2 * rows * width; i += rows * width)
        tile<V, rows, kernelCount> (h + i, kernels, paddedLength, at (i));

    // A last row that is only partly wanted is computed whole, into scratch space.
    const int left = (n - i) % width;
    const bool partRow = left >= outputsWorthARow<V>;
    const int lastRows = (n - i) / width + (partRow ? 1 : 0);
    const int firstTile = lastRows > rows ? (lastRows + 1) / 2 : lastRows;
    if (firstTile > 0 && firstTile < lastRows)
    {
        tileOf<V, kernelCount> (firstTile, h + i, kernels, paddedLength, at (i), anyRows);
        i += firstTile * width;
    }
    if (const int secondTile = lastRows - (firstTile < lastRows ? firstTile : 0); secondTile > 0)
    {
        if (partRow)
        {
            alignas (64) float scratch[kernelCount][rows * width];
            float* scratchOut[kernelCount];
            for (int k = 0; k < kernelCount; ++k)
                scratchOut[k] = scratch[k];
            tileOf<V, kernelCount> (secondTile, h + i, kernels, paddedLength, scratchOut, anyRows);
            for (int k = 0; k < kernelCount; ++k)
                std::copy_n (scratch[k], n - i, outputs[k] + i);
            return;
        }
        tileOf<V, kernelCount> (secondTile, h + i, kernels, paddedLength, at (i), anyRows);
        i += secondTile * width;
    }

    for (int j = 0; i + j < n; ++j)
        singleOutput<V, kernelCount> (h + i + j, kernels, paddedLength, at (i), j);
}
} // namespace
} // namespace coplan::simd

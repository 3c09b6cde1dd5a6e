#include "dsp/PartitionedTail.h"

#include "dsp/SpectrumProducts.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace coplan
{
namespace
{
constexpr int vectorFloats = 16; // the spectrum loops' group
constexpr std::int64_t noBlock = -1;

/** An FFT's interleaved spectrum (re, im, re, im, ...) in split form. */
void splitSpectrum (const float* interleaved, int bins, float* re, float* im)
{
    for (int b = 0; b < bins; ++b)
    {
        re[b] = interleaved[2 * b];
        im[b] = interleaved[2 * b + 1];
    }
}
} // namespace

void PartitionedTail::prepare (const Kernels& reversedKernels, int length, int firstTap, int partitionSize, int partitions)
{
    assert (partitionSize > 0 && (partitionSize & (partitionSize - 1)) == 0);
    assert (firstTap >= partitionSize && firstTap % partitionSize == 0 && partitions > 0 && partitions <= maxPartitions);

    blockSize = partitionSize;
    partitionCount = partitions;
    delayBlocks = firstTap / partitionSize;
    const int bins = blockSize + 1;
    spectrumStride = (bins + vectorFloats - 1) / vectorFloats * vectorFloats;
    const auto spectrumFloats = 2 * static_cast<std::size_t> (spectrumStride);

    fft.prepare (2 * blockSize, spectrumStride);
    // Each partition's spectrum, scaled so the unnormalised inverse FFT gives the convolution.
    const float scale = 1.0f / static_cast<float> (2 * blockSize);
    for (std::size_t k = 0; k < maxKernels; ++k)
    {
        present[k] = reversedKernels[k] != nullptr;
        auto& store = kernelSpectra[k];
        store.assign (present[k] ? spectrumFloats * static_cast<std::size_t> (partitions) : 0);
        if (! present[k])
            continue;
        const float* const reversed = reversedKernels[k];
        for (int p = 0; p < partitions; ++p)
        {
            float* const time = fft.time();
            std::fill_n (time, 2 * blockSize, 0.0f);
            for (int t = 0; t < blockSize; ++t)
                if (const int tap = firstTap + p * blockSize + t; tap < length)
                    time[t] = reversed[length - 1 - tap] * scale;
            fft.forward();
            float* const re = store.data() + static_cast<std::size_t> (p) * spectrumFloats;
            splitSpectrum (fft.spectrum(), bins, re, re + spectrumStride);
        }
    }

    spectrumSlots = partitions + delayBlocks - 1;
    inputSpectra.assign (spectrumFloats * static_cast<std::size_t> (spectrumSlots));
    inputWindow.assign (2 * static_cast<std::size_t> (blockSize));
    for (std::size_t k = 0; k < maxKernels; ++k)
        blockOutput[k].assign (present[k] ? static_cast<std::size_t> (blockSize) : 0);
    reset();
}

void PartitionedTail::reset() noexcept
{
    std::fill_n (inputWindow.data(), inputWindow.size(), 0.0f);
    std::fill_n (inputSpectra.data(), inputSpectra.size(), 0.0f);
    filled = 0;
    outputBlock = 0;
    newestSlot = 0;
    blockComputed.fill (noBlock);
}

float* PartitionedTail::spectrumSlot (int blocksBack) noexcept
{
    // blocksBack < spectrumSlots: one wrap at most, without a division on the audio thread.
    const int slot = newestSlot >= blocksBack ? newestSlot - blocksBack : newestSlot - blocksBack + spectrumSlots;
    return inputSpectra.data() + 2 * static_cast<std::size_t> (spectrumStride) * static_cast<std::size_t> (slot);
}

void PartitionedTail::process (const float* in, const Outputs& outputs, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int take = std::min (n - done, blockSize - filled);
        std::memcpy (inputWindow.data() + blockSize + filled, in + done, static_cast<std::size_t> (take) * sizeof (float));
        for (std::size_t k = 0; k < maxKernels; ++k)
        {
            float* const out = outputs[k];
            if (out == nullptr || ! present[k])
                continue;
            if (blockComputed[k] != outputBlock)
                computeOutputBlock (k);
            const float* const share = blockOutput[k].data() + filled;
            for (int i = 0; i < take; ++i)
                out[done + i] += share[i];
        }
        filled += take;
        done += take;

        if (filled == blockSize)
        {
            finishInputBlock();
            // The kernels this call asks for are most likely asked for in the next block too.
            for (std::size_t k = 0; k < maxKernels; ++k)
                if (outputs[k] != nullptr && present[k])
                    computeOutputBlock (k);
        }
    }
}

void PartitionedTail::finishInputBlock() noexcept
{
    // The spectrum of the last two blocks: the newer one's outputs come out whole (overlap-save).
    std::memcpy (fft.time(), inputWindow.data(), 2 * static_cast<std::size_t> (blockSize) * sizeof (float));
    fft.forward();
    newestSlot = newestSlot + 1 == spectrumSlots ? 0 : newestSlot + 1;
    float* const re = spectrumSlot (0);
    splitSpectrum (fft.spectrum(), blockSize + 1, re, re + spectrumStride);

    std::memcpy (inputWindow.data(), inputWindow.data() + blockSize, static_cast<std::size_t> (blockSize) * sizeof (float));
    filled = 0;
    ++outputBlock;
}

void PartitionedTail::computeOutputBlock (std::size_t kernel) noexcept
{
    // Output block s takes partition p from the input spectrum of block s - delay - p, which
    // is delay - 1 + p blocks behind the newest one (block s - 1).
    std::array<const float*, maxPartitions> inputs {};
    for (int p = 0; p < partitionCount; ++p)
        inputs[static_cast<std::size_t> (p)] = spectrumSlot (delayBlocks - 1 + p);
    sumProducts (inputs.data(), kernelSpectra[kernel].data(), partitionCount, spectrumStride, fft.spectrum());
    fft.inverse();
    // The second half of the circular result is the linear convolution.
    std::memcpy (blockOutput[kernel].data(), fft.time() + blockSize, static_cast<std::size_t> (blockSize) * sizeof (float));
    blockComputed[kernel] = outputBlock;
}
} // namespace coplan

#pragma once

#include <cstddef>
#include <vector>

namespace coplan
{
/** Zeroed float storage whose first element is aligned for the widest vector loads (64 bytes,
    also a cache line), which the direct loops, FFTW's SIMD code and the spectrum loops all want. */
class AlignedFloats
{
public:
    static constexpr std::size_t alignmentFloats = 16;

    AlignedFloats() = default;
    // The first aligned element points into this object's own store.
    AlignedFloats (const AlignedFloats&) = delete;
    AlignedFloats& operator= (const AlignedFloats&) = delete;
    AlignedFloats (AlignedFloats&&) noexcept = default;
    AlignedFloats& operator= (AlignedFloats&&) noexcept = default;

    /** count zeros; allocates. */
    void assign (std::size_t count);
    float* data() noexcept { return first; }
    const float* data() const noexcept { return first; }
    std::size_t size() const noexcept { return count_; }

private:
    std::vector<float> store;
    float* first = nullptr;
    std::size_t count_ = 0;
};
} // namespace coplan

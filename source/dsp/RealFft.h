#pragma once

#include "dsp/AlignedFloats.h"

#include <cstddef>
#include <memory>

namespace coplan
{
/**
    A real forward and inverse FFT of one size, planned once, working on buffers of its
    own: the time buffer (size floats) and the spectrum buffer (size / 2 + 1 complex
    values, interleaved). Unnormalised, as FFTW computes it: inverse (forward (x)) is
    size times x.

    Planning allocates and takes FFTW's planner lock: prepare only off the audio thread.
    The transforms themselves neither allocate nor lock.
*/
class RealFft
{
public:
    RealFft();
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
    // The plans name this object's buffers, which a move keeps (they live on the heap).
    RealFft (RealFft&&) noexcept;
    RealFft& operator= (RealFft&&) noexcept;

    /** Plans both directions for a power-of-two size; the spectrum buffer has room for at least
        spectrumCapacity complex values (size / 2 + 1 at least), so loops may run past its end. */
    void prepare (int size, int spectrumCapacity = 0);

    float* time() noexcept { return timeBuffer.data(); }
    float* spectrum() noexcept { return spectrumBuffer.data(); } ///< re, im, re, im, ...

    /** time() to spectrum(). */
    void forward() noexcept;

    /** spectrum() to time(); the spectrum buffer's contents are lost. */
    void inverse() noexcept;

private:
    struct Plans;
    void release() noexcept;

    AlignedFloats timeBuffer, spectrumBuffer;
    std::unique_ptr<Plans> plans;
};
} // namespace coplan

#pragma once

#include <cstddef>
#include <vector>

namespace coplan
{
/**
    The measured kernel's voice at another sample rate: `count` taps at `rate`
    whose magnitude response follows the kernel's own (given as `taps` at
    `nativeRate`) up to its Nyquist frequency, with minimum phase, so the energy
    comes as early as it can and nothing rings before the onset.

    Above the kernel's own band (at rates above the native one) the response holds
    its level near the top of that band and then falls away, so nothing is imaged
    into the ultrasonic range.

    The magnitude is taken from a finely sampled spectrum of the taps and the phase
    rebuilt through the real cepstrum. Allocates: preparation only.
*/
std::vector<float> minimumPhaseAtRate (const std::vector<float>& taps, double nativeRate, double rate, std::size_t count);
} // namespace coplan

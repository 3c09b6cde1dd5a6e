#pragma once

#include "dsp/CoplanEngine.h"

namespace coplan
{
/** Gives an engine the measured voicing: the pick and fingers kernels, the bite
    kernel (512 taps each, measured at 48 kHz) and the 1 kHz attack band split. */
void installMeasuredVoicing (CoplanEngine& engine);
} // namespace coplan

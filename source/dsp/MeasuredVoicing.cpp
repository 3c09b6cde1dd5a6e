#include "dsp/MeasuredVoicing.h"

#include "dsp/KernelTables.h"

namespace coplan
{
namespace
{
// The attack shaping acts on the voiced signal above this frequency.
constexpr float attackSplitHz = 1000.0f;
} // namespace

void installMeasuredVoicing (CoplanEngine& engine)
{
    engine.setVoiceKernels (coplan_data::firPick, coplan_data::firFingers, coplan_data::kernelTaps, coplan_data::kernelRate);
    engine.setBiteKernel (coplan_bite::biteFir, coplan_data::kernelTaps, coplan_data::kernelRate);
    engine.setSplitFrequency (attackSplitHz);
}
} // namespace coplan

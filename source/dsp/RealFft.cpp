#include "dsp/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

namespace coplan
{
namespace
{
/** FFTW's planner keeps global state. Hosts prepare plug-ins from several threads, and other
    plug-ins in the same process may plan with the same library, so its own lock is switched on
    before the first plan is made; it serialises every planner in the process. */
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

/** Plans are made with FFTW_ESTIMATE: the same plan in every run, so the output is the same in
    every run too, and planning does not time trial transforms while a host prepares. */
constexpr unsigned planningFlags = FFTW_ESTIMATE;
} // namespace

struct RealFft::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

RealFft::RealFft() : plans (std::make_unique<Plans>()) {}

RealFft::~RealFft() { release(); }

RealFft::RealFft (RealFft&&) noexcept = default;

RealFft& RealFft::operator= (RealFft&& other) noexcept
{
    release();
    timeBuffer = std::move (other.timeBuffer);
    spectrumBuffer = std::move (other.spectrumBuffer);
    plans = std::move (other.plans);
    return *this;
}

void RealFft::release() noexcept
{
    if (plans == nullptr)
        return; // moved from
    if (plans->forward != nullptr)
        fftwf_destroy_plan (plans->forward);
    if (plans->inverse != nullptr)
        fftwf_destroy_plan (plans->inverse);
    *plans = {};
}

void RealFft::prepare (int size, int spectrumCapacity)
{
    assert (size >= 2 && (size & (size - 1)) == 0);
    makePlannerThreadSafe();
    release();
    if (plans == nullptr)
        plans = std::make_unique<Plans>();
    timeBuffer.assign (static_cast<std::size_t> (size));
    spectrumBuffer.assign (2 * static_cast<std::size_t> (std::max (size / 2 + 1, spectrumCapacity)));
    auto* const spectrumValues = reinterpret_cast<fftwf_complex*> (spectrumBuffer.data());
    plans->forward = fftwf_plan_dft_r2c_1d (size, timeBuffer.data(), spectrumValues, planningFlags);
    plans->inverse = fftwf_plan_dft_c2r_1d (size, spectrumValues, timeBuffer.data(), planningFlags);
    assert (plans->forward != nullptr && plans->inverse != nullptr);
}

void RealFft::forward() noexcept { fftwf_execute (plans->forward); }

void RealFft::inverse() noexcept { fftwf_execute (plans->inverse); }
} // namespace coplan

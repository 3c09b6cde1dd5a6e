#include "live/AudioThreadGate.h"

#include <thread>

void AudioThreadGate::shut() noexcept
{
    for (;;)
    {
        auto expected = State::open;
        if (state.compare_exchange_weak (expected, State::shut, std::memory_order_acquire) || expected == State::shut)
            return;
        // The audio thread is inside for at most one cycle.
        std::this_thread::yield();
    }
}

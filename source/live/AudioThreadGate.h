#pragma once

#include <atomic>

/** Keeps the audio thread out of the processor while it is prepared again (a new sample rate or
    buffer size), without ever making the audio thread wait: when the gate is shut, the audio
    thread does not enter, and its cycle is silent. Only the preparing side waits. */
class AudioThreadGate
{
public:
    /** Audio thread: true when it may use the processor; then leave() after. */
    bool enter() noexcept
    {
        auto expected = State::open;
        return state.compare_exchange_strong (expected, State::inUse, std::memory_order_acquire);
    }

    void leave() noexcept { state.store (State::open, std::memory_order_release); }

    /** Any other thread: shuts the gate, after the audio thread has left if it was inside. */
    void shut() noexcept;

    void open() noexcept { state.store (State::open, std::memory_order_release); }

private:
    enum class State
    {
        shut,
        open,
        inUse
    };

    std::atomic<State> state { State::shut };
    static_assert (std::atomic<State>::is_always_lock_free);
};

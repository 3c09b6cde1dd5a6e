/*
 * Replays timed controller values through a Footswitch and checks which of them count as presses.
 * The table expects a press when a value rises to 64 or more, and when it falls below 64 at least
 * the hold time later. Each case gets a fresh switch, since the answer depends on the values
 * before.
 */
#include "live/Footswitch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr auto hold = static_cast<std::uint32_t> (Footswitch::holdSeconds * rate);

struct Value
{
    int value;
    std::uint32_t frame;
    bool press;
};

struct Case
{
    const char* name;
    // Frames are added modulo 2^32: in the wrap case the second value arrives at frame hold - 101,
    // yet still counts as hold frames later.
    std::uint32_t start; // the counter's frame at the first value
    std::vector<Value> values;
};
} // namespace

TEST (Footswitch, PressesOfBothKinds)
{
    const Case cases[] = {
        { "momentary taps", 0, { { 127, 0, true }, { 0, 4000, false }, { 127, 30000, true }, { 0, 33000, false } } },
        { "latching presses", 0, { { 127, 0, true }, { 0, hold, true }, { 127, 2 * hold, true }, { 0, 3 * hold, true } } },
        { "a momentary switch held acts while held", 0, { { 127, 0, true }, { 0, hold + 1, true } } },
        { "a latching switch pressed again too soon", 0, { { 127, 0, true }, { 0, hold - 1, false }, { 127, 2 * hold, true } } },
        { "a first 0 is the starting state", 0, { { 0, 0, false }, { 127, 10, true } } },
        { "values that do not cross 64 are no press", 0, { { 63, 0, false }, { 64, 10, true }, { 100, 20, false }, { 30, 30, false } } },
        { "the frame counter wraps", 0xFFFFFFFFu - 100, { { 127, 0, true }, { 0, hold, true } } },
    };

    for (const auto& c : cases)
    {
        Footswitch footswitch;
        footswitch.setRate (rate);
        for (const auto& v : c.values)
            EXPECT_EQ (footswitch.isPress (v.value, c.start + v.frame), v.press) << c.name << ", value " << v.value << " at frame " << v.frame;
    }
}

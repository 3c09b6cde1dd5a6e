#pragma once

#include <cstdint>

/** Tells the presses of a footswitch on a control change, for both kinds of switch: a momentary
    one (127 while held, 0 on release) and a latching one (127, then 0 on its next press).

    A rise to 64 or more is always a press. A fall is a press too when it comes at least the hold
    time after the rise: that is a latching switch's next press, or a momentary switch held down,
    which so acts only while held. A momentary switch's quick release is no press. Any value from
    the starting state (switch up) of 64 or more is a press, whichever the kind. */
class Footswitch
{
public:
    static constexpr int pressedFrom = 64;
    static constexpr double holdSeconds = 0.5;

    void setRate (double sampleRate) noexcept { holdFrames = static_cast<std::uint32_t> (holdSeconds * sampleRate); }

    /** True when this value, arriving at the frame (a wrapping sample counter), is a press. */
    bool isPress (int value, std::uint32_t frame) noexcept
    {
        const bool down = value >= pressedFrom;
        if (down == isDown)
            return false;

        isDown = down;
        if (down)
        {
            pressFrame = frame;
            return true;
        }
        return static_cast<std::uint32_t> (frame - pressFrame) >= holdFrames;
    }

private:
    bool isDown = false;
    std::uint32_t pressFrame = 0, holdFrames = 0;
};

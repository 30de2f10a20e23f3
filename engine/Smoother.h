#pragma once

#include <cmath>

namespace kd
{

//==============================================================================
/** One-pole smoother of a float value. Every glide ends exactly on the target,
    so a settled value compares equal: within 1e-7 it snaps there, and where the
    float grid is coarser than that it covers the last stretch a grid step at a time. */
struct Smoother
{
    void step() noexcept
    {
        const float next = current + (target - current) * coeff;

        // Away from zero the float grid is coarser than the snap distance (a
        // pre-delay of 2400 samples sits on a grid of 0.00024), and a step under
        // half a grid spacing rounds away: the value would park for good short of
        // its target (0.29 samples short, for that pre-delay at 48 kHz, which dulls
        // the wet signal by 1 dB). Move on by one grid step instead.
        current = next != current ? next : std::nextafter (current, target);

        if (std::abs (target - current) < kSnapDistance)
            current = target;
    }

    void snap() noexcept { current = target; }

    static constexpr float kSnapDistance = 1e-7f;

    float current = 0.0f;
    float target = 0.0f;
    float coeff = 1.0f; // fraction of the remaining distance covered per step
};

} // namespace kd

#pragma once

#include <cmath>

namespace kd
{

//==============================================================================
/** One-pole smoother of a float value. It lands exactly on its target once the
    remaining distance is below 1e-7, so a settled value compares equal. */
struct Smoother
{
    void step() noexcept
    {
        current += (target - current) * coeff;

        if (std::abs (target - current) < kSnapDistance)
            current = target;
    }

    void snap() noexcept   { current = target; }

    static constexpr float kSnapDistance = 1e-7f;

    float current = 0.0f;
    float target = 0.0f;
    float coeff = 1.0f;    // fraction of the remaining distance covered per step
};

} // namespace kd

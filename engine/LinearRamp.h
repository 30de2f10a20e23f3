#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace kd
{

//==============================================================================
/** A float value that moves linearly to a new target over a fixed number of
    steps; a target equal to the current one (within float rounding) is ignored. */
struct LinearRamp
{
    /** length = floor(seconds * sampleRate) steps. */
    void setLength (double sampleRate, double seconds) noexcept { length = static_cast<int> (std::floor (seconds * sampleRate)); }

    void setTarget (float newTarget) noexcept
    {
        if (approximatelyEqual (newTarget, target))
            return;

        if (length <= 0)
        {
            current = target = newTarget;
            countdown = 0;
            return;
        }

        target = newTarget;
        countdown = length;
        step = (newTarget - current) / static_cast<float> (length);
    }

    void snap() noexcept
    {
        current = target;
        countdown = 0;
    }

    float next() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown == 0)
            current = target;
        else
            current += step;

        return current;
    }

    /** Equal within an absolute bound of the smallest normal float or a relative
        bound of one float epsilon; non-finite values must match exactly. */
    static bool approximatelyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const float difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
            || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
    }

    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int length = 0;
};

} // namespace kd

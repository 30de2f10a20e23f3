#pragma once

#include <cmath>

namespace kd
{

//==============================================================================
/** 2π in double, for LFO phases and one-pole corner frequencies. */
inline constexpr double kTwoPi = 6.283185307179586476925286766559;

/** Nearest integer with halves rounded away from zero (std::round's rule).
    Every time-to-samples conversion in the engine goes through this. */
inline int roundToInt (double x) noexcept
{
    return static_cast<int> (std::round (x));
}

/** Delay-line buffer size: the smallest power of two that is at least 16 and at
    least minimumSize, so positions wrap with a mask instead of a modulo. */
inline int powerOfTwoBufferSize (int minimumSize) noexcept
{
    int size = 16;

    while (size < minimumSize)
        size *= 2;

    return size;
}

/** One-pole coefficient for a time constant: 1 - exp(-1 / (sampleRate * seconds)),
    evaluated in double and stored as float. */
inline float onePoleCoeff (double sampleRate, double seconds) noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
}

/** Index from a raw choice-parameter value: truncated toward zero, then
    clamped to 0 … maxIndex. NaN gives 0. */
inline int choiceIndex (float rawValue, int maxIndex) noexcept
{
    const float truncated = std::trunc (rawValue);

    if (! (truncated > 0.0f))
        return 0;

    return truncated >= static_cast<float> (maxIndex) ? maxIndex : static_cast<int> (truncated);
}

} // namespace kd

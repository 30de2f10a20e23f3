#pragma once

#include <algorithm>
#include <cstdint>

namespace kd::tailrules
{

//==============================================================================
// What the tail control decides from plain values, one sample at a time. Every
// way of running it (per run, coasting through silence, the straightforward
// per-sample engine the tests keep) takes these same operations.

inline constexpr float kDuckSlowFloor = 0.001f; // keeps the DUCK ratio finite in silence
inline constexpr float kGateQuietLevel = 0.001f; // below this slow level the gate uses the absolute threshold
inline constexpr float kGateAbsoluteThreshold = 0.000316f; // -70 dB
inline constexpr float kGateRelativeThreshold = 0.316f; // about 10 dB under the slow envelope

/** DUCK's gain target: the fast envelope against the slow one lowers it by up to amount (0 … 1). */
inline float duckTarget (float fast, float slow, float amount) noexcept
{
    return 1.0f - amount * std::min (fast / std::max (slow, kDuckSlowFloor), 1.0f);
}

/** GATE is open while the fast envelope stays above the threshold: an absolute one
    while the slow envelope is quiet, else about 10 dB under the slow envelope. */
inline bool gateOpens (float fast, float slow) noexcept
{
    const float threshold = slow < kGateQuietLevel ? kGateAbsoluteThreshold : kGateRelativeThreshold * slow;
    return fast > threshold;
}

/** One sample of the GATE's linear release, which stops at 0. */
inline float released (float level, float releaseStep) noexcept
{
    level -= releaseStep;
    return level < 0.0f ? 0.0f : level;
}

/** One sample of a GATE that did not open: it stays at 1 while the hold counts
    down, then releases. */
inline void holdOrRelease (int32_t& holdCounter, float& level, float releaseStep) noexcept
{
    if (holdCounter - 1 >= 0)
    {
        holdCounter -= 1;
        level = 1.0f;
    }
    else
    {
        level = released (level, releaseStep);
    }
}

/** One sample of the GATE's level once its envelopes have stepped: open (level 1,
    the hold starting over), else holding or releasing. */
inline void gateStep (bool opens, int32_t& holdCounter, float& level, int32_t holdSamples, float releaseStep) noexcept
{
    if (opens)
    {
        level = 1.0f;
        holdCounter = holdSamples;
    }
    else
    {
        holdOrRelease (holdCounter, level, releaseStep);
    }
}

} // namespace kd::tailrules

#pragma once

#include <array>

namespace kd::notes
{

//==============================================================================
/** The seven note values hold and release snap to when synced to the host tempo. */
inline constexpr std::array<const char*, 7> kLabels { "1/32", "1/16", "1/8", "1/8.", "1/4", "1/4.", "1/2" };

/** Length of each note in quarter-note beats. */
inline constexpr std::array<float, 7> kBeats { 0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f };

inline constexpr int kLastIndex = 6;

/** The tempo range note lengths are computed in, BPM: a host's tempo outside it is clamped. */
inline constexpr double kMinBpm = 20.0;
inline constexpr double kMaxBpm = 400.0;

/** A millisecond range mapped logarithmically onto the seven note indices. */
struct TimeRange
{
    float lowMs;
    float highMs;
    float logRatio; // ln(highMs / lowMs), as a float constant
};

/** The "tailHold" range, 10 … 2000 ms. */
inline constexpr TimeRange kHoldRange { 10.0f, 2000.0f, 5.2983174f };

/** The "tailRelease" range, 20 … 3000 ms. */
inline constexpr TimeRange kReleaseRange { 20.0f, 3000.0f, 5.0106354f };

/** Index 0 … 6 of the label that matches exactly (byte-wise, case-sensitive);
    -1 for anything else, including a null pointer. Any thread. */
int indexForLabel (const char* label) noexcept;

/** Note index of a time in ms: its log position in the range, times 6, rounded
    to nearest (halves away from zero). Any thread. */
int indexForMs (float ms, const TimeRange& range) noexcept;

/** The time in ms at note index k: the inverse of indexForMs. Any thread. */
float msForIndex (int index, const TimeRange& range) noexcept;

/** Length of note index k in seconds at a tempo, clamped to kMinBpm … kMaxBpm. */
double noteSeconds (int index, double bpm) noexcept;

} // namespace kd::notes

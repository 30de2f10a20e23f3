/*
 * Converts between note labels, note indices 0…6, millisecond times and note lengths in seconds.
 * indexForMs places a time logarithmically within a range and rounds it to an index, msForIndex
 * inverts that, and noteSeconds scales the beat table by a clamped tempo.
 */
#include "engine/Notes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kd::notes
{

namespace
{
constexpr double kSecondsPerMinute = 60.0;
}

int indexForLabel (const char* label) noexcept
{
    if (label == nullptr)
        return -1;

    for (size_t i = 0; i < kLabels.size(); ++i)
        if (std::strcmp (label, kLabels[i]) == 0)
            return static_cast<int> (i);

    return -1;
}

int indexForMs (float ms, const TimeRange& range) noexcept
{
    const float atLeastLow = ms > range.lowMs ? ms : range.lowMs; // also maps NaN to the low end
    const float position = std::clamp (std::log (atLeastLow / range.lowMs) / range.logRatio, 0.0f, 1.0f);
    // Example: 342.6 ms in kHoldRange lies at ln(34.26) / 5.298 ≈ 0.667, which times 6 is about
    // 4.0, so index 4.
    const int index = static_cast<int> (std::round (static_cast<float> (kLastIndex) * position));
    return std::clamp (index, 0, kLastIndex);
}

float msForIndex (int index, const TimeRange& range) noexcept
{
    const float exponent = std::min (static_cast<float> (index) / static_cast<float> (kLastIndex), 1.0f);
    return range.lowMs * std::pow (range.highMs / range.lowMs, exponent);
}

double noteSeconds (int index, double bpm) noexcept
{
    // The index must be 0…6 because kBeats is indexed unchecked; for example, 1 beat at 120 BPM
    // gives 0.5 s.
    return static_cast<double> (kBeats[static_cast<size_t> (index)]) * kSecondsPerMinute / std::clamp (bpm, kMinBpm, kMaxBpm);
}

} // namespace kd::notes

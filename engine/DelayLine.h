#pragma once

#include "engine/EngineMaths.h"

#include <algorithm>
#include <vector>

namespace kd
{

//==============================================================================
/** Circular float buffer whose size is a power of two (at least 16), read at an
    integer or a linearly interpolated distance behind the write position.
    Used by the plate tank, the pre-delay and the tail control's detector delay. */
struct DelayLine
{
    /** Allocates a zeroed buffer of at least minimumSize samples. Not real-time safe. */
    void allocate (int minimumSize)
    {
        buffer.assign (static_cast<size_t> (powerOfTwoBufferSize (minimumSize)), 0.0f);
        mask = static_cast<int> (buffer.size()) - 1;
        writePos = 0;
    }

    /** Zeroes the samples and rewinds the write position; never allocates. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }

    void write (float value) noexcept
    {
        buffer[static_cast<size_t> (writePos)] = value;
        writePos = (writePos + 1) & mask;
    }

    /** Before this sample's write, returns the value written distance samples ago. */
    float read (int distance) const noexcept
    {
        return buffer[static_cast<size_t> ((writePos - distance) & mask)];
    }

    /** Linear interpolation between the samples at trunc(distance) and one further. */
    float readFractional (float distance) const noexcept
    {
        const int whole = static_cast<int> (distance);
        const float fraction = distance - static_cast<float> (whole);
        const float a = read (whole);
        const float b = read (whole + 1);
        return a + fraction * (b - a);
    }

    std::vector<float> buffer;
    int mask = 15;      // buffer size - 1; the smallest buffer holds 16 samples
    int writePos = 0;
};

} // namespace kd

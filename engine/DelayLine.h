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
    float read (int distance) const noexcept { return buffer[static_cast<size_t> ((writePos - distance) & mask)]; }

    /** Linear interpolation between the samples at trunc(distance) and one further. */
    float readFractional (float distance) const noexcept
    {
        const int whole = static_cast<int> (distance);
        const float fraction = distance - static_cast<float> (whole);
        const float a = read (whole);
        const float b = read (whole + 1);
        return a + fraction * (b - a);
    }

    //==============================================================================
    // Runs of consecutive samples, for the block path. A run never reaches further
    // than the buffer holds; the caller keeps reads and writes of one line apart.

    /** The count samples starting distance samples behind the write position
        (read(distance), then read(distance - 1) …): a pointer into the buffer, or
        into scratch when the run wraps around the buffer's end. */
    const float* readRun (int distance, int count, float* scratch) const noexcept
    {
        const int size = mask + 1;
        const int start = (writePos - distance) & mask;
        const float* samples = buffer.data();

        if (start + count <= size)
            return samples + start;

        const int first = size - start;
        std::copy (samples + start, samples + size, scratch);
        std::copy (samples, samples + (count - first), scratch + first);
        return scratch;
    }

    /** Where the next count writes go: the buffer, or scratch when they would wrap.
        Fill it, then hand it to commitRun. */
    float* writeRun (int count, float* scratch) noexcept { return writePos + count <= mask + 1 ? buffer.data() + writePos : scratch; }

    /** Completes count writes prepared with writeRun: copies them from scratch if
        they went there and moves the write position on. */
    void commitRun (const float* written, int count) noexcept
    {
        float* samples = buffer.data();

        if (written != samples + writePos)
        {
            const int first = mask + 1 - writePos;
            std::copy (written, written + first, samples + writePos);
            std::copy (written + first, written + count, samples);
        }

        writePos = (writePos + count) & mask;
    }

    std::vector<float> buffer;
    int mask = 15; // buffer size - 1; the smallest buffer holds 16 samples
    int writePos = 0;
};

} // namespace kd

#pragma once

#include <cstdint>
#include <cstring>

namespace kd
{

//==============================================================================
/** True when every one of the count floats is +0.0 bit for bit. A -0.0 does not
    count: the engine's sleep relies on its buffers holding the very bits a run of
    silence would have left there, and the sign of a zero can reach the output. */
inline bool allPositiveZero (const float* samples, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        uint32_t bits[8];
        std::memcpy (bits, samples + i, sizeof bits);

        if ((bits[0] | bits[1] | bits[2] | bits[3] | bits[4] | bits[5] | bits[6] | bits[7]) != 0)
            return false;
    }

    for (; i < count; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);

        if (bits != 0)
            return false;
    }

    return true;
}

} // namespace kd

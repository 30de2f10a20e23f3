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
#if defined(__GNUC__) || defined(__clang__)
    typedef uint32_t Bits4 __attribute__ ((vector_size (16)));
#else
    struct Bits4
    {
        uint32_t v[4];
    };
#endif
    int i = 0;

    // Sixty-four floats at a time, OR-ed together as integers straight from memory.
    for (; i + 64 <= count; i += 64)
    {
#if defined(__GNUC__) || defined(__clang__)
        Bits4 any {};
        for (int k = 0; k < 64; k += 4)
        {
            Bits4 bits;
            std::memcpy (&bits, samples + i + k, sizeof bits);
            any |= bits;
        }
        if ((any[0] | any[1] | any[2] | any[3]) != 0)
            return false;
#else
        Bits4 bits[16];
        std::memcpy (bits, samples + i, sizeof bits);
        for (const auto& b : bits)
            if ((b.v[0] | b.v[1] | b.v[2] | b.v[3]) != 0)
                return false;
#endif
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

#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#endif

namespace kd
{

//==============================================================================
/** Flushes denormal results (and, on x86, denormal inputs) to zero for its
    lifetime and restores the previous mode afterwards. The plug-in uses JUCE's
    own equivalent; this one serves the engine's tests, tools and benchmarks,
    which must run the tank's decaying tail at full speed without JUCE. */
class ScopedFlushToZero final
{
public:
    ScopedFlushToZero() noexcept
    {
#if defined(__aarch64__)
        asm volatile("mrs %0, fpcr" : "=r"(previous));
        const uint64_t flushed = previous | kArmFlushToZeroBit;
        asm volatile("msr fpcr, %0" : : "r"(flushed));
#elif defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
        previous = _mm_getcsr();
        _mm_setcsr (static_cast<unsigned int> (previous) | kSseFlushBits);
#endif
    }

    ~ScopedFlushToZero() noexcept
    {
#if defined(__aarch64__)
        asm volatile("msr fpcr, %0" : : "r"(previous));
#elif defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
        _mm_setcsr (static_cast<unsigned int> (previous));
#endif
    }

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
    static constexpr uint64_t kArmFlushToZeroBit = uint64_t { 1 } << 24; // FPCR.FZ
    static constexpr unsigned int kSseFlushBits = 0x8040; // MXCSR FTZ (bit 15) and DAZ (bit 6)

    uint64_t previous = 0;
};

} // namespace kd

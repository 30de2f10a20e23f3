/*
 * Tests DelayLine's power-of-two circular buffer: allocation size and mask, integer and fractional
 * reads across the wrap, and clear.
 */
#include "engine/DelayLine.h"

#include <gtest/gtest.h>

namespace kd
{
namespace
{

TEST (DelayLine, BufferIsThePowerOfTwoAtLeastSixteenAndAtLeastTheRequest)
{
    struct Case
    {
        int request;
        size_t size;
    };
    // The size is the next power of two at or above the request, never below 16: 17 gives 32 and
    // 9612 gives 16384.
    for (const auto& c : { Case { 1, 16u }, Case { 16, 16u }, Case { 17, 32u }, Case { 1296, 2048u }, Case { 9612, 16384u } })
    {
        DelayLine line;
        line.allocate (c.request);
        EXPECT_EQ (line.buffer.size(), c.size);
        EXPECT_EQ (line.mask, static_cast<int> (c.size) - 1);
    }
}

TEST (DelayLine, ReadsReturnWhatWasWrittenThatManySamplesAgoAcrossTheWrap)
{
    DelayLine line;
    line.allocate (16);
    for (int i = 1; i <= 40; ++i)
        line.write (static_cast<float> (i));

    // Forty writes wrap the 16 slots twice. read(1) is the newest value, and read(16) reaches back
    // to the oldest value kept, 25.
    EXPECT_EQ (line.read (1), 40.0f);
    EXPECT_EQ (line.read (5), 36.0f);
    EXPECT_EQ (line.read (16), 25.0f);
    // Linear interpolation: 39 − 0.25 × (39 − 38) = 38.75.
    EXPECT_FLOAT_EQ (line.readFractional (2.25f), 38.75f); // between 39 (2 ago) and 38 (3 ago)
    EXPECT_EQ (line.readFractional (3.0f), 38.0f);
}

TEST (DelayLine, ClearSilencesAndRewinds)
{
    DelayLine line;
    line.allocate (16);
    line.write (1.0f);
    line.clear();
    EXPECT_EQ (line.writePos, 0);
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (line.read (d), 0.0f);
}

} // namespace
} // namespace kd

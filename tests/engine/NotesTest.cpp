/*
 * Tests the note table: exact label lookup, mapping a hold or release time to the nearest of the
 * seven note indices, the inverse mapping from index to time, and note lengths in seconds at a
 * tempo.
 */
#include "engine/Notes.h"

#include <gtest/gtest.h>

namespace kd::notes
{
namespace
{

TEST (Notes, IndexForLabelMatchesOnlyExactTableLabels)
{
    EXPECT_EQ (indexForLabel ("1/4."), 5);
    EXPECT_EQ (indexForLabel ("1/8"), 2);
    EXPECT_EQ (indexForLabel ("1/2"), 6);
    EXPECT_EQ (indexForLabel ("1/32"), 0);

    // Only exact strings match: no trimming and no inner spaces. Unknown labels and nullptr give
    // -1.
    for (const char* other : { "1/4 ", " 1/4", "1 / 4", "1/4..", "1/64", "", "1/8T", "quarter" })
        EXPECT_EQ (indexForLabel (other), -1) << '"' << other << '"';

    EXPECT_EQ (indexForLabel (nullptr), -1);
}

TEST (Notes, EveryLabelMapsBackToItsOwnIndex)
{
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (indexForLabel (kLabels[static_cast<size_t> (i)]), i);
}

TEST (Notes, HoldAndReleaseTimesPickTheNearestNoteOnALogScale)
{
    struct Case
    {
        float ms;
        int index;
    };
    // Hold indices sit geometrically from 10 to 2000 ms, each about 2.418 times the last, and a
    // time maps to the nearest one by ratio. Times outside the range clamp, so 5 ms gives 0 and
    // 1e6 ms gives 6.
    for (const auto& c : { Case { 5.0f, 0 }, Case { 10.0f, 0 }, Case { 20.0f, 1 }, Case { 50.0f, 2 }, Case { 100.0f, 3 },
                           Case { 342.6f, 4 }, Case { 1000.0f, 5 }, Case { 2000.0f, 6 }, Case { 1.0e6f, 6 } })
        EXPECT_EQ (indexForMs (c.ms, kHoldRange), c.index) << "hold " << c.ms;

    // The release range runs from 20 to 3000 ms, so 0 ms clamps to index 0.
    for (const auto& c : { Case { 20.0f, 0 }, Case { 50.0f, 1 }, Case { 100.0f, 2 }, Case { 342.6f, 3 }, Case { 1000.0f, 5 },
                           Case { 3000.0f, 6 }, Case { 0.0f, 0 } })
        EXPECT_EQ (indexForMs (c.ms, kReleaseRange), c.index) << "release " << c.ms;
}

TEST (Notes, TheInverseGivesTheTimeOfEachIndexAndMapsForwardToTheSameIndex)
{
    const float holdMs[] = { 10.0f, 24.18f, 58.48f, 141.42f, 342.00f, 827.04f, 2000.0f };
    for (int k = 0; k < 7; ++k)
    {
        const float ms = msForIndex (k, kHoldRange);
        EXPECT_NEAR (ms, holdMs[k], 0.01f) << k;
        EXPECT_EQ (indexForMs (ms, kHoldRange), k);

        const float releaseMs = msForIndex (k, kReleaseRange);
        EXPECT_EQ (indexForMs (releaseMs, kReleaseRange), k);
    }

    EXPECT_FLOAT_EQ (msForIndex (0, kReleaseRange), 20.0f);
    EXPECT_FLOAT_EQ (msForIndex (6, kReleaseRange), 3000.0f);
    // An index past 6 clamps to the longest time.
    EXPECT_FLOAT_EQ (msForIndex (9, kReleaseRange), 3000.0f);
}

TEST (Notes, NoteLengthsFollowTheTempoClampedToTwentyToFourHundredBpm)
{
    struct Case
    {
        int index;
        double bpm;
        double seconds;
    };
    // At 120 bpm a quarter lasts 0.5 s (index 4). Tempo clamps to 20..400 bpm, so 10 bpm gives a 3
    // s quarter and 1000 bpm gives 0.15 s.
    for (const auto& c : { Case { 0, 120.0, 0.0625 }, Case { 4, 120.0, 0.5 }, Case { 6, 120.0, 1.0 }, Case { 3, 120.0, 0.375 },
                           Case { 4, 10.0, 3.0 }, Case { 4, 1000.0, 0.15 }, Case { 5, 60.0, 1.5 } })
        EXPECT_DOUBLE_EQ (noteSeconds (c.index, c.bpm), c.seconds);
}

} // namespace
} // namespace kd::notes

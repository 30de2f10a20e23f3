/*
 * Tests LinearRamp, which reaches a new target in a fixed number of equal steps, and Smoother,
 * which moves a fraction of the remaining distance each step.
 */
#include "engine/LinearRamp.h"
#include "engine/Smoother.h"

#include <gtest/gtest.h>

#include <limits>

namespace kd
{
namespace
{

TEST (LinearRamp, ANewTargetIsReachedAfterExactlyTwentyMilliseconds)
{
    struct Case
    {
        double rate;
        int length;
    };
    // Length is rate × 0.02, rounded to whole samples.
    for (const auto& c : { Case { 44100.0, 882 }, Case { 48000.0, 960 }, Case { 96000.0, 1920 } })
    {
        LinearRamp ramp;
        ramp.setLength (c.rate, 0.02);
        EXPECT_EQ (ramp.length, c.length);

        ramp.setTarget (1.0f);
        // Every earlier step must stay strictly below the target, so the target is first reached
        // on the last step and then held.
        for (int i = 1; i < c.length; ++i)
            ASSERT_LT (ramp.next(), 1.0f) << i;
        EXPECT_EQ (ramp.next(), 1.0f);
        EXPECT_EQ (ramp.next(), 1.0f);
    }
}

TEST (LinearRamp, MovesInEqualStepsAndHoldsWhenSettled)
{
    LinearRamp ramp;
    // With a 4-step ramp from 0 to -2, each step is -0.5.
    ramp.setLength (1000.0, 0.004); // 4 steps
    ramp.setTarget (-2.0f);
    EXPECT_FLOAT_EQ (ramp.next(), -0.5f);
    EXPECT_FLOAT_EQ (ramp.next(), -1.0f);
    EXPECT_FLOAT_EQ (ramp.next(), -1.5f);
    EXPECT_EQ (ramp.next(), -2.0f);
    EXPECT_EQ (ramp.countdown, 0);
}

TEST (LinearRamp, ATargetWithinFloatRoundingOfTheCurrentOneRestartsNothing)
{
    LinearRamp ramp { 0.5f, 1.0f };
    ramp.setLength (48000.0, 0.02);
    // In float, 1 plus half an epsilon rounds to 1.0f, the target already held, so no ramp starts.
    // A real change to 0 starts the full 960-sample ramp.
    ramp.setTarget (1.0f + std::numeric_limits<float>::epsilon() * 0.5f);
    EXPECT_EQ (ramp.countdown, 0);
    EXPECT_EQ (ramp.target, 1.0f);

    ramp.setTarget (0.0f);
    EXPECT_EQ (ramp.countdown, 960);
}

TEST (LinearRamp, WithoutALengthItJumpsAndSnapFinishesARunningRamp)
{
    LinearRamp jump;
    // Without setLength there is no ramp, so setTarget sets current at once.
    jump.setTarget (0.25f);
    EXPECT_EQ (jump.current, 0.25f);
    EXPECT_EQ (jump.next(), 0.25f);

    LinearRamp ramp;
    ramp.setLength (48000.0, 0.02);
    ramp.setTarget (0.75f);
    ramp.next();
    ramp.snap();
    EXPECT_EQ (ramp.current, 0.75f);
    EXPECT_EQ (ramp.next(), 0.75f);
}

TEST (Smoother, ApproachesItsTargetExponentiallyAndLandsOnItExactly)
{
    // With a coefficient of 0.5, each step halves the remaining distance: 0.5, then 0.75.
    Smoother s { 0.0f, 1.0f, 0.5f };
    s.step();
    EXPECT_EQ (s.current, 0.5f);
    s.step();
    EXPECT_EQ (s.current, 0.75f);

    int steps = 0;
    while (s.current != s.target && steps < 100)
    {
        s.step();
        ++steps;
    }
    EXPECT_EQ (s.current, 1.0f);
    EXPECT_LT (steps, 30); // 2^-24 of the distance left is below the 1e-7 snap
}

} // namespace
} // namespace kd

/*
 * Tests the tail control that shapes the reverb tail. Each case builds a control with prepareTail,
 * setTailParams and resetTail in that order, then feeds a detector signal one sample at a time
 * through tailGainFor. The checks cover how synced and free hold and release times become samples,
 * how the gate delay follows the pre-delay, how mode and amount are clamped, and the starting gain
 * per mode. They also cover duck and gate on tones and silence, including gate state left
 * untouched while the mode is off. The sample counts in the expectations imply test::kRate is 48
 * kHz.
 */
#include "engine/TailControl.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kd
{
namespace
{

using test::kRate;

ParamValues tailParams (float mode, float holdMs = 100.0f, float releaseMs = 200.0f, float sync = 0.0f)
{
    ParamValues p;
    p.tailMode = mode;
    p.tailHold = holdMs;
    p.tailRelease = releaseMs;
    p.tailSync = sync;
    return p;
}

// Reset comes after the parameters, so the starting gain matches the chosen mode.
TailControl preparedTail (const ParamValues& p, double bpm = 120.0, float preDelayMs = 24.0f)
{
    TailControl tail;
    prepareTail (tail, kRate);
    setTailParams (tail, p, bpm, preDelayMs);
    resetTail (tail);
    return tail;
}

/** Runs the tail control over a signal and returns the gain per sample. */
std::vector<float> gains (TailControl& tail, const std::vector<float>& detector)
{
    std::vector<float> out;
    for (float x : detector)
        out.push_back (tailGainFor (tail, x));
    return out;
}

// A sine at test::kRate; the default is 220 Hz at amplitude 0.5.
std::vector<float> sine (size_t n, float amplitude = 0.5f, double hz = 220.0)
{
    std::vector<float> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * static_cast<float> (std::sin (kTwoPi * hz * static_cast<double> (i) / kRate));
    return out;
}

//==============================================================================
TEST (TailControl, SyncedHoldAndReleaseAreNoteLengthsAtTheClampedHostTempo)
{
    struct Case
    {
        double bpm;
        int holdSamples;
        float releaseSeconds;
    };
    // Hold 342.6 ms is "1/4"; release 342.6 ms on its own range is "1/8.".
    for (const auto& c :
         { Case { 120.0, 24000, 0.375f }, Case { 10.0, 144000, 2.25f }, Case { 400.0, 7200, 0.1125f }, Case { 900.0, 7200, 0.1125f } })
    {
        // At 120 bpm a quarter is 0.5 s, or 24000 samples, and a dotted eighth 0.375 s. At 10 bpm
        // the tempo clamps to 20, giving 3 s (144000) and 2.25 s. At 400 and 900 bpm both give
        // 7200 samples, so 400 is the upper clamp.
        const auto tail = preparedTail (tailParams (2.0f, 342.6f, 342.6f, 1.0f), c.bpm);
        EXPECT_EQ (tail.holdSamples, c.holdSamples) << c.bpm;
        EXPECT_FLOAT_EQ (tail.releaseSeconds, c.releaseSeconds) << c.bpm;
    }
}

TEST (TailControl, UnsyncedTimesAreMillisecondsAndReleaseNeverDropsBelowOneMillisecond)
{
    // Hold 342.6 ms gives 16444.8 samples, rounded to 16445. Release 0 clamps to 1 ms, so
    // releaseStep is 1/48 and the gate falls from 1 to 0 in 48 samples.
    auto tail = preparedTail (tailParams (2.0f, 342.6f, 0.0f));
    EXPECT_EQ (tail.holdSamples, 16445); // 0.3426 s
    EXPECT_FLOAT_EQ (tail.releaseSeconds, 0.001f);
    EXPECT_FLOAT_EQ (tail.releaseStep, 1.0f / 48.0f);

    // A negative hold becomes 0. A 400 ms release gives 19200 samples, and the duck's fast release
    // has a time constant of kRate/(3/0.4+0.4), about 6076 samples.
    setTailParams (tail, tailParams (2.0f, -5.0f, 400.0f), 120.0, 24.0f);
    EXPECT_EQ (tail.holdSamples, 0);
    EXPECT_FLOAT_EQ (tail.releaseStep, 1.0f / 19200.0f);
    EXPECT_NEAR (tail.duckFastRelease, 1.0 - std::exp (-1.0 / (kRate / (3.0 / 0.4 + 0.4))), 1e-7);
}

TEST (TailControl, TheGateListensThroughTheSamePreDelayAsTheWetSignal)
{
    struct Case
    {
        float preDelayMs;
        int gateDelay;
    };
    // Milliseconds times 48: 24 ms gives 1152 and 200 ms gives 9600. Zero and tiny pre-delays
    // floor at 1 sample, and 1000 ms caps at 16382.
    for (const auto& c : { Case { 24.0f, 1152 }, Case { 20.0f, 960 }, Case { 0.0f, 1 }, Case { 0.001f, 1 }, Case { 200.0f, 9600 },
                           Case { 1000.0f, 16382 } })
    {
        const auto tail = preparedTail (tailParams (2.0f), 120.0, c.preDelayMs);
        EXPECT_EQ (tail.gateDelay, c.gateDelay) << c.preDelayMs;
    }
}

TEST (TailControl, ModeAndAmountAreClampedToTheirRanges)
{
    struct Case
    {
        float rawMode;
        float rawAmount;
        int mode;
        float amount;
    };
    // The mode truncates and clamps to 0..2; the amount is a percentage clamped to 0..1, so 50
    // gives 0.5.
    for (const auto& c : { Case { -1.0f, -10.0f, 0, 0.0f }, Case { 1.7f, 50.0f, 1, 0.5f }, Case { 7.0f, 250.0f, 2, 1.0f } })
    {
        auto p = tailParams (c.rawMode);
        p.tailAmount = c.rawAmount;
        const auto tail = preparedTail (p);
        EXPECT_EQ (tail.mode, c.mode);
        EXPECT_EQ (tail.amountSmooth.target, c.amount);
    }
}

TEST (TailControl, ResetStartsTheTailOpenExceptInGate)
{
    EXPECT_EQ (preparedTail (tailParams (0.0f)).tailGain, 1.0f);
    EXPECT_EQ (preparedTail (tailParams (1.0f)).tailGain, 1.0f);
    EXPECT_EQ (preparedTail (tailParams (2.0f)).tailGain, 0.0f);
}

//==============================================================================
TEST (TailControl, DuckWithNoAmountLeavesTheTailAlone)
{
    auto p = tailParams (1.0f);
    p.tailAmount = 0.0f;
    auto tail = preparedTail (p);
    // With no amount, every gain is exactly 1 rather than merely near it.
    for (float g : gains (tail, sine (48000)))
        ASSERT_EQ (g, 1.0f);
}

TEST (TailControl, DuckAtFullAmountSilencesTheTailUnderASteadyToneAndRecoversAfterIt)
{
    auto p = tailParams (1.0f, 100.0f, 200.0f);
    p.tailAmount = 100.0f;
    auto tail = preparedTail (p);
    auto detector = sine (48000);
    detector.resize (96000, 0.0f);
    const auto g = gains (tail, detector);

    // Samples 36000–48000 are the last quarter second of the tone.
    EXPECT_LT (test::peak (g, 36000, 48000), 0.05f); // rectified ripple only
    EXPECT_GT (g.back(), 0.95f); // back up one second after the tone stopped
}

TEST (TailControl, GateWithASilentDetectorStaysClosed)
{
    auto tail = preparedTail (tailParams (2.0f));
    for (float g : gains (tail, std::vector<float> (48000, 0.0f)))
        ASSERT_EQ (g, 0.0f);
}

TEST (TailControl, GateHoldsForTheHoldTimeThenFallsLinearlyOverTheReleaseTime)
{
    // Hold 100 ms = 4800 samples, release 200 ms = 9600 samples, no pre-delay.
    auto tail = preparedTail (tailParams (2.0f, 100.0f, 200.0f), 120.0, 0.0f);
    auto detector = sine (24000);
    detector.resize (72000, 0.0f);

    std::vector<float> level;
    size_t lastOpen = 0;
    for (float x : detector)
    {
        tailGainFor (tail, x);
        // Marks the last sample where the fast envelope was up and the hold had just been
        // refilled.
        if (tail.gateFast > 0.0f && tail.holdCounter == tail.holdSamples)
            lastOpen = level.size();
        level.push_back (tail.gateLevel);
    }

    const auto firstBelowOne
        = static_cast<size_t> (std::find_if (level.begin() + 24000, level.end(), [] (float l) { return l < 1.0f; }) - level.begin());
    const auto firstZero = static_cast<size_t> (std::find (level.begin() + 24000, level.end(), 0.0f) - level.begin());

    // The 10 ms fast envelope takes a few ms to fall under the threshold, then
    // the hold counts down from the last open sample.
    EXPECT_GT (lastOpen, 24000u);
    EXPECT_LT (lastOpen, 24000u + 1000u);
    // The hold lasts 4800 samples after lastOpen, and the next sample is the first below 1.
    EXPECT_EQ (firstBelowOne, lastOpen + 4800u + 1u);
    EXPECT_NEAR (static_cast<double> (firstZero - firstBelowOne), 9600.0, 2.0);
    // Halfway through the release the level is 0.5, so the fall is linear.
    EXPECT_NEAR (level[firstBelowOne + 4800], 0.5f, 1e-3f);
}

TEST (TailControl, GateStateSurvivesAnOffPeriodAndIsResumed)
{
    auto tail = preparedTail (tailParams (2.0f, 2000.0f, 500.0f), 120.0, 0.0f);
    // 0.1 s of tone, then 50 ms of silence, leaves the gate still holding at full level.
    gains (tail, sine (4800));
    gains (tail, std::vector<float> (2400, 0.0f));
    const auto gate = tail;
    ASSERT_EQ (gate.gateLevel, 1.0f);
    ASSERT_GT (gate.holdCounter, 0);

    // Mode off with a sounding detector must leave every gate and duck field exactly where it was.
    setTailParams (tail, tailParams (0.0f, 2000.0f, 500.0f), 120.0, 0.0f);
    gains (tail, sine (4800));
    EXPECT_EQ (tail.gateLevel, gate.gateLevel);
    EXPECT_EQ (tail.holdCounter, gate.holdCounter);
    EXPECT_EQ (tail.gateFast, gate.gateFast);
    EXPECT_EQ (tail.gateSlow, gate.gateSlow);
    EXPECT_EQ (tail.duckFast, gate.duckFast);
}

TEST (TailControl, AfterAResetSwitchingFromOffToGateInSilenceClosesWithinMilliseconds)
{
    auto tail = preparedTail (tailParams (0.0f));
    gains (tail, std::vector<float> (4800, 0.0f));
    ASSERT_EQ (tail.tailGain, 1.0f);

    // The mode changes without a reset; the gate level already sits at 0, and the smoothed gain
    // must follow below 1e-3 within 960 samples.
    setTailParams (tail, tailParams (2.0f), 120.0, 24.0f);
    const auto g = gains (tail, std::vector<float> (960, 0.0f)); // 20 ms
    EXPECT_EQ (tail.gateLevel, 0.0f);
    EXPECT_LT (g.back(), 1e-3f);
}

} // namespace
} // namespace kd

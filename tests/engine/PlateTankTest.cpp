#include "engine/PlateTank.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <random>

namespace kd
{
namespace
{

using test::kRate;

PlateTank preparedTank (int voicing, double rate = kRate)
{
    PlateTank tank;
    tank.prepare (rate);
    tank.setVoicing (voicing);
    tank.clear();
    return tank;
}

/** The corner frequency a one-pole coefficient stands for: c = exp(-2π f / rate). */
double cornerHz (float coeff, double rate = kRate)
{
    return -std::log (static_cast<double> (coeff)) * rate / kTwoPi;
}

/** Time to fall 60 dB, extrapolated from the -5 … -35 dB span of the Schroeder
    energy-decay curve of the tank's impulse response (left plus right energy). */
double measuredDecaySeconds (PlateTank& tank, double seconds)
{
    const ScopedFlushToZero flush;
    const auto n = static_cast<size_t> (seconds * tank.sampleRate);
    std::vector<double> energy (n);
    for (size_t i = 0; i < n; ++i)
    {
        float left, right;
        tank.process (i == 0 ? 1.0f : 0.0f, left, right);
        energy[i] = static_cast<double> (left) * left + static_cast<double> (right) * right;
    }

    std::vector<double> remaining (n + 1, 0.0);
    for (size_t i = n; i-- > 0;)
        remaining[i] = remaining[i + 1] + energy[i];

    const auto timeAtDb = [&] (double db)
    {
        const double level = remaining[0] * std::pow (10.0, db / 10.0);
        size_t i = 0;
        while (remaining[i] > level)
            ++i;
        return static_cast<double> (i) / tank.sampleRate;
    };

    return 2.0 * (timeAtDb (-35.0) - timeAtDb (-5.0));
}

//==============================================================================
TEST (PlateTank, LengthsAndBuffersAt48kHzFollowDattorrosNumbersScaledByRateAndPlateSize)
{
    const auto vocal = preparedTank (0);
    EXPECT_EQ (vocal.lengths[0], 252); // 142 × 1.774134
    EXPECT_EQ (vocal.lengths[5], 7900); // leftDelay1
    EXPECT_EQ (vocal.lengths[12], 472); // first left tap
    EXPECT_EQ (vocal.lengths[4], 1192); // left modulated all-pass centre

    const auto perc = preparedTank (1);
    EXPECT_EQ (perc.lengths[5], 5171); // 4453 × 1.161251

    // Buffers are sized for the largest plate whatever runs.
    EXPECT_EQ (perc.diffuser[0].buffer.size(), 512u);
    EXPECT_EQ (perc.leftDelay1.buffer.size(), 8192u);
    EXPECT_EQ (perc.leftModAllpass.buffer.size(), 2048u); // 1192 + 8 + 96 needed
    EXPECT_EQ (perc.rightModAllpass.buffer.size(), 2048u);
    EXPECT_EQ (perc.leftDelay1.mask, 8191);
}

TEST (PlateTank, NoLengthFallsBelowOneSampleAtAVeryLowRate)
{
    for (int v : { 0, 1 })
    {
        const auto tank = preparedTank (v, 100.0);
        for (int length : tank.lengths)
            EXPECT_GE (length, 1);
    }
}

TEST (PlateTank, ExcursionAndLfoStepFollowTheVoicing)
{
    EXPECT_FLOAT_EQ (preparedTank (0).modDepth, 24.0f);
    EXPECT_NEAR (preparedTank (1).modDepth, 5.76f, 1e-5f);
    EXPECT_NEAR (preparedTank (0).lfoIncrement[0], 9.556e-5, 0.001e-5);
    EXPECT_EQ (preparedTank (0).lfoPhase[1], 1.7);
}

TEST (PlateTank, DecayGainFallsSixtyDecibelsInDecayOverDecayScale)
{
    struct Case
    {
        int voicing;
        float decaySeconds;
        float gain;
    };
    for (const auto& c : { Case { 0, 2.2f, 0.3239f }, Case { 0, 8.0f, 0.7334f }, Case { 1, 2.2f, 0.4781f } })
    {
        auto tank = preparedTank (c.voicing);
        tank.decaySeconds = c.decaySeconds;
        updateDecayGain (tank);
        EXPECT_NEAR (tank.decayGain, c.gain, 1e-4f) << c.voicing << " " << c.decaySeconds;
        EXPECT_LT (tank.decayGain, 0.9995f);
    }

    // Below 0.05 s every decay gives the same gain.
    auto tank = preparedTank (0);
    tank.decaySeconds = 0.049f;
    updateDecayGain (tank);
    const float atFloor = tank.decayGain;
    for (float decaySeconds : { 0.0f, 0.001f, -1.0f })
    {
        tank.decaySeconds = decaySeconds;
        updateDecayGain (tank);
        EXPECT_EQ (tank.decayGain, atFloor);
    }
}

TEST (PlateTank, DampingAndBandwidthCoefficientsAt48kHz)
{
    struct Case
    {
        int voicing;
        float tone;
        float damping;
        float bandwidth;
    };
    for (const auto& c : { Case { 0, 0.0f, 0.5771f, 0.3509f }, Case { 1, 0.0f, 0.3079f, 0.1231f }, Case { 1, 100.0f, 0.0592f, 0.1231f } })
    {
        auto tank = preparedTank (c.voicing);
        tank.tone = c.tone;
        updateDamping (tank);
        EXPECT_NEAR (tank.dampCoeffLeft, c.damping, 1e-4f);
        EXPECT_EQ (tank.dampCoeffRight, tank.dampCoeffLeft);
        EXPECT_NEAR (tank.bandwidthCoeff, c.bandwidth, 1e-4f);
    }
}

TEST (PlateTank, ToneAtEitherEndMovesTheCornerByOneAndAHalfOctaves)
{
    for (int v : { 0, 1 })
    {
        auto tank = preparedTank (v, 192000.0); // high enough that PERC's +100 corner is not clamped
        const double centre = cornerHz (tank.dampCoeffLeft, 192000.0);
        tank.tone = 100.0f;
        updateDamping (tank);
        EXPECT_NEAR (cornerHz (tank.dampCoeffLeft, 192000.0) / centre, std::pow (2.0, 1.5), 1e-3);
        tank.tone = -100.0f;
        updateDamping (tank);
        EXPECT_NEAR (centre / cornerHz (tank.dampCoeffLeft, 192000.0), std::pow (2.0, 1.5), 1e-3);
    }
}

//==============================================================================
// The loop gain alone falls 60 dB in decay / 0.9 s; the in-loop damping takes
// high frequencies down faster, so the broadband decay comes out shorter, and the
// 0.9 scale is there to bring it back to about the setting. Measured renders land
// within 11 % of the setting (the shortest VOCAL decay is the farthest, its early
// diffusion build-up weighs most), and never above decay / 0.9 beyond the 2 % an
// energy-decay fit can be off by.
TEST (PlateTank, MeasuredDecayFollowsTheDecaySetting)
{
    for (int v : { 0, 1 })
    {
        for (float decaySeconds : { 0.5f, 2.2f, 8.0f })
        {
            auto tank = preparedTank (v);
            tank.decaySeconds = decaySeconds;
            updateDecayGain (tank);
            const double gainOnlySeconds = decaySeconds / kVoicings[static_cast<size_t> (v)].decayScale;
            const double measured = measuredDecaySeconds (tank, gainOnlySeconds * 1.2);
            EXPECT_NEAR (measured / decaySeconds, 1.0, 0.12) << "voicing " << v << ", decay " << decaySeconds;
            EXPECT_LT (measured, gainOnlySeconds * 1.02);
        }
    }
}

TEST (PlateTank, ClearGivesExactSilenceAndKeepsTheCoefficients)
{
    auto tank = preparedTank (0);
    const auto input = test::noise (20000, 1);
    float left, right;
    for (float x : input)
        tank.process (x, left, right);

    const float gain = tank.decayGain;
    tank.clear();
    EXPECT_EQ (tank.decayGain, gain);
    EXPECT_EQ (tank.lfoPhase[0], 0.0);
    EXPECT_EQ (tank.lfoPhase[1], 1.7);

    for (int i = 0; i < 20000; ++i)
    {
        tank.process (0.0f, left, right);
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }
}

/** A silent tank's advanceSilent skips the additions one after the other that
    process() makes to the LFO phases; the phases must still land on the very same
    doubles, through every binade, every wrap past 2π, and steps that fall exactly
    halfway between two doubles of a binade (from an odd one the first step rounds
    differently from the rest). */
TEST (PlateTank, AdvancingASilentTankMovesTheLfoPhasesOntoTheSameDoublesAsProcessing)
{
    struct Case
    {
        double rate;
        int voicing;
        double increment; // radians per sample; 0 keeps the voicing's
    };
    const double tieInFourToEight = 1.5 * std::ldexp (1.0, -50); // 1.5 grid spacings of [4, 8)
    for (const auto& c : { Case { 48000.0, 0, 0.0 }, Case { 44100.0, 1, 0.0 }, Case { 8000.0, 1, 0.0 }, Case { 192000.0, 0, 0.0 },
                           Case { 48000.0, 0, tieInFourToEight }, Case { 48000.0, 0, 0.01 + std::ldexp (1.0, -53) } })
    {
        auto tank = preparedTank (c.voicing, c.rate);
        if (c.increment > 0.0)
            tank.lfoIncrement = { c.increment, c.increment * 1.37 };
        if (c.increment == tieInFourToEight)
            tank.lfoPhase = { 4.0 + std::ldexp (1.0, -50), 4.0 }; // an odd grid point of the binade where every step is a tie

        std::array<double, 2> expected = tank.lfoPhase;
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> counts (1, 6000);
        long total = 0;

        while (total < static_cast<long> (c.rate * 200.0))
        {
            const int count = counts (rng);
            tank.advanceSilent (count);
            for (int i = 0; i < count; ++i)
                for (size_t k = 0; k < 2; ++k)
                {
                    expected[k] += tank.lfoIncrement[k];
                    if (expected[k] > kTwoPi)
                        expected[k] -= kTwoPi;
                }
            total += count;
            ASSERT_EQ (tank.lfoPhase[0], expected[0]) << c.rate << " Hz, after " << total << " samples";
            ASSERT_EQ (tank.lfoPhase[1], expected[1]) << c.rate << " Hz, after " << total << " samples";
        }
    }
}

TEST (PlateTank, PercNeverTouchesTheThirdAndFourthInputDiffusers)
{
    auto clean = preparedTank (1);
    auto dirty = preparedTank (1);
    for (size_t d : { 2u, 3u })
    {
        dirty.diffuser[d].buffer = test::noise (dirty.diffuser[d].buffer.size(), static_cast<unsigned> (d));
        dirty.diffuser[d].writePos = 5;
    }
    const auto untouched = dirty.diffuser;

    const auto input = test::noise (10000, 7);
    for (float x : input)
    {
        float cleanLeft, cleanRight, dirtyLeft, dirtyRight;
        clean.process (x, cleanLeft, cleanRight);
        dirty.process (x, dirtyLeft, dirtyRight);
        ASSERT_EQ (cleanLeft, dirtyLeft);
        ASSERT_EQ (cleanRight, dirtyRight);
    }

    for (size_t d : { 2u, 3u })
    {
        EXPECT_EQ (dirty.diffuser[d].buffer, untouched[d].buffer);
        EXPECT_EQ (dirty.diffuser[d].writePos, 5);
    }
}

TEST (PlateTank, SetVoicingWithoutClearKeepsTheOldTailCirculating)
{
    auto tank = preparedTank (0);
    float left, right;
    tank.process (1.0f, left, right);
    for (int i = 0; i < 4800; ++i)
        tank.process (0.0f, left, right);

    tank.setVoicing (1);
    EXPECT_EQ (tank.voicing, &kVoicings[1]);
    EXPECT_EQ (tank.lengths[5], 5171);

    float energy = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        tank.process (0.0f, left, right);
        energy += left * left + right * right;
    }
    EXPECT_GT (energy, 1e-4f);
}

TEST (PlateTank, OutputStaysFiniteAndDecaysAtEveryCommonRate)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (int v : { 0, 1 })
        {
            auto tank = preparedTank (v, rate);
            tank.decaySeconds = 8.0f;
            tank.tone = 100.0f;
            updateDecayGain (tank);
            updateDamping (tank);

            const ScopedFlushToZero flush;
            const auto input = test::noise (static_cast<size_t> (rate), 3, 1.0f);
            std::vector<float> out;
            float left, right;
            for (float x : input)
            {
                tank.process (x, left, right);
                out.push_back (left);
                out.push_back (right);
            }
            const size_t loud = out.size();
            for (int i = 0; i < static_cast<int> (rate) * 12; ++i)
            {
                tank.process (0.0f, left, right);
                out.push_back (left);
                out.push_back (right);
            }
            EXPECT_TRUE (test::allFinite (out)) << rate;
            EXPECT_LT (test::peak (out, out.size() - 2000), test::peak (out, 0, loud) * 1e-3f) << rate;
        }
    }
}

} // namespace
} // namespace kd

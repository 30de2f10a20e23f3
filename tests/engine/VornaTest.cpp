/*
 * Tests the Vorna reverb engine through EngineHarness: what preparation sets up, the per-voicing
 * pre-delay floor and its glide, the crossfade between the two tanks on a voicing change,
 * coefficient updates on 32-sample ticks, equal level however the settings were reached, and reset
 * to silence. The tests read engine fields directly and drive it either one sample at a time with
 * processWetSample or in blocks with pushParams and test::render. Worked numbers assume 48 kHz,
 * where 1 ms is 48 samples.
 */
#include "engine/Vorna.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kd
{
namespace
{

using test::kRate;

// Builds on freeTail, so the tail control is off; the voicing index is stored as a float parameter
// value.
ParamValues withVoicing (int v, float predelayMs = 24.0f)
{
    auto p = test::freeTail();
    p.voicing = static_cast<float> (v);
    p.predelay = predelayMs;
    return p;
}

/** Runs n samples of silence straight through the engine's wet path. */
void runSilence (Vorna& engine, int n)
{
    // Outputs are overwritten and ignored; only the engine's advance through n samples matters.
    float left, right;
    for (int i = 0; i < n; ++i)
        processWetSample (engine, 0.0f, left, right);
}

//==============================================================================
TEST (Vorna, PreparationSetsTheSmoothingAndCrossfadeCoefficientsAndSilences)
{
    EngineHarness h;
    h.prepare (kRate, 512, test::freeTail());
    // The expected 16384 is the next power of two above 9612.
    EXPECT_EQ (h.engine.preDelay.buffer.size(), 16384u); // 9600 + 12 samples of room for 200 ms
    // A one-pole coefficient for a 2400-sample (50 ms) time constant.
    EXPECT_NEAR (h.engine.decaySmooth.coeff, 1.0 - std::exp (-1.0 / 2400.0), 1e-9);
    // 2880 samples is 60 ms, so fadePos crosses 0 to 1 in 2880 steps.
    EXPECT_FLOAT_EQ (h.engine.fadeStep, 1.0f / 2880.0f);
    // -1 marks that no tank is fading out.
    EXPECT_EQ (h.engine.fadingTank, -1);
    EXPECT_EQ (h.engine.lastDecay, 2.2f);
    EXPECT_EQ (h.engine.tanks[static_cast<size_t> (h.engine.activeTank)].decaySeconds, 2.2f);
}

TEST (Vorna, ThePreDelayFloorOfTheVoicingAppliesAtOnceAndTheDelayGlidesThere)
{
    EngineHarness h;
    h.prepare (kRate, 512, withVoicing (0, 5.0f));
    // Voicing 0 raises the 5 ms setting to its 20 ms floor; 20 × 48 gives the 960-sample target.
    EXPECT_EQ (effectivePreDelayMs (h.engine), 20.0f);
    EXPECT_EQ (h.engine.preDelaySmooth.target, 960.0f);
    // Preparation sets current to target at once, so there is no glide from preparation.
    EXPECT_EQ (h.engine.preDelaySmooth.current, 960.0f);

    pushParams (h.chain(), withVoicing (1, 5.0f), 120.0);
    // Voicing 1 lets 5 ms stand, giving a target of 5 × 48 = 240 samples.
    EXPECT_EQ (effectivePreDelayMs (h.engine), 5.0f);
    EXPECT_EQ (h.engine.preDelaySmooth.target, 240.0f);

    // One 50 ms time constant later, 1/e of the 720-sample distance is left.
    runSilence (h.engine, 2400);
    // The glide starts 720 samples above 240; 720 / e ≈ 264.9 remains, so current ≈ 504.9, within
    // half a sample.
    EXPECT_NEAR (h.engine.preDelaySmooth.current, 240.0f + 720.0f / std::exp (1.0f), 0.5f);
}

TEST (Vorna, AVoicingChangeCrossfadesForSixtyMillisecondsIntoASilentTank)
{
    EngineHarness h;
    h.prepare (kRate, 512, withVoicing (0));
    float left, right;
    for (float x : test::noise (9600, 4))
        processWetSample (h.engine, x, left, right);

    pushParams (h.chain(), withVoicing (1), 120.0);
    // The switch flips activeTank; with two tanks, the other index, 1 - activeTank, is the one
    // fading out.
    const auto incoming = static_cast<size_t> (h.engine.activeTank);
    EXPECT_EQ (h.engine.fadingTank, 1 - h.engine.activeTank);
    EXPECT_EQ (h.engine.tanks[incoming].voicing, &kVoicings[1]);
    // Although 9600 samples of noise went in before, the incoming tank's diffuser lines hold only
    // zeros.
    for (const auto& line : h.engine.tanks[incoming].diffuser)
        EXPECT_EQ (test::peak (line.buffer), 0.0f);

    int fadingSamples = 0;
    // The 10000-sample cap stops the loop if fadingTank never returns to -1.
    while (h.engine.fadingTank >= 0 && fadingSamples < 10000)
    {
        processWetSample (h.engine, 0.0f, left, right);
        ++fadingSamples;
    }
    EXPECT_NEAR (fadingSamples, 2880, 1); // 60 ms, give or take float accumulation of the step
    // The fade is expected to land exactly on 1, not past it.
    EXPECT_EQ (h.engine.fadePos, 1.0f);
}

TEST (Vorna, ASwitchDuringACrossfadeRevoicesTheOutgoingTankAndRestartsTheFade)
{
    EngineHarness h;
    h.prepare (kRate, 512, withVoicing (0));
    pushParams (h.chain(), withVoicing (1), 120.0);
    // 1000 samples is less than the 2880 the fade takes, so the next switch arrives mid-fade.
    runSilence (h.engine, 1000);
    const int percTank = h.engine.activeTank;

    pushParams (h.chain(), withVoicing (0), 120.0);
    // The outgoing voicing-0 tank comes back as the active one with voicing 0, and the fade
    // restarts from 0.
    EXPECT_EQ (h.engine.activeTank, 1 - percTank);
    EXPECT_EQ (h.engine.fadingTank, percTank);
    EXPECT_EQ (h.engine.fadePos, 0.0f);
    EXPECT_EQ (h.engine.tanks[static_cast<size_t> (h.engine.activeTank)].voicing, &kVoicings[0]);
}

TEST (Vorna, TheSameVoicingSeenAtBlockStartStartsNoCrossfade)
{
    EngineHarness h;
    h.prepare (kRate, 512, withVoicing (1));
    runSilence (h.engine, 3000);
    ASSERT_EQ (h.engine.fadingTank, -1);

    // Each raw value is expected to select voicing 1; pushing an exact 1 first means any crossfade
    // could only come from the raw value.
    for (float raw : { 1.0f, 1.5f, 1.99f })
    {
        pushParams (h.chain(), withVoicing (1), 120.0);
        auto p = withVoicing (1);
        p.voicing = raw;
        pushParams (h.chain(), p, 120.0);
        EXPECT_EQ (h.engine.fadingTank, -1) << raw;
    }
}

TEST (Vorna, EveryPreparationEndsOnTheVoicingTheParameterSelects)
{
    EngineHarness h;
    // 96000 appears twice so that preparing again at an unchanged rate is checked too.
    for (double rate : { 48000.0, 44100.0, 96000.0, 96000.0 })
    {
        h.prepare (rate, 256, withVoicing (1));
        const auto& active = h.engine.tanks[static_cast<size_t> (h.engine.activeTank)];
        EXPECT_EQ (active.voicing, &kVoicings[1]);
        EXPECT_EQ (active.sampleRate, rate);
        EXPECT_EQ (h.engine.voicingIndex, 1);
        EXPECT_EQ (active.decaySeconds, 2.2f); // snapped and applied to the tank now running
    }
}

TEST (Vorna, TankCoefficientsAreOnlyRecomputedWhenSmoothedDecayOrToneMove)
{
    EngineHarness h;
    h.prepare (kRate, 512, withVoicing (0));
    auto& tank = h.engine.tanks[static_cast<size_t> (h.engine.activeTank)];

    // Sentinels survive as long as decay and tone stand still.
    tank.decayGain = 0.123f;
    tank.dampCoeffLeft = 0.456f;
    runSilence (h.engine, 4096);
    EXPECT_EQ (tank.decayGain, 0.123f);
    EXPECT_EQ (tank.dampCoeffLeft, 0.456f);

    auto p = withVoicing (0);
    p.decay = 4.0f;
    pushParams (h.chain(), p, 120.0);
    // coeffTick counts within the 32-sample period; if it is 5, say, the next tick falls 27
    // samples later.
    const int tickIn = 32 - h.engine.coeffTick;
    runSilence (h.engine, tickIn - 1);
    EXPECT_EQ (tank.decayGain, 0.123f);
    runSilence (h.engine, 1);
    EXPECT_NE (tank.decayGain, 0.123f); // the next 32-sample tick applies it
    EXPECT_EQ (tank.dampCoeffLeft, 0.456f); // tone did not move
    // decaySeconds is smoothed, so one tick after the push it lies between 2.2 and 4.0.
    EXPECT_GT (tank.decaySeconds, 2.2f);
    EXPECT_LT (tank.decaySeconds, 4.0f);
}

TEST (Vorna, TheSameSettingsSoundTheSameWhicheverRoadLedToThem)
{
    // How a harness comes to the settings it is then measured on.
    struct Road
    {
        const char* name;
        // Leaves the harness in whatever state the road ends in; the measuring render then runs
        // with the target settings.
        std::function<void (EngineHarness&, const ParamValues& settings, double rate)> travel;
    };

    const auto runFor = [] (EngineHarness& h, const ParamValues& p, double rate, double seconds)
    {
        // Each channel gets its own noise seed; test::render uses 512-sample blocks.
        const auto n = static_cast<size_t> (rate * seconds);
        test::Signals s { { test::noise (n, 5), test::noise (n, 6) }, {} };
        test::render (h, p, s);
    };

    const Road roads[] {
        { "prepared again after running",
          [&] (EngineHarness& h, const ParamValues& settings, double rate)
          {
              h.prepare (rate, 512, settings);
              runFor (h, settings, rate, 1.0);
              // Preparing again after one second of noise must leave no trace of that run.
              h.prepare (rate, 512, settings);
          } },
        // What a host does that hands over its parameter values in the first block.
        { "given after preparation", [] (EngineHarness& h, const ParamValues&, double rate) { h.prepare (rate, 512, test::freeTail()); } },
        { "pre-delay moved away and back",
          [&] (EngineHarness& h, const ParamValues& settings, double rate)
          {
              h.prepare (rate, 512, settings);
              auto away = settings;
              // 60 ms away, so the pre-delay has to glide back during the measured render.
              away.predelay += 60.0f;
              runFor (h, away, rate, 1.0);
          } },
        { "voicing switched away and back",
          [&] (EngineHarness& h, const ParamValues& settings, double rate)
          {
              h.prepare (rate, 512, settings);
              auto away = settings;
              // 1 - voicing flips between 0 and 1, forcing a crossfade back during the measured
              // render.
              away.voicing = 1.0f - settings.voicing;
              runFor (h, away, rate, 1.0);
          } },
    };

    struct Settings
    {
        double rate;
        int voicing;
        float predelayMs;
    };
    for (const auto& c : { Settings { 48000.0, 0, 50.0f }, Settings { 48000.0, 1, 50.0f }, Settings { 48000.0, 0, 5.0f },
                           Settings { 44100.0, 1, 120.0f }, Settings { 96000.0, 0, 24.0f } })
    {
        const auto settings = withVoicing (c.voicing, c.predelayMs);

        // Steady noise for 5 s; the level is taken over the last 2.5 s, long after
        // every glide and crossfade and with what the tank held before long gone.
        const auto n = static_cast<size_t> (c.rate * 5.0);
        // The same seed-8 noise goes to the fresh harness and to every road, so level differences
        // come from engine state alone.
        const auto input = test::noise (n, 8);
        const auto level = [&] (EngineHarness& h)
        {
            // A new Signals for each call, because render processes the channels in place.
            test::Signals s { { input, input }, {} };
            test::render (h, settings, s);
            double sum = 0.0;
            for (const auto& channel : s.main)
                for (size_t i = n / 2; i < n; ++i)
                    sum += static_cast<double> (channel[i]) * channel[i];
            // Energy of both channels over the second half, in dB; only the difference between
            // harnesses is tested, so the absolute scale is irrelevant.
            return 10.0 * std::log10 (sum);
        };

        EngineHarness fresh;
        fresh.prepare (c.rate, 512, settings);
        const double freshDb = level (fresh);

        for (const auto& road : roads)
        {
            EngineHarness h;
            road.travel (h, settings, c.rate);
            // Within 0.001 dB where the tank's LFOs run as from a fresh start, and a
            // few hundredths where they run at other phases; a pre-delay left a
            // fraction of a sample off its setting is 0.3 to 1.7 dB down.
            EXPECT_NEAR (level (h), freshDb, 0.1)
                << road.name << " at " << c.rate << " Hz, voicing " << c.voicing << ", pre-delay " << c.predelayMs << " ms";
            // Exact equality: any glide still in progress shows up as a difference.
            EXPECT_EQ (h.engine.preDelaySmooth.current, h.engine.preDelaySmooth.target) << road.name;
        }
    }
}

TEST (Vorna, ResetGivesExactSilenceAndEndsACrossfade)
{
    EngineHarness h;
    h.prepare (kRate, 512, withVoicing (0));
    float left, right;
    for (float x : test::noise (20000, 9))
        processWetSample (h.engine, x, left, right);
    // After 100 samples of silence the crossfade started here is still running when reset comes.
    pushParams (h.chain(), withVoicing (1), 120.0);
    runSilence (h.engine, 100);

    resetEngine (h.engine);
    EXPECT_EQ (h.engine.fadingTank, -1);
    // Reset keeps the voicing selected last, index 1.
    EXPECT_EQ (h.engine.voicingIndex, 1);
    // One second of silent input must give exact zeros on both sides, with nothing left of the
    // noise or the interrupted fade.
    for (int i = 0; i < 48000; ++i)
    {
        processWetSample (h.engine, 0.0f, left, right);
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }
}

} // namespace
} // namespace kd

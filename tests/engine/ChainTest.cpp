/*
 * Checks the effect chain through EngineHarness, which prepares it, renders blocks and exposes its
 * ramps, work arrays and engine fields. Most tests prepare with one ParamValues and render with
 * the same or another, so a difference starts a 20 ms ramp. Settled results are then compared
 * exactly against a formula, a bare PlateTank or a second render. The cases cover preparation, the
 * mix and width laws, wet latency, side-chain keying of the gate, block splitting, empty blocks
 * and reset.
 */
#include "engine/Chain.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kd
{
namespace
{

using test::kRate;
using test::Signals;

// Starts from test::freeTail() and overrides only mix and width, both in percent, so params()
// alone gives a fully wet, fully wide chain.
ParamValues params (float mix = 100.0f, float width = 100.0f)
{
    auto p = test::freeTail();
    p.mix = mix;
    p.width = width;
    return p;
}

//==============================================================================
TEST (Chain, PreparationSizesTheWorkArraysAndGivesTheRampsTwentyMilliseconds)
{
    struct Case
    {
        double rate;
        int block;
        size_t arrays;
        int rampLength;
    };
    // Twenty milliseconds is rate × 0.02: 44100 gives 882 samples and 48000 gives 960. The
    // 8-sample block still gets 16-element arrays, while a 512-sample block gets exactly 512.
    for (const auto& c : { Case { 44100.0, 8, 16u, 882 }, Case { 48000.0, 512, 512u, 960 } })
    {
        EngineHarness h;
        h.prepare (c.rate, c.block, params());
        for (const auto* array : { &h.monoIn, &h.detector, &h.wetLeft, &h.wetRight })
            EXPECT_EQ (array->size(), c.arrays);
        for (const auto* ramp : { &h.widthRamp, &h.dryGain, &h.wetGain })
        {
            EXPECT_EQ (ramp->length, c.rampLength);
            // Preparation leaves each ramp settled, at its target with no countdown, so the first
            // block does not fade in from another value.
            EXPECT_EQ (ramp->countdown, 0);
            EXPECT_EQ (ramp->current, ramp->target);
        }
    }
}

TEST (Chain, MixFollowsAnEqualPowerLawWithTheWetTrimmedByThreeDecibels)
{
    struct Case
    {
        float mix;
        float dry;
        float wet;
    };
    // Dry is cos(mix × π/2) and wet is sin(mix × π/2) × 10^(-3/20). At 50 both angles are π/4, so
    // wet is 0.7071 × 0.70795 = 0.50059. At 100 the float cosine of π/2 is -4.37e-8, not zero. Mix
    // is clamped to 0..100, so -20 acts as 0 and 180 as 100.
    for (const auto& c : { Case { 0.0f, 1.0f, 0.0f }, Case { 50.0f, 0.70710677f, 0.50059f }, Case { 100.0f, -4.371139e-8f, 0.70794576f },
                           Case { -20.0f, 1.0f, 0.0f }, Case { 180.0f, -4.371139e-8f, 0.70794576f } })
    {
        EngineHarness h;
        h.prepare (kRate, 512, params (c.mix));
        EXPECT_NEAR (h.dryGain.current, c.dry, 1e-5f) << c.mix;
        EXPECT_NEAR (h.wetGain.current, c.wet, 1e-5f) << c.mix;
    }

    // Width is clamped to 0..100 percent and scaled to 0..1: -50 gives 0, 35.5 gives 0.355 and 400
    // gives 1.
    for (const auto& c : { std::pair { -50.0f, 0.0f }, std::pair { 35.5f, 0.355f }, std::pair { 400.0f, 1.0f } })
    {
        EngineHarness h;
        h.prepare (kRate, 512, params (100.0f, c.first));
        EXPECT_FLOAT_EQ (h.widthRamp.current, c.second);
    }
}

TEST (Chain, MixZeroPassesTheInputThroughExactlyOnceSettled)
{
    EngineHarness h;
    h.prepare (kRate, 512, params (100.0f));
    const auto input = test::noise (48000, 11);
    Signals s { { input, input }, {} };
    test::render (h, params (0.0f), s); // the ramp to dry settles after 960 samples

    // The outputs must be exactly equal, not merely near, because the settled gains are exactly
    // cos 0 = 1 and sin 0 = 0.
    for (size_t i = 960; i < input.size(); ++i)
    {
        ASSERT_EQ (s.main[0][i], input[i]) << i;
        ASSERT_EQ (s.main[1][i], input[i]) << i;
    }
}

TEST (Chain, MonoOutputIsTheDryInputPlusTheMeanOfBothTankOutputsWhateverTheWidth)
{
    const auto input = test::noise (12000, 12);
    const auto wideParams = params (60.0f, 37.0f);

    EngineHarness mono;
    mono.prepare (kRate, 512, wideParams);
    Signals monoSignals { { input }, {} };
    test::render (mono, wideParams, monoSignals);

    // Stereo at width 0 sends (L + R) / 2 × wet to both channels: the mono formula.
    const auto narrow = test::renderFresh (params (60.0f, 0.0f), input);
    EXPECT_EQ (monoSignals.main[0], narrow.main[0]);

    // The width ramp still advances in mono.
    Signals block { { std::vector<float> (100, 0.0f) }, {} };
    test::render (mono, params (60.0f, 90.0f), block);
    // Going from width 37 to 90 starts a 960-sample ramp, and one 100-sample block steps it 100
    // times.
    EXPECT_EQ (mono.widthRamp.countdown, 960 - 100);
}

TEST (Chain, WidthZeroMakesTheWetSignalMonoAndFullWidthKeepsTheTankChannels)
{
    const auto input = test::noise (4096, 13);

    const auto narrow = test::renderFresh (params (100.0f, 0.0f), input);
    // The peak check keeps a silent wet path from passing the equality trivially.
    EXPECT_EQ (narrow.main[0], narrow.main[1]);
    EXPECT_GT (test::peak (narrow.main[0]), 0.01f);

    // Width 1 with the tail free: each output is dry + its own tank channel × wet.
    EngineHarness h;
    h.prepare (kRate, 4096, params());
    Signals wide { { input, input }, {} };
    // One 4096-sample block, so wetLeft and wetRight hold the tank output for the whole input at
    // matching indices. The gains are already settled because preparation used the same
    // parameters.
    test::render (h, params(), wide, 4096);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float dry = input[i] * h.dryGain.current;
        ASSERT_NEAR (wide.main[0][i], dry + h.wetLeft[i] * h.wetGain.current, 1e-6f) << i;
        ASSERT_NEAR (wide.main[1][i], dry + h.wetRight[i] * h.wetGain.current, 1e-6f) << i;
    }
}

/** First index at which the wet signal of the chain, or of a bare tank, leaves zero. */
size_t wetOnset (const std::vector<float>& wet)
{
    // Returns wet.size() when every sample is zero.
    return static_cast<size_t> (std::find_if (wet.begin(), wet.end(), [] (float x) { return x != 0.0f; }) - wet.begin());
}

TEST (Chain, TheWetPathIsLateByTheEffectivePreDelayAndNeverByLessThanOneSample)
{
    struct Case
    {
        int voicing;
        float preDelayMs;
        size_t lateSamples;
    };
    // At 48 kHz, 10 ms is 480 samples and 24 ms is 1152. Voicing 1 with no pre-delay still lags by
    // one sample. Voicing 0 with no pre-delay lags 960 samples, so its effective pre-delay has a
    // 20 ms floor.
    for (const auto& c : { Case { 1, 0.0f, 1u }, Case { 1, 10.0f, 480u }, Case { 0, 0.0f, 960u }, Case { 0, 24.0f, 1152u } })
    {
        auto p = params();
        p.voicing = static_cast<float> (c.voicing);
        p.predelay = c.preDelayMs;

        // A bare tank of the same voicing, fed the same impulse, gives the tank's own onset, so
        // the difference is only the delay the chain adds.
        PlateTank tank;
        tank.prepare (kRate);
        tank.setVoicing (c.voicing);
        tank.clear();
        std::vector<float> bare;
        for (float x : test::impulse (4096))
        {
            float left, right;
            tank.process (x, left, right);
            bare.push_back (left);
        }

        // Past any crossfade from preparation, then one impulse in a single block.
        EngineHarness h;
        h.prepare (kRate, 4096, p);
        Signals settle { { std::vector<float> (4096, 0.0f) }, {} };
        test::render (h, p, settle, 4096);
        Signals hit { { test::impulse (4096) }, {} };
        test::render (h, p, hit, 4096);

        EXPECT_EQ (wetOnset (h.wetLeft), wetOnset (bare) + c.lateSamples) << c.voicing << " " << c.preDelayMs;
    }
}

//==============================================================================
TEST (Chain, AnExternalStereoSidechainAloneKeysTheTail)
{
    auto p = params();
    p.tailMode = 2.0f; // GATE
    p.scSource = 1.0f; // EXT
    const auto input = test::noise (24000, 14);

    // Silent key: the gate stays shut however loud the main input is; dry is about -147 dB at mix 100.
    EngineHarness shut;
    shut.prepare (kRate, 512, p);
    Signals quiet { { input, input }, { std::vector<float> (24000, 0.0f), std::vector<float> (24000, 0.0f) } };
    test::render (shut, p, quiet);
    // At mix 100 the dry gain is -4.37e-8, so a peak above 1e-6 could only come from wet signal
    // leaking past the shut gate.
    EXPECT_LT (test::peak (quiet.main[0]), 1e-6f);

    // A key in the second side-chain channel only: the detector is the mean of both and the gate opens.
    EngineHarness keyed;
    keyed.prepare (kRate, 512, p);
    const auto key = test::noise (24000, 15);
    Signals open { { input, input }, { std::vector<float> (24000, 0.0f), key } };
    test::render (keyed, p, open, 24000);
    // The first side-chain channel is silent, so the mean of the two channels is half the key.
    EXPECT_FLOAT_EQ (keyed.detector[100], key[100] * 0.5f);
    EXPECT_GT (test::peak (open.main[0], 12000), 0.05f);
}

TEST (Chain, ExternalWithoutASidechainGivesASilentDetector)
{
    auto p = params();
    p.scSource = 1.0f;
    EngineHarness h;
    h.prepare (kRate, 512, p);
    Signals s { { test::noise (512, 16) }, {} };
    test::render (h, p, s);
    // The main input is noise, yet the detector is all zeros: a missing bus does not make EXT fall
    // back to the main input.
    EXPECT_EQ (test::peak (h.detector), 0.0f);

    p.scSource = 0.0f;
    test::render (h, p, s);
    EXPECT_EQ (h.detector, h.monoIn);
}

TEST (Chain, GateHoldAndReleaseShapeTheOutputTail)
{
    // Hold 100 ms, release 200 ms, PERC without pre-delay so the gate is keyed with 1 sample of delay.
    auto gate = params();
    gate.voicing = 1.0f;
    gate.predelay = 0.0f;
    gate.tailMode = 2.0f;
    gate.tailHold = 100.0f;
    gate.tailRelease = 200.0f;
    auto free = gate;
    free.tailMode = 0.0f;

    auto input = test::noise (24000, 17);
    // A 0.5 s burst is followed by 48000 silent samples for the tail to play out in.
    input.resize (72000, 0.0f);
    const auto gated = test::renderFresh (gate, input);
    const auto open = test::renderFresh (free, input);

    // After the burst the input is silent, so the output ratio is the tail gain.
    const auto gainAt = [&] (size_t i) { return gated.main[0][i] / open.main[0][i]; };
    const size_t burstEnd = 24000;
    // At 48 kHz the 100 ms hold is 4800 samples and the 200 ms release is 9600, so 2400 samples
    // after the burst is mid-hold.
    EXPECT_NEAR (gainAt (burstEnd + 2400), 1.0f, 1e-3f); // holding
    EXPECT_NEAR (gainAt (burstEnd + 4800 + 4800 + 300), 0.5f, 0.05f); // half-way through the release
    EXPECT_LT (test::peak (gated.main[0], burstEnd + 4800 + 9600 + 2000), 1e-6f); // closed: only the 2 ms smoothing's remainder
    // The free tail is still above 1e-3 at the same point, so the silence above comes from the
    // gate and not from natural decay.
    EXPECT_GT (test::peak (open.main[0], burstEnd + 4800 + 9600 + 2000), 1e-3f);
}

//==============================================================================
TEST (Chain, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    struct Case
    {
        const char* name;
        float voicing;
        float tailMode;
        bool sidechain;
        int channels;
    };
    for (const auto& c : { Case { "vocal duck", 0.0f, 1.0f, false, 2 }, Case { "perc gate ext", 1.0f, 2.0f, true, 2 },
                           Case { "vocal off mono", 0.0f, 0.0f, false, 1 } })
    {
        auto p = params (70.0f, 80.0f);
        p.voicing = c.voicing;
        p.tailMode = c.tailMode;
        p.scSource = c.sidechain ? 1.0f : 0.0f;

        Signals source { {}, {} };
        for (int ch = 0; ch < c.channels; ++ch)
            source.main.push_back (test::noise (30000, 20u + static_cast<unsigned> (ch)));
        if (c.sidechain)
            source.sidechain = { test::noise (30000, 30), test::noise (30000, 31) };

        EngineHarness regular, irregular;
        regular.prepare (kRate, 512, p);
        irregular.prepare (kRate, 512, p);
        auto a = source;
        auto b = source;
        test::render (regular, p, a, 512);
        // The same input is split into blocks of 1 to 4096 samples. Matching the fixed 512-sample
        // render bit for bit shows that no state depends on where blocks end.
        test::render (irregular, p, b, { 1, 77, 4096, 13, 511, 2, 1024, 300 }); // 4096 outgrows the prepared arrays

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (a.main[static_cast<size_t> (ch)], b.main[static_cast<size_t> (ch)]) << c.name;
        // The arrays grew to the largest block seen and did not shrink for the smaller blocks
        // after it.
        EXPECT_EQ (irregular.monoIn.size(), 4096u);
    }
}

TEST (Chain, AnEmptyBlockOrAMissingBusLeavesEverythingUntouched)
{
    EngineHarness h;
    h.prepare (kRate, 512, params());
    std::vector<float> data (64, 0.25f);
    float* channel = data.data();
    const auto before = h.engine.coeffTick;

    // Each case zeroes one of three fields, the last being the sample count. None of the cases may
    // write to the channel.
    for (const auto& channels : { BlockChannels { &channel, 1, 1, nullptr, 0, 0 }, BlockChannels { &channel, 0, 1, nullptr, 0, 64 },
                                  BlockChannels { &channel, 1, 0, nullptr, 0, 64 } })
        renderBlock (h.chain(), channels, 0.0f);

    EXPECT_EQ (data, std::vector<float> (64, 0.25f));
    // The unchanged coeffTick shows the engine did not advance for any of these blocks.
    EXPECT_EQ (h.engine.coeffTick, before);
}

TEST (Chain, ResetSilencesTheWholeChainButLeavesTheRamps)
{
    EngineHarness h;
    h.prepare (kRate, 512, params());
    Signals loud { { test::noise (20000, 40), test::noise (20000, 41) }, {} };
    test::render (h, params (30.0f), loud);
    const auto dry = h.dryGain;

    h.reset();
    EXPECT_EQ (h.dryGain.current, dry.current);
    EXPECT_EQ (h.dryGain.countdown, dry.countdown);

    Signals silence { { std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f) }, {} };
    test::render (h, params (30.0f), silence);
    // Exact zeros on silent input show that no signal from before the reset survives anywhere in
    // the chain.
    EXPECT_EQ (test::peak (silence.main[0]), 0.0f);
    EXPECT_EQ (test::peak (silence.main[1]), 0.0f);
}

} // namespace
} // namespace kd

/*
 * Runs two harnesses side by side over a fixed list of parameter and tempo steps. The skipping
 * harness goes through process, which may skip a repeated push. The full harness grows its arrays,
 * pushes and renders on every block. Steps accumulate on one ParamValues, and each is held for
 * three blocks of fresh noise. After every block, both the outputs and every pushed field and ramp
 * must match bit for bit.
 */
#include "engine/Chain.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace kd
{
namespace
{

//==============================================================================
// A block whose parameters and tempo are those of the last push skips the push.
// Checked against a chain that pushes in full every block, as the plug-in did:
// the same output and the same targets and ramps, bit for bit, after every block.

constexpr int kBlock = 256;
constexpr int kBlocksPerStep = 3; // the first pushes the change, the other two hold it

/** Every field pushParams writes, and the ramps it restarts, as bits. */
std::vector<uint32_t> pushedFields (const EngineHarness& h)
{
    std::vector<uint32_t> bits;
    const auto add = [&] (auto value)
    {
        // Each field must be 4 bytes. Copying raw bits means NaN compares equal to itself and -0
        // differs from 0, which float == would not give.
        static_assert (sizeof value == sizeof (uint32_t));
        uint32_t b = 0;
        std::memcpy (&b, &value, sizeof b);
        bits.push_back (b);
    };

    add (h.engine.voicingIndex);
    add (h.engine.activeTank);
    add (h.engine.preDelayMs);
    add (h.engine.preDelaySmooth.target);
    add (h.engine.decaySmooth.target);
    add (h.engine.toneSmooth.target);
    add (h.tail.mode);
    add (h.tail.amountSmooth.target);
    add (h.tail.holdSamples);
    add (h.tail.releaseSeconds);
    add (h.tail.duckFastRelease);
    add (h.tail.releaseStep);
    add (h.tail.gateDelay);
    for (const auto* ramp : { &h.widthRamp, &h.dryGain, &h.wetGain })
    {
        add (ramp->target);
        add (ramp->current);
        add (ramp->countdown);
        add (ramp->step);
    }
    return bits;
}

struct Step
{
    const char* name;
    std::function<void (ParamValues&, double& bpm)> change;
    bool pushFromOutside = false; // someone else pushes other values just before the block
};

TEST (ParamPush, SkippingARepeatedPushChangesNothingThroughEveryKindOfChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Builds a step that writes one field through a pointer to member.
    const auto set = [] (float ParamValues::*field, float value) { return [=] (ParamValues& p, double&) { p.*field = value; }; };

    // Order matters because each change stays in effect for all later steps. The zero, negative
    // zero, one-ulp and NaN steps probe values whose float and bit equality differ.
    const std::vector<Step> steps {
        { "as prepared", [] (ParamValues&, double&) {} },
        { "voicing", set (&ParamValues::voicing, 1.0f) },
        { "pre-delay", set (&ParamValues::predelay, 50.0f) },
        { "decay", set (&ParamValues::decay, 3.5f) },
        { "tone", set (&ParamValues::tone, -40.0f) },
        { "width", set (&ParamValues::width, 30.0f) },
        { "mix", set (&ParamValues::mix, 55.0f) },
        { "tail mode", set (&ParamValues::tailMode, 2.0f) },
        { "tail amount", set (&ParamValues::tailAmount, 20.0f) },
        { "hold", set (&ParamValues::tailHold, 250.0f) },
        { "release", set (&ParamValues::tailRelease, 900.0f) },
        { "sync", set (&ParamValues::tailSync, 1.0f) },
        { "tempo alone", [] (ParamValues&, double& bpm) { bpm = 93.0; } },
        { "side-chain source", set (&ParamValues::scSource, 1.0f) },
        { "pre-delay 0", set (&ParamValues::predelay, 0.0f) },
        { "pre-delay -0", set (&ParamValues::predelay, -0.0f) },
        { "mix one float step on", [] (ParamValues& p, double&) { p.mix = std::nextafter (p.mix, 100.0f); } },
        { "NaN mix", set (&ParamValues::mix, nan) },
        { "mix back", set (&ParamValues::mix, 40.0f) },
        { "NaN width", set (&ParamValues::width, nan) },
        { "width back", set (&ParamValues::width, 70.0f) },
        { "voicing back", set (&ParamValues::voicing, 0.0f) },
        { "a push from outside", [] (ParamValues&, double&) {}, true },
    };

    EngineHarness skipping, full;
    ParamValues params;
    double bpm = 120.0;
    skipping.prepare (test::kRate, kBlock, params, bpm);
    full.prepare (test::kRate, kBlock, params, bpm);
    // Held across every block of both harnesses, so both render under the same floating-point
    // mode.
    const ScopedFlushToZero flush;
    unsigned seed = 1;

    for (const auto& step : steps)
    {
        step.change (params, bpm);

        // The block's parameters then equal the skipping harness's last push, but the chain holds
        // the outside values. Matching the full path shows the block still pushes.
        if (step.pushFromOutside)
        {
            auto other = params;
            other.decay = 9.0f;
            other.mix = 10.0f;
            pushParams (skipping.chain(), other, bpm);
            pushParams (full.chain(), other, bpm);
        }

        for (int b = 0; b < kBlocksPerStep; ++b)
        {
            const auto left = test::noise (kBlock, seed++), right = test::noise (kBlock, seed++);
            auto a = std::vector { left, right }, c = a;
            float* skippingChannels[] = { a[0].data(), a[1].data() };
            float* fullChannels[] = { c[0].data(), c[1].data() };
            // The side-chain is the main input with its channels swapped, so the key is present
            // but not identical to the input.
            const float* sidechain[] = { right.data(), left.data() };

            // The skipping harness receives tempo only through hostBpm, so the tempo-alone step
            // depends on this line.
            skipping.hostBpm = bpm;
            skipping.process (params, { skippingChannels, 2, 2, sidechain, 2, kBlock });

            // The full path spelled out: grow, push, then render, every block without exception.
            growWorkArrays (full.chain(), kBlock);
            pushParams (full.chain(), params, bpm);
            renderBlock (full.chain(), { fullChannels, 2, 2, sidechain, 2, kBlock }, params.scSource);

            // Compared after every block, so a mismatch names the step and block where it first
            // appears.
            ASSERT_EQ (pushedFields (skipping), pushedFields (full)) << step.name << ", block " << b;
            for (size_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (a[ch].data(), c[ch].data(), kBlock * sizeof (float)), 0)
                    << step.name << ", block " << b << ", channel " << ch;
        }
    }
}

} // namespace
} // namespace kd

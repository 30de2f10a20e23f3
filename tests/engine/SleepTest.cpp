#include "ReferenceTwin.h"
#include "StraightEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace kd
{
namespace
{

//==============================================================================
// Once its tail has died to exact zeros the engine sleeps through silent input,
// skipping the tanks while everything that runs on keeps running. The output
// must stay bit-identical to the straightforward per-sample engine (and within
// the reference twin's tolerance) through sleeping, automation and tempo changes
// while asleep, and waking on the main input or on the side-chain alone.

constexpr double kRate = 22050.0; // a short decay dies to exact zeros in a few seconds here
constexpr int kBlock = 441; // 20 ms

/** What happens in one block of the script: the parameters and tempo for it and
    which inputs sound. */
struct Step
{
    ParamValues params;
    double bpm = 120.0;
    float mainLevel = 0.0f; // noise amplitude on the main input; 0 is +0.0 throughout
    float sidechainLevel = 0.0f;
    bool negativeZero = false; // the main input is -0.0 throughout
};

/** Seconds of sound, then long silence with things moving while asleep, then a wake. */
std::vector<Step> script (int tailMode, bool sync)
{
    ParamValues base;
    base.decay = 0.2f;
    base.tailMode = static_cast<float> (tailMode);
    base.tailSync = sync ? 1.0f : 0.0f;
    base.tailHold = 30.0f;
    base.tailRelease = 80.0f;
    base.scSource = 1.0f; // the side-chain keys the tail; the main input still feeds the tank

    std::vector<Step> steps;
    const auto add = [&] (int blocks, const std::function<void (Step&, int)>& change)
    {
        for (int b = 0; b < blocks; ++b)
        {
            Step s { steps.empty() ? base : steps.back().params, steps.empty() ? 120.0 : steps.back().bpm };
            change (s, b);
            steps.push_back (s);
        }
    };

    add (25, [] (Step& s, int) { s.mainLevel = s.sidechainLevel = 0.5f; }); // half a second of sound
    add (650, [] (Step&, int) {}); // thirteen seconds of silence: the tail dies (11 s), the engine sleeps
    add (1, [] (Step& s, int) { s.params.voicing = 1.0f; }); // a voicing change while asleep
    add (10, [] (Step& s, int b) { s.params.predelay = 60.0f + 10.0f * static_cast<float> (b); }); // pre-delay gliding
    add (1,
         [] (Step& s, int)
         {
             s.params.decay = 6.0f;
             s.params.tone = -70.0f;
         }); // decay and tone gliding
    add (1,
         [] (Step& s, int)
         {
             s.params.mix = 30.0f;
             s.params.width = 20.0f;
         }); // the ramps moving
    add (1,
         [] (Step& s, int)
         {
             s.bpm = 61.0;
             s.params.tailAmount = 90.0f;
         });
    add (3, [] (Step& s, int) { s.negativeZero = true; }); // -0.0 is not silence to the sleep
    add (30, [] (Step&, int) {});
    add (1, [] (Step& s, int) { s.sidechainLevel = 0.3f; }); // the side-chain alone: the tank sleeps on
    add (40, [] (Step&, int) {});
    add (1,
         [] (Step& s, int)
         {
             s.params.voicing = 0.0f;
             s.params.decay = 0.2f;
         }); // a crossfade that starts asleep
    add (1, [] (Step& s, int) { s.mainLevel = 0.4f; }); // and wakes inside it
    add (300, [] (Step&, int) {});
    add (1, [] (Step& s, int) { s.params.tailMode = static_cast<float> ((static_cast<int> (s.params.tailMode) + 1) % 3); });
    add (5,
         [] (Step& s, int)
         {
             s.bpm = 180.0;
             s.mainLevel = 0.2f;
         });
    add (200, [] (Step&, int) {});
    return steps;
}

test::Signals signalsFor (const Step& step, unsigned seed)
{
    const auto n = static_cast<size_t> (kBlock);
    test::Signals s { { test::noise (n, seed, step.mainLevel), test::noise (n, seed + 1, step.mainLevel) },
                      { test::noise (n, seed + 2, step.sidechainLevel), test::noise (n, seed + 3, step.sidechainLevel) } };
    if (step.mainLevel == 0.0f)
        for (auto& ch : s.main)
            std::fill (ch.begin(), ch.end(), step.negativeZero ? -0.0f : 0.0f);
    if (step.sidechainLevel == 0.0f)
        for (auto& ch : s.sidechain)
            std::fill (ch.begin(), ch.end(), 0.0f);
    return s;
}

BlockChannels channelsOf (test::Signals& s)
{
    static thread_local std::vector<float*> main;
    static thread_local std::vector<const float*> side;
    main = { s.main[0].data(), s.main[1].data() };
    side = { s.sidechain[0].data(), s.sidechain[1].data() };
    return { main.data(), 2, 2, side.data(), 2, kBlock };
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

TEST (Sleep, SleepingAndWakingLeaveTheOutputBitIdenticalToTheStraightforwardEngine)
{
    for (int tailMode : { 0, 1, 2 })
        for (bool sync : { false, true })
        {
            const auto steps = script (tailMode, sync);
            EngineHarness fast, straight;
            fast.prepare (kRate, kBlock, steps[0].params);
            straight.prepare (kRate, kBlock, steps[0].params);
            const ScopedFlushToZero flush;
            int sleptBlocks = 0, firstDifference = -1;

            for (size_t b = 0; b < steps.size(); ++b)
            {
                auto a = signalsFor (steps[b], static_cast<unsigned> (b) * 4u);
                auto c = a;
                fast.hostBpm = straight.hostBpm = steps[b].bpm;
                fast.process (steps[b].params, channelsOf (a));
                sleptBlocks += fast.engine.asleep ? 1 : 0;
                straight::process (straight, steps[b].params, channelsOf (c));

                if (firstDifference < 0 && ! (sameBits (a.main[0], c.main[0]) && sameBits (a.main[1], c.main[1])))
                    firstDifference = static_cast<int> (b);
            }

            const std::string what = "tail mode " + std::to_string (tailMode) + (sync ? ", synced" : ", free");
            EXPECT_EQ (firstDifference, -1) << what;
            EXPECT_GT (sleptBlocks, 100) << what << ": the engine never slept, so nothing was tested";
            // Every field that runs on while asleep ended where the per-sample engine left it.
            EXPECT_EQ (fast.engine.coeffTick, straight.engine.coeffTick) << what;
            EXPECT_EQ (fast.engine.preDelay.writePos, straight.engine.preDelay.writePos) << what;
            // (The idle tank is left out: the block path clears it early, and the next switch clears it anyway.)
            EXPECT_EQ (fast.engine.activeTank, straight.engine.activeTank) << what;
            EXPECT_EQ (fast.engine.fadingTank, straight.engine.fadingTank) << what;
            for (const int t : { fast.engine.activeTank, fast.engine.fadingTank })
            {
                if (t < 0)
                    continue;
                const auto i = static_cast<size_t> (t);
                EXPECT_EQ (fast.engine.tanks[i].lfoPhase, straight.engine.tanks[i].lfoPhase) << what << ", tank " << t;
                EXPECT_EQ (fast.engine.tanks[i].leftDelay1.writePos, straight.engine.tanks[i].leftDelay1.writePos) << what;
            }
            EXPECT_EQ (fast.tail.duckSlow, straight.tail.duckSlow) << what;
            EXPECT_EQ (fast.tail.gateSlow, straight.tail.gateSlow) << what;
            EXPECT_EQ (fast.tail.detectorDelay.writePos, straight.tail.detectorDelay.writePos) << what;
        }
}

TEST (Sleep, TheSleepingEngineMatchesTheReferenceTwin)
{
    const auto steps = script (1, true);
    EngineHarness engine;
    twin::ReferenceTwin twin;
    engine.prepare (kRate, kBlock, steps[0].params);
    twin.prepare (kRate, kBlock, steps[0].params, 120.0);
    const ScopedFlushToZero flush;
    int sleptBlocks = 0;

    for (size_t b = 0; b < steps.size(); ++b)
    {
        auto a = signalsFor (steps[b], static_cast<unsigned> (b) * 4u);
        auto c = a;
        engine.hostBpm = steps[b].bpm;
        engine.process (steps[b].params, channelsOf (a));
        sleptBlocks += engine.engine.asleep ? 1 : 0;
        twin.process (steps[b].params, steps[b].bpm, { c.main[0].data(), c.main[1].data() },
                      { c.sidechain[0].data(), c.sidechain[1].data() }, kBlock);

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < static_cast<size_t> (kBlock); ++i)
                ASSERT_NEAR (a.main[ch][i], c.main[ch][i], 1e-6f) << "block " << b << ", channel " << ch << ", sample " << i;
    }
    EXPECT_GT (sleptBlocks, 100);
}

TEST (Sleep, ATankWithAnythingButPositiveZeroInsideIsNotSilent)
{
    PlateTank tank;
    tank.prepare (kRate);
    EXPECT_TRUE (tank.isSilent());

    for (float stray : { -0.0f, 1e-30f })
    {
        tank.clear();
        tank.rightAllpass.buffer.back() = stray;
        EXPECT_FALSE (tank.isSilent()) << stray;
        tank.clear();
        tank.dampStateLeft = stray;
        EXPECT_FALSE (tank.isSilent()) << stray;
    }

    // Diffusers the voicing does not run are not looked at.
    tank.setVoicing (1);
    tank.clear();
    tank.diffuser[3].buffer[0] = 1.0f;
    EXPECT_TRUE (tank.isSilent());
}

} // namespace
} // namespace kd

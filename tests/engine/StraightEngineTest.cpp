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
// The block path of the engine (runs of samples, stage by stage) against the
// straightforward per-sample engine in StraightEngine.cpp, on the material a
// plate meets in use, for every voicing, tail mode, sync setting and both
// common rates. Both harnesses see the same blocks and parameters, and the
// outputs must be bit-identical.

constexpr double kSeconds = 0.8;

struct Material
{
    const char* name;
    /** Fills the main channels (and side-chain channels, if any) for the rate. */
    std::function<void (test::Signals&, double rate)> fill;
    bool sidechain;
    /** Parameters of block b, from the case's base parameters. */
    std::function<ParamValues (const ParamValues& base, int block)> paramsFor;
};

ParamValues unchanged (const ParamValues& base, int)
{
    return base;
}

void impulses (test::Signals& s, double rate)
{
    const auto every = static_cast<size_t> (rate * 0.25);
    for (size_t i = 0; i < s.main[0].size(); i += every)
    {
        s.main[0][i] = 1.0f;
        s.main[1][i] = -0.5f;
    }
}

void noiseBursts (test::Signals& s, double rate)
{
    const auto burst = static_cast<size_t> (rate * 0.05);
    const auto every = static_cast<size_t> (rate * 0.3);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto noise = test::noise (s.main[ch].size(), 11u + static_cast<unsigned> (ch), 0.7f);
        for (size_t i = 0; i < s.main[ch].size(); ++i)
            s.main[ch][i] = i % every < burst ? noise[i] : 0.0f;
    }
}

void tonesWithGaps (test::Signals& s, double rate)
{
    const auto note = static_cast<size_t> (rate * 0.12);
    const double hz[] { 220.0, 330.0, 495.0, 1760.0 };
    for (size_t i = 0; i < s.main[0].size(); ++i)
    {
        const size_t k = i / (2 * note);
        const bool sounding = i % (2 * note) < note;
        const double phase = kTwoPi * hz[k % 4] * static_cast<double> (i) / rate;
        s.main[0][i] = sounding ? 0.5f * static_cast<float> (std::sin (phase)) : 0.0f;
        s.main[1][i] = sounding ? 0.4f * static_cast<float> (std::sin (phase * 1.01)) : 0.0f;
    }
}

/** Sustained noise on the main input, a decaying 60 Hz kick on the side-chain every 250 ms. */
void sidechainKicks (test::Signals& s, double rate)
{
    s.main[0] = test::noise (s.main[0].size(), 21u, 0.3f);
    s.main[1] = test::noise (s.main[1].size(), 22u, 0.3f);
    const auto every = static_cast<size_t> (rate * 0.25);
    for (size_t i = 0; i < s.sidechain[0].size(); ++i)
    {
        const double t = static_cast<double> (i % every) / rate;
        const auto kick = static_cast<float> (0.9 * std::exp (-t * 30.0) * std::sin (kTwoPi * 60.0 * t));
        s.sidechain[0][i] = kick;
        s.sidechain[1][i] = kick;
    }
}

/** Flips the voicing every 7 blocks and moves decay, tone and pre-delay now and then. */
ParamValues switching (const ParamValues& base, int block)
{
    auto p = base;
    if ((block / 7) % 2 == 1)
        p.voicing = 1.0f - base.voicing;
    if ((block / 11) % 2 == 1)
    {
        p.decay = 6.5f;
        p.tone = -60.0f;
        p.predelay = 3.0f;
    }
    if ((block / 13) % 2 == 1)
        p.mix = 40.0f;
    return p;
}

const Material kMaterials[] {
    { "impulses", impulses, false, unchanged },
    { "noise bursts", noiseBursts, false, unchanged },
    { "tones with gaps", tonesWithGaps, false, unchanged },
    { "side-chain kicks", sidechainKicks, true, unchanged },
    { "noise bursts with voicing switches", noiseBursts, false, switching },
    { "tones with voicing switches", tonesWithGaps, false, switching },
};

struct Case
{
    int voicing;
    int tailMode;
    bool sync;
    double rate;
};

std::string describe (const Material& m, const Case& c)
{
    return std::string (m.name) + ", voicing " + std::to_string (c.voicing) + ", tail mode " + std::to_string (c.tailMode)
        + (c.sync ? ", synced" : ", free") + ", " + std::to_string (static_cast<int> (c.rate)) + " Hz";
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Renders with the product's block path (a) and the straightforward engine (b) in
    blocks of varying size; returns how many output samples differ in any bit. */
int differingSamples (const Material& m, const Case& c)
{
    ParamValues base;
    base.voicing = static_cast<float> (c.voicing);
    base.tailMode = static_cast<float> (c.tailMode);
    base.tailSync = c.sync ? 1.0f : 0.0f;
    base.tailHold = 40.0f; // short enough for gates to close between events
    base.tailRelease = 150.0f;
    base.scSource = m.sidechain ? 1.0f : 0.0f;

    const auto n = static_cast<size_t> (c.rate * kSeconds);
    test::Signals a { { std::vector<float> (n), std::vector<float> (n) }, {} };
    if (m.sidechain)
        a.sidechain = { std::vector<float> (n), std::vector<float> (n) };
    m.fill (a, c.rate);
    auto b = a;

    EngineHarness fast, straight;
    fast.prepare (c.rate, 512, base, 97.0);
    straight.prepare (c.rate, 512, base, 97.0);

    const ScopedFlushToZero flush;
    const int blockSizes[] { 512, 512, 64, 1, 333, 512, 4096, 7, 512 };
    int differing = 0;
    int block = 0;

    for (size_t start = 0; start < n; ++block)
    {
        const auto count = std::min (static_cast<size_t> (blockSizes[block % 9]), n - start);
        const auto params = m.paramsFor (base, block);

        for (auto* s : { &a, &b })
        {
            std::vector<float*> main;
            std::vector<const float*> side;
            for (auto& ch : s->main)
                main.push_back (ch.data() + start);
            for (auto& ch : s->sidechain)
                side.push_back (ch.data() + start);
            const BlockChannels channels { main.data(), 2, 2, side.data(), static_cast<int> (side.size()), static_cast<int> (count) };

            if (s == &a)
                fast.process (params, channels);
            else
                straight::process (straight, params, channels);
        }

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = start; i < start + count; ++i)
                differing += sameBits (a.main[ch][i], b.main[ch][i]) ? 0 : 1;

        start += count;
    }
    return differing;
}

/** One block of noise (seeded by its number) through both engines; returns how
    many output samples differ in any bit. */
int differingInNoiseBlock (EngineHarness& fast, EngineHarness& straight, const ParamValues& params, int block, int size)
{
    auto left = test::noise (static_cast<size_t> (size), static_cast<unsigned> (block), 0.5f);
    auto right = left, left2 = left, right2 = left;
    float* fastChannels[] { left.data(), right.data() };
    float* straightChannels[] { left2.data(), right2.data() };
    fast.process (params, { fastChannels, 2, 2, nullptr, 0, size });
    straight::process (straight, params, { straightChannels, 2, 2, nullptr, 0, size });
    int differing = 0;
    for (size_t i = 0; i < left.size(); ++i)
        differing += (sameBits (left[i], left2[i]) && sameBits (right[i], right2[i])) ? 0 : 1;
    return differing;
}

TEST (StraightEngine, TheBlockPathMatchesTheStraightforwardEngineOnEveryMaterialAndSetting)
{
    for (const auto& m : kMaterials)
        for (double rate : { 44100.0, 48000.0 })
            for (int voicing : { 0, 1 })
                for (int tailMode : { 0, 1, 2 })
                    for (bool sync : { false, true })
                    {
                        const Case c { voicing, tailMode, sync, rate };
                        EXPECT_EQ (differingSamples (m, c), 0) << describe (m, c);
                    }
}

/** The block path clears the tank that faded out a piece per block; a switch must
    find it as a full clear would have left it, whether it comes mid-crossfade, just
    after one with the clear half done, or later. Blocks of 64 at 48 kHz: the
    crossfade takes 45 blocks, the clear about 25 more. */
TEST (StraightEngine, AVoicingSwitchFindsTheIdleTankClearedHoweverSoonItComes)
{
    constexpr int kBlock = 64;
    const int switchGaps[] { 20, 46, 50, 60, 100, 47, 45 }; // blocks from one switch to the next
    ParamValues params;
    EngineHarness fast, straight;
    fast.prepare (48000.0, kBlock, params);
    straight.prepare (48000.0, kBlock, params);
    const ScopedFlushToZero flush;
    int switchesOnAPartlyClearedTank = 0, switchesOnAClearTank = 0, differing = 0;
    int block = 0;

    for (const int gap : switchGaps)
    {
        for (int b = 0; b < gap; ++b, ++block)
            differing += differingInNoiseBlock (fast, straight, params, block, kBlock);

        switchesOnAPartlyClearedTank += fast.engine.fadingTank < 0 && ! fast.engine.idleTankClear && fast.engine.idleTankCleared > 0;
        switchesOnAClearTank += fast.engine.idleTankClear ? 1 : 0;
        params.voicing = 1.0f - params.voicing;
    }

    EXPECT_EQ (differing, 0);
    EXPECT_GE (switchesOnAPartlyClearedTank, 2) << "no switch came while the clear was under way";
    EXPECT_GE (switchesOnAClearTank, 2) << "no switch came after the clear was done";
}

/** Switches at an odd block size, one inside the crossfade of the one before,
    with the crossfade's weights read from the table prepareEngine fills and,
    where that table is missing (a step too small ever to fill it), summed as
    the crossfade goes. */
TEST (StraightEngine, CrossfadesMatchWithTheirWeightTableAndWithout)
{
    constexpr int kBlock = 333; // three blocks: 999 samples, a third of a crossfade at 48 kHz
    const int switchAt[] { 2, 5, 14 };

    for (const bool table : { true, false })
    {
        ParamValues params;
        EngineHarness fast, straight;
        fast.prepare (48000.0, kBlock, params);
        straight.prepare (48000.0, kBlock, params);
        if (! table)
            fast.engine.fadeWeights.clear();
        const ScopedFlushToZero flush;
        int differing = 0;

        for (int block = 0; block < 24; ++block)
        {
            for (const int at : switchAt)
                if (block == at)
                    params.voicing = 1.0f - params.voicing;

            differing += differingInNoiseBlock (fast, straight, params, block, kBlock);
        }

        EXPECT_EQ (differing, 0) << (table ? "weights from the table" : "weights summed as it goes");
    }
}

} // namespace
} // namespace kd

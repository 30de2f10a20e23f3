/*
 * Drives the engine and the slow reference twin with identical random automation, tempo changes,
 * input and sidechain noise, then requires every output sample to agree within 1e-6. Each scenario
 * fixes a rate, a main and sidechain channel count and a seed, and covers mono and stereo, with
 * and without sidechain, at rates from 22.05 to 96 kHz. Both sides are prepared alike and each
 * block gets a fresh copy of the same input. A reset at block 41 checks that both sides recover
 * identically.
 */
#include "ReferenceTwin.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kd
{
namespace
{

/** Random but plausible host behaviour (long silent stretches let gates release): parameter moves, voicing flips, tempo changes. */
ParamValues randomParams (std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    ParamValues p;
    p.voicing = unit (rng) < 0.5f ? 0.0f : 1.0f;
    // Pre-delay is zero about 30 % of the time, so the voicing's floor gets exercised.
    p.predelay = unit (rng) < 0.3f ? 0.0f : 200.0f * unit (rng);
    // Decay is spread logarithmically from 0.2 s to 8 s.
    p.decay = 0.2f * std::pow (40.0f, unit (rng));
    p.tone = 200.0f * unit (rng) - 100.0f;
    p.width = 100.0f * unit (rng);
    p.mix = 100.0f * unit (rng);
    // Flooring 3u picks tail mode 0, 1 or 2 with equal chance.
    p.tailMode = std::floor (3.0f * unit (rng));
    p.tailAmount = 100.0f * unit (rng);
    p.tailHold = 10.0f * std::pow (200.0f, unit (rng) * unit (rng)); // mostly short, so gates release
    // Release is spread logarithmically from 20 ms to 3 s.
    p.tailRelease = 20.0f * std::pow (150.0f, unit (rng));
    p.tailSync = unit (rng) < 0.5f ? 0.0f : 1.0f;
    p.scSource = unit (rng) < 0.5f ? 0.0f : 1.0f;
    return p;
}

struct Scenario
{
    double rate;
    int mainChannels;
    int sidechainChannels;
    unsigned seed;
};

TEST (ReferenceTwin, TheEngineMatchesTheSlowReferenceSampleBySampleUnderRandomAutomation)
{
    for (const auto& s : { Scenario { 48000.0, 2, 0, 1u }, Scenario { 44100.0, 2, 2, 2u }, Scenario { 96000.0, 1, 1, 3u },
                           Scenario { 48000.0, 2, 1, 4u }, Scenario { 22050.0, 1, 0, 5u } })
    {
        std::mt19937 rng (s.seed);
        std::uniform_int_distribution<int> blockSize (1, 3000);
        std::uniform_real_distribution<double> tempo (5.0, 500.0);

        auto params = randomParams (rng);
        double bpm = 120.0;
        EngineHarness engine;
        twin::ReferenceTwin twin;
        engine.prepare (s.rate, 512, params, bpm);
        twin.prepare (s.rate, 512, params, bpm);

        for (int block = 0; block < 60; ++block)
        {
            // Blocks 27 to 41 hold the settings, so every glide runs to its end.
            const bool holding = block >= 27 && block < 42;
            if (block % 3 == 0 && ! holding)
                params = randomParams (rng);
            // The tempo changes on blocks 3, 10, 17 and so on, independently of the parameter
            // changes, with a range that goes past the twin's 20–400 bpm clamp.
            if (block % 7 == 3)
                bpm = tempo (rng);
            if (block == 41)
            {
                engine.reset();
                twin.reset();
            }

            // Block sizes from 1 to 3000 put the 32-sample smoothing batches and the crossfades at
            // arbitrary offsets within blocks.
            const int n = blockSize (rng);
            test::Signals a { {}, {} };
            for (int ch = 0; ch < s.mainChannels; ++ch)
                a.main.push_back (test::noise (static_cast<size_t> (n), rng(), (block / 6) % 2 == 1 ? 0.0f : 0.5f));
            for (int ch = 0; ch < s.sidechainChannels; ++ch)
                a.sidechain.push_back (test::noise (static_cast<size_t> (n), rng(), (block / 3) % 2 == 1 ? 0.0f : 0.5f));
            // b is a full copy, so the engine and twin process identical buffers in place.
            auto b = a;

            engine.hostBpm = bpm;
            test::render (engine, params, a, n);

            std::vector<float*> main;
            std::vector<const float*> side;
            for (auto& ch : b.main)
                main.push_back (ch.data());
            for (auto& ch : b.sidechain)
                side.push_back (ch.data());
            twin.process (params, bpm, main, side, n);

            // Only the main channels are compared, and the first mismatch stops the scenario.
            for (size_t ch = 0; ch < a.main.size(); ++ch)
                for (size_t i = 0; i < a.main[ch].size(); ++i)
                    ASSERT_NEAR (a.main[ch][i], b.main[ch][i], 1e-6f)
                        << "rate " << s.rate << ", block " << block << ", channel " << ch << ", sample " << i;
        }
    }
}

} // namespace
} // namespace kd

#include "engine/EngineHarness.h"
#include "engine/ScopedFlushToZero.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0; // Hz
constexpr int kBlock = 512; // samples

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> out (n);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

/** CPU nanoseconds per (stereo) frame, and the real-time factor: seconds of audio per second of processing. */
void reportPerFrame (benchmark::State& state, int64_t framesPerIteration)
{
    const auto frames = static_cast<double> (state.iterations() * framesPerIteration);
    state.SetItemsProcessed (state.iterations() * framesPerIteration);
    state.counters["per frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime x"] = benchmark::Counter (frames / kRate, benchmark::Counter::kIsRate);
}

//==============================================================================
/** One tank alone over 512-sample runs. */
void tankRun (benchmark::State& state)
{
    const kd::ScopedFlushToZero flush;
    kd::PlateTank tank;
    tank.prepare (kRate);
    tank.setVoicing (static_cast<int> (state.range (0)));
    tank.clear();
    const auto input = noise (kBlock, 1);
    std::vector<float> left (kBlock), right (kBlock);

    for (auto _ : state)
    {
        tank.processRun (input.data(), left.data(), right.data(), kBlock);
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, kBlock);
}
BENCHMARK (tankRun)->Arg (0)->Arg (1)->ArgName ("voicing");

//==============================================================================
/** Whole blocks as the plug-in runs them (pushParams, mono sum, detector, wet and
    output loops), stereo in and out, on noise. With crossfade, the voicing flips
    whenever the previous crossfade has ended, so every block is inside one. */
void runBlocks (benchmark::State& state, kd::ParamValues params, bool crossfade)
{
    const kd::ScopedFlushToZero flush;
    const auto blockSize = static_cast<int> (state.range (0));
    kd::EngineHarness h;
    h.prepare (kRate, blockSize, params);
    auto left = noise (static_cast<size_t> (blockSize), 2);
    auto right = noise (static_cast<size_t> (blockSize), 3);
    const auto sourceLeft = left, sourceRight = right;
    float* channels[] = { left.data(), right.data() };
    const kd::BlockChannels block { channels, 2, 2, nullptr, 0, blockSize };

    // Two seconds first, so the tank is full and every smoothed value has landed.
    for (int i = 0; i < static_cast<int> (2.0 * kRate) / blockSize; ++i)
        h.process (params, block);

    for (auto _ : state)
    {
        if (crossfade && h.engine.fadingTank < 0)
            params.voicing = 1.0f - params.voicing;

        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        h.process (params, block);
        benchmark::ClobberMemory();
    }
    reportPerFrame (state, blockSize);
}

void steadyBlock (benchmark::State& state)
{
    runBlocks (state, {}, false);
}
BENCHMARK (steadyBlock)->Arg (64)->Arg (512)->ArgName ("block");

void crossfadeBlock (benchmark::State& state)
{
    runBlocks (state, {}, true);
}
BENCHMARK (crossfadeBlock)->Arg (64)->Arg (512)->ArgName ("block");

/** OFF, DUCK (the default) and GATE. */
void tailModeBlock (benchmark::State& state)
{
    kd::ParamValues params;
    params.tailMode = static_cast<float> (state.range (1));
    runBlocks (state, params, false);
}
BENCHMARK (tailModeBlock)->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 } })->ArgNames ({ "block", "tailMode" });

} // namespace

BENCHMARK_MAIN();

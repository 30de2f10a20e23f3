#include "engine/EngineHarness.h"
#include "engine/ScopedFlushToZero.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;   // Hz
constexpr int kBlock = 512;         // samples

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> out (n);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

/** Real-time factor: seconds of audio per second of processing. */
void reportPerSample (benchmark::State& state, int64_t samplesPerIteration)
{
    const auto samples = state.iterations() * samplesPerIteration;
    state.SetItemsProcessed (samples);
    state.counters["ns/sample"] = benchmark::Counter (static_cast<double> (samples),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime x"] = benchmark::Counter (static_cast<double> (samples) / kRate, benchmark::Counter::kIsRate);
}

//==============================================================================
void tankProcess (benchmark::State& state)
{
    const kd::ScopedFlushToZero flush;
    kd::PlateTank tank;
    tank.prepare (kRate);
    tank.setVoicing (static_cast<int> (state.range (0)));
    tank.clear();
    const auto input = noise (kBlock, 1);

    for (auto _ : state)
    {
        for (float x : input)
        {
            float left, right;
            tank.process (x, left, right);
            benchmark::DoNotOptimize (left);
            benchmark::DoNotOptimize (right);
        }
    }
    reportPerSample (state, kBlock);
}
BENCHMARK (tankProcess)->Arg (0)->Arg (1)->ArgName ("voicing");

//==============================================================================
/** A whole block (parameters, mono sum, detector, wet and output loops), stereo in and out. */
void runBlocks (benchmark::State& state, kd::ParamValues params, bool crossfade)
{
    const kd::ScopedFlushToZero flush;
    kd::EngineHarness h;
    h.prepare (kRate, kBlock, params);
    auto left = noise (kBlock, 2);
    auto right = noise (kBlock, 3);
    const auto sourceLeft = left, sourceRight = right;
    float* channels[] = { left.data(), right.data() };
    const kd::BlockChannels block { channels, 2, 2, nullptr, 0, kBlock };

    for (auto _ : state)
    {
        if (crossfade)
        {
            state.PauseTiming();
            params.voicing = 1.0f - params.voicing;     // every block starts a new 60 ms crossfade
            state.ResumeTiming();
        }
        left = sourceLeft;
        right = sourceRight;
        h.process (params, block);
        benchmark::ClobberMemory();
    }
    reportPerSample (state, kBlock);
}

void steadyBlock (benchmark::State& state)
{
    runBlocks (state, {}, false);
}
BENCHMARK (steadyBlock);

void crossfadeBlock (benchmark::State& state)
{
    runBlocks (state, {}, true);
}
BENCHMARK (crossfadeBlock);

void tailModeBlock (benchmark::State& state)
{
    kd::ParamValues params;
    params.tailMode = static_cast<float> (state.range (0));
    runBlocks (state, params, false);
}
BENCHMARK (tailModeBlock)->Arg (0)->Arg (1)->Arg (2)->ArgName ("tailMode");

} // namespace

BENCHMARK_MAIN();

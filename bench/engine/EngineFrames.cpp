// Instructions per stereo frame of the engine's block processing, for callgrind:
//     valgrind --tool=callgrind --toggle-collect='measuredBlocks*' vorna_engine_frames [steady|crossfade|off|duck|gate|silence] [blockSize]
// Every measured block is pushParams + renderBlock, as in the plug-in's processBlock;
// callgrind's total over measuredBlocks divided by the printed frame count is the figure.
// crossfade: the voicing flips every quarter second and only the blocks that flip
// it are measured (with FADE_BLOCK=k, the k-th block after each of those: both
// tanks run for 60 ms, and the incoming one gets dearer as its lines fill).
// silence: the noise stops after the warm-up and the measured blocks come ten
// minutes later; how long the engine took to fall asleep is printed too. Under
// valgrind, which does not flush denormals to zero, a tail never dies out: then
// the harness is reset after the ten minutes, as if it had, and a second of
// silence follows before the measured blocks.
#include "engine/EngineHarness.h"
#include "engine/ScopedFlushToZero.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0; // Hz
constexpr int kWarmUpBlocks = 200; // two seconds at block 512: the tank is full and every smoother settled
constexpr int kMeasuredBlocks = 100;
constexpr double kSwitchSeconds = 0.25; // between voicing switches in crossfade
constexpr double kSilenceSeconds = 600.0; // long after any tail and every envelope has come to rest

struct Run
{
    kd::EngineHarness harness;
    kd::ParamValues params;
    std::vector<float> left, right, sourceLeft, sourceRight;
    int blockSize = 512;
    bool silent = false;

    void block()
    {
        left = sourceLeft;
        right = sourceRight;

        if (silent)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
        }

        float* channels[] = { left.data(), right.data() };
        harness.process (params, { channels, 2, 2, nullptr, 0, blockSize });
    }
};

__attribute__ ((noinline)) void measuredBlocks (Run& run, int count)
{
    for (int b = 0; b < count; ++b)
        run.block();
}

} // namespace

int main (int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "steady";
    Run run;
    run.blockSize = argc > 2 ? std::atoi (argv[2]) : 512;
    if (std::strcmp (what, "off") == 0)
        run.params.tailMode = 0.0f;
    else if (std::strcmp (what, "gate") == 0)
        run.params.tailMode = 2.0f;
    if (const char* decay = std::getenv ("DECAY")) // seconds; the default setting otherwise
        run.params.decay = static_cast<float> (std::atof (decay));

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (auto* v : { &run.sourceLeft, &run.sourceRight })
        for (int i = 0; i < run.blockSize; ++i)
            v->push_back (dist (rng));

    const kd::ScopedFlushToZero flush;
    run.harness.prepare (kRate, run.blockSize, run.params);
    measuredBlocks (run, 0);
    for (int b = 0; b < kWarmUpBlocks * 512 / run.blockSize; ++b)
        run.block();

    if (std::strcmp (what, "silence") == 0)
    {
        run.silent = true;
        const int silentBlocks = static_cast<int> (kSilenceSeconds * kRate) / run.blockSize;
        int asleepFrom = -1, restingFrom = -1;
        std::array<float, 5> last {};

        for (int b = 0; b < silentBlocks; ++b)
        {
            run.block();
            asleepFrom = run.harness.engine.asleep ? (asleepFrom < 0 ? b : asleepFrom) : -1;
            // At rest: a block of silence moved no envelope and no gain any more.
            const auto& t = run.harness.tail;
            const std::array<float, 5> now { t.duckFast, t.duckSlow, t.gateFast, t.gateSlow, t.tailGain };
            const bool resting = asleepFrom >= 0 && std::memcmp (now.data(), last.data(), sizeof now) == 0;
            restingFrom = resting ? (restingFrom < 0 ? b : restingFrom) : -1;
            last = now;
        }

        if (asleepFrom >= 0)
        {
            std::printf ("asleep after %.1f s of silence\n", (asleepFrom + 1) * run.blockSize / kRate);
            if (restingFrom >= 0)
                std::printf ("every envelope at rest after %.1f s\n", restingFrom * run.blockSize / kRate);
        }
        else
        {
            std::printf ("never asleep (denormals not flushed?): reset as if the tail had died\n");
            run.harness.reset();
            for (int b = 0; b < static_cast<int> (kRate) / run.blockSize; ++b)
                run.block();
        }
    }

    if (std::strcmp (what, "crossfade") == 0)
    {
        // FADE_BLOCK=k measures the k-th block after the switching one instead.
        const char* fadeBlock = std::getenv ("FADE_BLOCK");
        const int after = fadeBlock != nullptr ? std::atoi (fadeBlock) : 0;
        const int between = static_cast<int> (kSwitchSeconds * kRate) / run.blockSize;
        for (int s = 0; s < kMeasuredBlocks; ++s)
        {
            run.params.voicing = 1.0f - run.params.voicing;
            for (int b = 0; b < after; ++b)
                run.block();
            measuredBlocks (run, 1);
            for (int b = after + 1; b < between; ++b)
                run.block();
        }
    }
    else
    {
        measuredBlocks (run, kMeasuredBlocks);
    }

    std::printf ("frames %d\n", kMeasuredBlocks * run.blockSize);
    return 0;
}

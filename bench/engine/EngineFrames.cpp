// Instructions per stereo frame of the engine's block processing, for callgrind:
//     valgrind --tool=callgrind --toggle-collect='measuredBlocks*' vorna_engine_frames [steady|crossfade|off|duck|gate] [blockSize]
// Every measured block is pushParams + renderBlock, as in the plug-in's processBlock;
// callgrind's total over measuredBlocks divided by the printed frame count is the figure.
#include "engine/EngineHarness.h"
#include "engine/ScopedFlushToZero.h"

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

struct Run
{
    kd::EngineHarness harness;
    kd::ParamValues params;
    std::vector<float> left, right, sourceLeft, sourceRight;
    int blockSize = 512;
    bool crossfade = false;

    void block()
    {
        if (crossfade)
            params.voicing = 1.0f - params.voicing;

        left = sourceLeft;
        right = sourceRight;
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
    run.crossfade = std::strcmp (what, "crossfade") == 0;
    if (std::strcmp (what, "off") == 0)
        run.params.tailMode = 0.0f;
    else if (std::strcmp (what, "gate") == 0)
        run.params.tailMode = 2.0f;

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

    measuredBlocks (run, kMeasuredBlocks);
    std::printf ("frames %d\n", kMeasuredBlocks * run.blockSize);
    return 0;
}

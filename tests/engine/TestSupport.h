#pragma once

#include "engine/EngineHarness.h"
#include "engine/ScopedFlushToZero.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kd::test
{

inline constexpr double kRate = 48000.0; // Hz, the rate of every worked number

/** Seeded white noise in -amplitude … amplitude. */
inline std::vector<float> noise (size_t n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out (n);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

inline std::vector<float> impulse (size_t n, size_t at = 0)
{
    std::vector<float> out (n, 0.0f);
    out[at] = 1.0f;
    return out;
}

/** Where the channels of a render come from and go to. */
struct Signals
{
    std::vector<std::vector<float>> main; // one or two channels, processed in place
    std::vector<std::vector<float>> sidechain; // zero, one or two channels
};

/** Runs the signals through the harness, split into blocks by blockSizes (cycled). */
inline void render (EngineHarness& harness, const ParamValues& params, Signals& signals, const std::vector<int>& blockSizes)
{
    const ScopedFlushToZero flush;
    const int total = static_cast<int> (signals.main[0].size());
    size_t next = 0;

    for (int start = 0; start < total;)
    {
        const int n = std::min (blockSizes[next++ % blockSizes.size()], total - start);
        std::vector<float*> main;
        std::vector<const float*> side;
        for (auto& ch : signals.main)
            main.push_back (ch.data() + start);
        for (auto& ch : signals.sidechain)
            side.push_back (ch.data() + start);

        const BlockChannels channels { main.data(), static_cast<int> (main.size()), static_cast<int> (main.size()),
                                       side.data(), static_cast<int> (side.size()), n };
        harness.process (params, channels);
        start += n;
    }
}

inline void render (EngineHarness& harness, const ParamValues& params, Signals& signals, int blockSize = 512)
{
    render (harness, params, signals, std::vector<int> { blockSize });
}

/** Stereo render of one input fed to both channels, after preparing at the rate. */
inline Signals renderFresh (const ParamValues& params, const std::vector<float>& input, double rate = kRate, int blockSize = 512)
{
    EngineHarness harness;
    harness.prepare (rate, blockSize, params);
    Signals signals { { input, input }, {} };
    render (harness, params, signals, blockSize);
    return signals;
}

/** Parameters with the tail control off, everything else at its default. */
inline ParamValues freeTail()
{
    ParamValues p;
    p.tailMode = 0.0f;
    return p;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

} // namespace kd::test

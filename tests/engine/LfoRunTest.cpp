#include "engine/PlateTank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kd
{
namespace
{

//==============================================================================
// The block path rotates each LFO's sine from sample to sample and falls back to
// libm near float rounding boundaries; every modulation value must still be
// exactly modDepth × float(sin(phase)) with the phase stepped one sample at a time.

struct LfoCase
{
    double rate;
    int voicing;
    int runLength; // samples per lfoRun call
};

TEST (LfoRun, EveryModulationValueEqualsTheFloatOfLibmsSineOfThePhaseSteppedSampleBySample)
{
    constexpr double kSeconds = 40.0; // many LFO periods and phase wraps at each rate

    for (const auto& c : { LfoCase { 48000.0, 0, 512 }, LfoCase { 48000.0, 1, 128 }, LfoCase { 44100.0, 0, 7 }, LfoCase { 44100.0, 1, 333 },
                           LfoCase { 96000.0, 1, 64 }, LfoCase { 8000.0, 0, 1 }, LfoCase { 22050.0, 1, 4096 } })
    {
        PlateTank tank;
        tank.prepare (c.rate);
        tank.setVoicing (c.voicing);
        tank.clear();

        double phase[2] = { tank.lfoPhase[0], tank.lfoPhase[1] };
        std::vector<float> modulation (2 * static_cast<size_t> (c.runLength)); // left, right, left …
        const auto total = static_cast<long> (kSeconds * c.rate);
        long mismatches = 0;

        for (long done = 0; done < total; done += c.runLength)
        {
            lfoRun (tank, modulation.data(), c.runLength);

            for (size_t i = 0; i < modulation.size(); i += 2)
            {
                for (int k = 0; k < 2; ++k)
                {
                    const float expected = tank.modDepth * static_cast<float> (std::sin (phase[k]));
                    mismatches += modulation[i + static_cast<size_t> (k)] != expected ? 1 : 0;
                    phase[k] += tank.lfoIncrement[static_cast<size_t> (k)];
                    if (phase[k] > kTwoPi)
                        phase[k] -= kTwoPi;
                }
            }
        }

        EXPECT_EQ (mismatches, 0) << c.rate << " Hz, voicing " << c.voicing << ", runs of " << c.runLength;
        EXPECT_EQ (tank.lfoPhase[0], phase[0]);
        EXPECT_EQ (tank.lfoPhase[1], phase[1]);
    }
}

} // namespace
} // namespace kd

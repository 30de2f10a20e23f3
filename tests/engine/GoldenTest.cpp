#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kd
{
namespace
{

//==============================================================================
// Golden impulse responses of the whole chain, one per voicing, at 48 kHz.
// Regenerate after an intended change to the sound with
//     VORNA_REGENERATE_GOLDEN=1 build-engine/tests/engine/vorna_engine_tests --gtest_filter='Golden*'
// and say why in the commit. golden/README.md describes the files.

constexpr size_t kRenderSamples = 16384; // 341 ms: pre-delay floor, build-up and early tail
constexpr size_t kEvery = 8; // keep every 8th sample to stay small
constexpr float kTolerance = 1e-6f; // allows another libm's last-bit sin/exp differences

std::string goldenPath (int voicing)
{
    return std::string (VORNA_GOLDEN_DIR) + (voicing == 0 ? "/impulse_vocal.csv" : "/impulse_perc.csv");
}

test::Signals renderImpulse (int voicing)
{
    auto p = test::freeTail();
    p.voicing = static_cast<float> (voicing);
    p.predelay = 0.0f;

    // Prepared on VOCAL, then switched so PERC runs without the preparation's crossfade.
    EngineHarness h;
    h.prepare (test::kRate, 512, p);
    h.reset();
    test::Signals s { { test::impulse (kRenderSamples), test::impulse (kRenderSamples) }, {} };
    test::render (h, p, s);
    return s;
}

TEST (Golden, EachVoicingsImpulseResponseMatchesItsCheckedInRender)
{
    const bool regenerate = std::getenv ("VORNA_REGENERATE_GOLDEN") != nullptr;

    for (int voicing : { 0, 1 })
    {
        const auto render = renderImpulse (voicing);

        if (regenerate)
        {
            std::ofstream out (goldenPath (voicing));
            out << "sample,left,right\n";
            out.precision (9);
            for (size_t i = 0; i < kRenderSamples; i += kEvery)
                out << i << ',' << render.main[0][i] << ',' << render.main[1][i] << '\n';
            continue;
        }

        std::ifstream in (goldenPath (voicing));
        ASSERT_TRUE (in.good()) << goldenPath (voicing);
        std::string line;
        std::getline (in, line);

        size_t rows = 0;
        while (std::getline (in, line))
        {
            std::istringstream fields (line);
            size_t i = 0;
            float left = 0.0f, right = 0.0f;
            char comma = 0;
            fields >> i >> comma >> left >> comma >> right;
            ASSERT_LT (i, kRenderSamples);
            ASSERT_NEAR (render.main[0][i], left, kTolerance) << "voicing " << voicing << ", sample " << i;
            ASSERT_NEAR (render.main[1][i], right, kTolerance) << "voicing " << voicing << ", sample " << i;
            ++rows;
        }
        EXPECT_EQ (rows, kRenderSamples / kEvery);
    }
}

} // namespace
} // namespace kd

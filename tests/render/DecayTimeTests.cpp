#include "RenderTestSupport.h"

#include "apps/render/DecayAnalysis.h"
#include "apps/render/ImpulseResponse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render::test
{
namespace
{
/** The measured decay time of the whole plug-in's impulse response with the
    plate alone audible: tail control off, fully wet, no pre-delay, neutral tone. */
double measuredDecaySeconds (int voicing, float decaySeconds)
{
    VornaProcessor processor;
    setReal (processor, "voicing", static_cast<float> (voicing));
    setReal (processor, "decay", decaySeconds);
    setReal (processor, "tailMode", 0.0f);
    setReal (processor, "predelay", 0.0f);
    const auto response = renderImpulseResponse (processor, kRate, std::nullopt);
    const auto analysis = analyseDecay (response, kRate);
    EXPECT_TRUE (analysis.valid) << "voicing " << voicing << ", decay " << decaySeconds;
    return analysis.decaySeconds;
}
} // namespace

//==============================================================================
// The loop gain alone would fall 60 dB in decay / 0.9 s; the damping inside the
// loop takes the highs down faster, so the broadband decay comes out shorter and
// near the setting. Through the whole processor (pre-delay, width, mix, the
// tail stage open) the plate measures what the tank measures on its own:
// within 11 % of the setting, the shortest VOCAL decay farthest because the
// large plate's build-up weighs most. The tolerances: 12 % around the setting,
// the tank's 11 % plus 1 % for the −5/−35 dB fit landing on a sample grid and
// the tank's modulation; and no more than 2 % over decay / 0.9, what an
// energy-decay fit can overshoot by.
TEST (DecayTime, MeasuredImpulseResponseFollowsTheDecaySettingInBothVoicings)
{
    constexpr double decayScale = 0.9;
    for (int voicing : { 0, 1 })
    {
        double previous = 0.0;
        for (float decaySeconds : { 0.5f, 1.0f, 2.2f, 4.0f, 8.0f })
        {
            const auto measured = measuredDecaySeconds (voicing, decaySeconds);
            const auto what = ::testing::Message()
                << (voicing == 0 ? "VOCAL" : "PERC") << " decay " << decaySeconds << " s measured " << measured << " s";
            EXPECT_NEAR (measured / decaySeconds, 1.0, 0.12) << what;
            EXPECT_LT (measured, decaySeconds / decayScale * 1.02) << what;
            EXPECT_GT (measured, previous) << what << ": a longer setting rings longer";
            previous = measured;
        }
    }
}

TEST (DecayTime, DecayAnalysisReadsAnExactExponentialAndRefusesSilence)
{
    // A noise tail falling exactly 60 dB in 1.5 s: the fit must give 1.5 s back.
    constexpr double seconds = 3.0, decaySeconds = 1.5;
    juce::AudioBuffer<float> tail (2, static_cast<int> (seconds * kRate));
    juce::Random random (5);
    for (int i = 0; i < tail.getNumSamples(); ++i)
    {
        const auto envelope = std::pow (10.0, -3.0 * (i / kRate) / decaySeconds); // −60 dB is a factor 10^-3 in amplitude
        for (int ch = 0; ch < 2; ++ch)
            tail.setSample (ch, i, static_cast<float> (envelope * (random.nextFloat() * 2.0f - 1.0f)));
    }
    const auto analysis = analyseDecay (tail, kRate);
    ASSERT_TRUE (analysis.valid);
    EXPECT_NEAR (analysis.decaySeconds, decaySeconds, 0.02);
    EXPECT_NEAR (analysis.curveDb.front(), 0.0f, 1.0e-6f);

    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    EXPECT_FALSE (analyseDecay (silence, kRate).valid);
}

TEST (DecayTime, ThePictureIsWrittenAndTheDecayTimePrinted)
{
    ScratchFolder scratch;
    const auto run = runTool ({ "--ir", scratch.file ("ir.png").getFullPathName(), "--set", "voicing=PERC", "--set", "decay=0.6", "--set",
                                "tailMode=OFF", "--rate", "44100" });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_NE (run.out.find ("decay time (T60) 0."), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("PERC"), std::string::npos) << run.out;

    const auto image = juce::ImageFileFormat::loadFrom (scratch.file ("ir.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (image.getWidth(), 800);
    EXPECT_GT (image.getHeight(), 600);
}

} // namespace render::test

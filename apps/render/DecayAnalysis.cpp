/*
 * Computes the Schroeder energy-decay curve of an impulse response and reads a 60 dB decay time
 * from its fall between −5 and −35 dB.
 */
#include "apps/render/DecayAnalysis.h"

#include <cmath>

namespace render
{

DecayAnalysis analyseDecay (const juce::AudioBuffer<float>& impulseResponse, double sampleRate)
{
    DecayAnalysis analysis;
    const auto n = static_cast<size_t> (impulseResponse.getNumSamples());
    std::vector<double> remaining (n + 1, 0.0);
    // Summing backwards makes remaining[i] the energy of all channels from sample i to the end;
    // the extra zero slot ends the sum.
    for (size_t i = n; i-- > 0;)
    {
        double energy = 0.0;
        for (int ch = 0; ch < impulseResponse.getNumChannels(); ++ch)
        {
            const auto x = static_cast<double> (impulseResponse.getSample (ch, static_cast<int> (i)));
            energy += x * x;
        }
        remaining[i] = remaining[i + 1] + energy;
    }

    analysis.curveDb.assign (n, -300.0f);
    const auto total = remaining[0];
    // Silence or a non-finite sum leaves every point at −300 dB and valid false.
    if (! (total > 0.0) || ! std::isfinite (total))
        return analysis;

    for (size_t i = 0; i < n; ++i)
        if (remaining[i] > 0.0)
            analysis.curveDb[i] = static_cast<float> (10.0 * std::log10 (remaining[i] / total));

    // The first sample at or below the level: the curve never rises.
    const auto secondsAt = [&] (double db) -> double
    {
        const auto level = total * std::pow (10.0, db / 10.0);
        for (size_t i = 0; i < n; ++i)
            if (remaining[i] <= level)
                return static_cast<double> (i) / sampleRate;
        return -1.0;
    };

    constexpr double fitTopDb = -5.0, fitBottomDb = -35.0;
    analysis.secondsAtMinus5 = secondsAt (fitTopDb);
    analysis.secondsAtMinus35 = secondsAt (fitBottomDb);
    analysis.valid = analysis.secondsAtMinus5 >= 0.0 && analysis.secondsAtMinus35 > analysis.secondsAtMinus5;
    if (analysis.valid)
        analysis.decaySeconds = (analysis.secondsAtMinus35 - analysis.secondsAtMinus5) * 60.0 / (fitTopDb - fitBottomDb);
    return analysis;
}

double impulseResponseSeconds (double tailLengthSeconds)
{
    // A 2 s tail gives 3.5 s.
    return 1.5 * tailLengthSeconds + 0.5;
}

} // namespace render

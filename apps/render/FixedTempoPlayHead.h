#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace render
{

/** A transport that is always playing, at a fixed tempo if one was given, and
    reports the position of the block being rendered. */
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double sampleRateHz, std::optional<double> tempoBpm)
        : sampleRate (sampleRateHz)
        , bpm (tempoBpm)
    {
    }

    void setTimeInSamples (juce::int64 samples) { timeInSamples = samples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto seconds = static_cast<double> (timeInSamples) / sampleRate;
        info.setIsPlaying (true);
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds (seconds);
        if (bpm)
        {
            info.setBpm (*bpm);
            info.setPpqPosition (seconds * *bpm / 60.0);
        }
        return info;
    }

private:
    double sampleRate;
    std::optional<double> bpm;
    juce::int64 timeInSamples = 0;
};

} // namespace render

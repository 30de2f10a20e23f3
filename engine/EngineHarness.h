#pragma once

#include "engine/Chain.h"

#include <vector>

namespace kd
{

//==============================================================================
/** Owns every audio-thread member the plug-in's processor owns, with the same
    names and initial values, and drives them the way the processor does. For
    tests, benchmarks and offline tools; the plug-in keeps its own members. */
struct EngineHarness final
{
    Chain chain() noexcept { return { engine, tail, widthRamp, dryGain, wetGain, monoIn, detector, wetLeft, wetRight, pushed }; }

    /** prepareToPlay: allocates. */
    void prepare (double sampleRate, int samplesPerBlock, const ParamValues& params, double bpm = 120.0)
    {
        hostBpm = bpm;
        prepareChain (chain(), sampleRate, samplesPerBlock, params, hostBpm);
    }

    /** reset(): silences without allocating. */
    void reset() { resetChain (chain()); }

    /** processBlock after the flush-to-zero scope and the tempo capture: parameters,
        then the block in place on the channels. */
    void process (const ParamValues& params, const BlockChannels& channels)
    {
        if (channels.isEmpty())
            return;

        growWorkArrays (chain(), channels.numSamples);
        pushParamsIfChanged (chain(), params, hostBpm);
        renderBlock (chain(), channels, params.scSource);
    }

    Vorna engine;
    TailControl tail;
    LinearRamp widthRamp { 1.0f, 1.0f };
    LinearRamp dryGain;
    LinearRamp wetGain { 1.0f, 1.0f };
    std::vector<float> monoIn, detector, wetLeft, wetRight;
    PushedParams pushed;
    double hostBpm = 120.0; // BPM
};

} // namespace kd

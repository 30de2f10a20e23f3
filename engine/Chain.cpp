#include "engine/Chain.h"

#include "engine/EngineMaths.h"
#include "engine/Lanes.h"
#include "engine/OutputRun.h"
#include "engine/Silence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kd
{

namespace
{
constexpr int kMinWorkSamples = 16;
constexpr double kRampSeconds = 0.02; // width, dry and wet move linearly over 20 ms
constexpr float kQuarterTurn = 1.5707964f; // π/2: full wet on the equal-power law
constexpr float kWetTrim = 0.70794576f; // -3 dB, 10^(-3/20)
constexpr float kPercent = 0.01f;
constexpr float kExternalSource = 1.0f; // "scSource" index of EXT

/** EXT: the side-chain's mean into the detector array, or silence without side-chain channels. */
void buildSidechainDetector (const Chain& chain, const BlockChannels& channels)
{
    float* detector = chain.detector.data();
    const int n = channels.numSamples;

    if (channels.numSidechain < 1 || channels.sidechain == nullptr)
    {
        std::fill (detector, detector + n, 0.0f);
        return;
    }

    const float* sc0 = channels.sidechain[0];
    const float* sc1 = channels.secondSidechain();

    for (int i = 0; i < n; ++i)
        detector[i] = (sc0[i] + sc1[i]) * 0.5f;
}

bool containsNaN (const ParamValues& params, double hostBpm)
{
    std::array<float, sizeof (ParamValues) / sizeof (float)> values;
    static_assert (sizeof values == sizeof params);
    std::memcpy (values.data(), &params, sizeof params);
    return std::isnan (hostBpm) || std::any_of (values.begin(), values.end(), [] (float v) { return std::isnan (v); });
}
} // namespace

//==============================================================================
void pushParams (const Chain& chain, const ParamValues& params, double hostBpm)
{
    Vorna& engine = chain.engine;
    const int v = choiceIndex (params.voicing, 1);

    if (v != engine.voicingIndex)
        switchVoicing (engine, v);

    engine.preDelayMs = params.predelay;
    engine.preDelaySmooth.target = static_cast<float> (engine.sampleRate * (effectivePreDelayMs (engine) * 0.001));
    engine.decaySmooth.target = params.decay;
    engine.toneSmooth.target = params.tone;

    setTailParams (chain.tail, params, hostBpm, effectivePreDelayMs (engine));

    const float mix = params.mix * kPercent;
    const float theta = mix < 0.0f ? 0.0f : std::min (mix, 1.0f) * kQuarterTurn;
    chain.dryGain.setTarget (std::cos (theta));
    chain.wetGain.setTarget (std::sin (theta) * kWetTrim);

    chain.widthRamp.setTarget (std::clamp (params.width * kPercent, 0.0f, 1.0f));

    chain.pushed = { params, hostBpm, ! containsNaN (params, hostBpm) };
}

void pushParamsIfChanged (const Chain& chain, const ParamValues& params, double hostBpm)
{
    // Bits, not ==: +0 and -0 are equal but need not push alike.
    const auto& pushed = chain.pushed;
    if (pushed.repeatable && std::memcmp (&pushed.params, &params, sizeof params) == 0
        && std::memcmp (&pushed.hostBpm, &hostBpm, sizeof hostBpm) == 0)
        return;

    pushParams (chain, params, hostBpm);
}

void prepareChain (const Chain& chain, double sampleRate, int samplesPerBlock, const ParamValues& params, double hostBpm)
{
    prepareEngine (chain.engine, sampleRate);
    prepareTail (chain.tail, sampleRate);

    const auto workSize = static_cast<size_t> (std::max (samplesPerBlock, kMinWorkSamples));

    for (auto* array : { &chain.monoIn, &chain.detector, &chain.wetLeft, &chain.wetRight })
        array->assign (workSize, 0.0f);

    for (auto* ramp : { &chain.widthRamp, &chain.dryGain, &chain.wetGain })
    {
        ramp->setLength (sampleRate, kRampSeconds);
        ramp->snap();
    }

    pushParams (chain, params, hostBpm);

    // Playback starts at the current values instead of gliding from old ones.
    chain.engine.preDelaySmooth.snap();
    snapDecayAndTone (chain.engine);
    resetTail (chain.tail);

    for (auto* ramp : { &chain.widthRamp, &chain.dryGain, &chain.wetGain })
        ramp->snap();
}

void resetChain (const Chain& chain)
{
    resetEngine (chain.engine);
    resetTail (chain.tail);
    chain.pushed.repeatable = false;
}

void growWorkArrays (const Chain& chain, int numSamples)
{
    if (numSamples <= static_cast<int> (chain.monoIn.size()))
        return;

    for (auto* array : { &chain.monoIn, &chain.detector, &chain.wetLeft, &chain.wetRight })
        array->resize (static_cast<size_t> (numSamples), 0.0f);
}

//==============================================================================
namespace
{
using lanes::forEach;
using lanes::load;
using lanes::store;

constexpr int kOutputRun = 256; // samples per pass of the output loop; bounds its stack arrays

/** The ramp's next n values, or false (and nothing written) if every one of them is its target. */
bool rampRun (LinearRamp& ramp, float* values, int n)
{
    if (ramp.countdown <= 0)
        return false;

    for (int i = 0; i < n; ++i)
        values[i] = ramp.next();

    return true;
}

/** Runs body (lanes, i, w, d, v) over count samples with the ramps' next values:
    floats when all three hold still, else loaded per sample. */
template <typename Body>
void withRamps (const Chain& chain, int count, Body&& body)
{
    alignas (16) float width[kOutputRun], dry[kOutputRun], wet[kOutputRun];
    const bool widthMoves = rampRun (chain.widthRamp, width, count);
    const bool dryMoves = rampRun (chain.dryGain, dry, count);
    const bool wetMoves = rampRun (chain.wetGain, wet, count);

    if (widthMoves || dryMoves || wetMoves)
    {
        if (! widthMoves)
            std::fill (width, width + count, chain.widthRamp.target);
        if (! dryMoves)
            std::fill (dry, dry + count, chain.dryGain.target);
        if (! wetMoves)
            std::fill (wet, wet + count, chain.wetGain.target);

        forEach (count,
                 [&] (auto lanes, int i) { body (lanes, i, load (lanes, width + i), load (lanes, dry + i), load (lanes, wet + i)); });
    }
    else
    {
        const float w = chain.widthRamp.target, d = chain.dryGain.target, v = chain.wetGain.target;
        forEach (count, [&] (auto lanes, int i) { body (lanes, i, w, d, v); });
    }
}
/** True when silent wet samples, a constant gain and ramps that hold still mix
    with an input of +0 into outputs of +0 bit for bit, and the input is +0: the
    outputs, which are the inputs' memory, already hold what the mix would write. */
bool outputRestsAtZero (const Chain& chain, const OutputRun& run, float gain, bool inputSilent)
{
    if (! inputSilent || chain.widthRamp.countdown > 0 || chain.dryGain.countdown > 0 || chain.wetGain.countdown > 0)
        return false;

    const float zero[2] {};
    float out[2] { 1.0f, 1.0f };
    const OutputRun probe { zero, zero, out, run.out1 != nullptr ? out + 1 : nullptr };
    probe.mix (lanes::One {}, 0, gain * 0.0f, gain * 0.0f, chain.widthRamp.target, chain.dryGain.target, chain.wetGain.target);

    return allPositiveZero (out, run.out1 != nullptr ? 2 : 1);
}
} // namespace

void renderBlock (const Chain& chain, const BlockChannels& channels, float scSource)
{
    if (channels.isEmpty())
        return;

    const int n = channels.numSamples;
    const float* inA = channels.main[0];
    const float* inB = channels.secondInput();
    float* monoIn = chain.monoIn.data();

    float* detector = chain.detector.data();
    const bool external = std::trunc (scSource) == kExternalSource;

    // (+0 + +0) × 0.5 is +0: a silent input needs no sums.
    const bool inputSilent = allPositiveZero (inA, n) && (inB == inA || allPositiveZero (inB, n));

    if (inputSilent)
    {
        std::fill (monoIn, monoIn + n, 0.0f);

        if (external)
            buildSidechainDetector (chain, channels);
        else
            std::fill (detector, detector + n, 0.0f);
    }
    else if (external)
    {
        for (int i = 0; i < n; ++i)
            monoIn[i] = (inA[i] + inB[i]) * 0.5f;

        buildSidechainDetector (chain, channels);
    }
    else
    {
        // INT: the detector is a copy of the mono input.
        forEach (n,
                 [&] (auto lanes, int i)
                 {
                     const auto mono = (load (lanes, inA + i) + load (lanes, inB + i)) * 0.5f;
                     store (lanes, monoIn + i, mono);
                     store (lanes, detector + i, mono);
                 });
    }

    // Asleep, the wet signal is +0 throughout and never written out.
    const float* wetLeft = chain.wetLeft.data();
    const float* wetRight = chain.wetRight.data();
    const bool wetSilent = processWetBlock (chain.engine, monoIn, chain.wetLeft.data(), chain.wetRight.data(), n, inputSilent);
    // A silent wet block had silent input, and INT listens to that input.
    const bool detectorSilent = (wetSilent && ! external) || allPositiveZero (detector, n);
    float* out1 = channels.secondOutput();

    for (int start = 0; start < n; start += kOutputRun)
    {
        const int count = std::min (kOutputRun, n - start);
        alignas (16) float gains[kOutputRun];
        const bool gainsMove = detectorSilent ? silentTailGainRun (chain.tail, detector + start, gains, count)
                                              : tailGainRun (chain.tail, detector + start, gains, count);
        const float gain = chain.tail.tailGain;
        const OutputRun run { inA + start, inB + start, channels.main[0] + start, out1 != nullptr ? out1 + start : nullptr };
        const float* wl = wetLeft + start;
        const float* wr = wetRight + start;

        if (wetSilent && ! gainsMove && outputRestsAtZero (chain, run, gain, inputSilent))
            continue;

        if (wetSilent && gainsMove)
            withRamps (chain, count,
                       [&] (auto lanes, int i, auto w, auto d, auto v)
                       {
                           const auto g = load (lanes, gains + i);
                           run.mix (lanes, i, g * 0.0f, g * 0.0f, w, d, v);
                       });
        else if (wetSilent)
            withRamps (chain, count,
                       [&] (auto lanes, int i, auto w, auto d, auto v) { run.mix (lanes, i, gain * 0.0f, gain * 0.0f, w, d, v); });
        else if (gainsMove)
            withRamps (chain, count,
                       [&] (auto lanes, int i, auto w, auto d, auto v)
                       {
                           const auto g = load (lanes, gains + i);
                           run.mix (lanes, i, g * load (lanes, wl + i), g * load (lanes, wr + i), w, d, v);
                       });
        else
            withRamps (chain, count,
                       [&] (auto lanes, int i, auto w, auto d, auto v)
                       { run.mix (lanes, i, gain * load (lanes, wl + i), gain * load (lanes, wr + i), w, d, v); });
    }
}

} // namespace kd

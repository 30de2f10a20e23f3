/*
 * Renders the reverb one sample at a time on the product's own structs, so its results can be
 * compared with the block path bit for bit. renderBlock averages the main pair to mono. It builds
 * the detector signal from that mono or from the side-chain pair, then runs every sample through
 * wetSample: the coefficient tick, the pre-delay, the active tank and any fading tank with their
 * crossfade. A second loop applies tailGain, advances the ramps and hands each sample to
 * OutputRun. process grows the chain's work arrays and pushes parameters first. The monoIn,
 * detector and wet arrays are scratch for one block, while the tanks, counters and envelopes carry
 * over between blocks.
 */
#include "StraightEngine.h"

#include "engine/OutputRun.h"
#include "engine/TailRules.h"

#include <algorithm>
#include <cmath>

namespace kd::straight
{

namespace
{
// One side of the tank loop: a modulated allpass, a delay, a damped and decay-scaled sample, a
// second allpass, then the delay that feeds the other side. Every member is a reference into the
// tank, so state persists across samples.
struct Half
{
    DelayLine& modAllpass;
    DelayLine& delay1;
    DelayLine& allpass;
    DelayLine& delay2;
    float& dampState;
    float dampCoeff;
    // lengths[0..2] give the modulated allpass, delay1 and allpass lengths; delay2's length sits
    // at lengths[3] and is read by tankSample, not here.
    const int32_t* lengths;

    void process (float input, float modulation, float decayGain, float diffusion1, float diffusion2)
    {
        // Reading before writing makes the delay the full length plus modulation; w = in - g·z and
        // out = z + g·w form a standard allpass.
        float z = modAllpass.readFractional (static_cast<float> (lengths[0]) + modulation);
        float w = input - diffusion1 * z;
        modAllpass.write (w);
        const float a = z + diffusion1 * w;

        const float r = delay1.read (lengths[1]);
        delay1.write (a);

        // One-pole lowpass: with dampCoeff 0 the output is r itself, and the nearer the
        // coefficient gets to 1 the longer the old state lingers.
        dampState = r + dampCoeff * (dampState - r);
        const float e = dampState * decayGain;

        z = allpass.read (lengths[2]);
        // This allpass uses the opposite signs (w = e + g·z, out = z - g·w) from the modulated one
        // above.
        w = e + diffusion2 * z;
        allpass.write (w);
        delay2.write (z - diffusion2 * w);
    }
};

void envelopeStep (float& envelope, float input, float attack, float release)
{
    // With attack 0.1, envelope 0 and input 1, the envelope becomes 0.1 after one step; falling
    // inputs use the release coefficient instead.
    const float c = input > envelope ? attack : release;
    envelope += c * (input - envelope);
}

//==============================================================================
void tankSample (PlateTank& t, float in, float& outLeft, float& outRight)
{
    t.bandwidthState = in + t.bandwidthCoeff * (t.bandwidthState - in);
    float s = t.bandwidthState;

    // Only the voicing's diffuserCount stages run; the others keep whatever they hold.
    for (int i = 0; i < t.voicing->diffuserCount; ++i)
    {
        const auto index = static_cast<size_t> (i);
        const float g = t.voicing->inputDiffusion[index];
        const float z = t.diffuser[index].read (t.lengths[index]);
        const float v = s + g * z;
        t.diffuser[index].write (v);
        s = z - g * v;
    }

    // Phases are captured before advancing, so this sample's sines use the old phase.
    const double phaseLeft = t.lfoPhase[0];
    const double phaseRight = t.lfoPhase[1];

    for (size_t i = 0; i < 2; ++i)
    {
        t.lfoPhase[i] += t.lfoIncrement[i];

        if (t.lfoPhase[i] > kTwoPi)
            t.lfoPhase[i] -= kTwoPi;
    }

    const float modLeft = t.modDepth * static_cast<float> (std::sin (phaseLeft));
    const float modRight = t.modDepth * static_cast<float> (std::sin (phaseRight));

    // Both cross-feeds are read before either half writes its delay2, so neither side sees the
    // other's output from this same sample.
    const float fromRight = t.rightDelay2.read (t.lengths[11]);
    const float fromLeft = t.leftDelay2.read (t.lengths[7]);

    const float d1 = t.voicing->decayDiffusion1;
    const float d2 = t.voicing->decayDiffusion2;
    Half { t.leftModAllpass, t.leftDelay1, t.leftAllpass, t.leftDelay2, t.dampStateLeft, t.dampCoeffLeft, &t.lengths[4] }.process (
        s + fromRight, modLeft, t.decayGain, d1, d2);
    Half { t.rightModAllpass, t.rightDelay1, t.rightAllpass, t.rightDelay2, t.dampStateRight, t.dampCoeffRight, &t.lengths[8] }.process (
        s + fromLeft, modRight, t.decayGain, d1, d2);

    // Output taps: lengths[12..18] build the left output and lengths[19..25] the right, each
    // mixing both sides' lines with fixed signs.
    const int32_t* l = &t.lengths[12];
    const int32_t* r = &t.lengths[19];
    outLeft = kTankOutputGain
        * (t.rightDelay1.read (l[0]) + t.rightDelay1.read (l[1]) - t.rightAllpass.read (l[2]) + t.rightDelay2.read (l[3])
           - t.leftDelay1.read (l[4]) - t.leftAllpass.read (l[5]) - t.leftDelay2.read (l[6]));
    outRight = kTankOutputGain
        * (t.leftDelay1.read (r[0]) + t.leftDelay1.read (r[1]) - t.leftAllpass.read (r[2]) + t.leftDelay2.read (r[3])
           - t.rightDelay1.read (r[4]) - t.rightAllpass.read (r[5]) - t.rightDelay2.read (r[6]));
}

/** One sample through the pre-delay, the tank(s) and the crossfade, with the
    coefficient tick every 32 samples: the block path batches when ticks come
    and skips idle ones, but a tick itself is the engine's own. */
void wetSample (Vorna& engine, float in, float& wetLeft, float& wetRight)
{
    // The counter runs 0 to kCoefficientTickSamples-1; at 32, the tick fires on the 32nd sample
    // after a zero counter, before that sample's own work.
    const int tick = engine.coeffTick;
    engine.coeffTick = tick + 1;

    if (tick >= kCoefficientTickSamples - 1)
    {
        engine.coeffTick = 0;
        kd::coefficientTick (engine);
    }

    engine.preDelaySmooth.step();
    const float delaySamples = std::max (engine.preDelaySmooth.current, kMinPreDelaySamples);
    // The read comes before the write, so the delay is measured from the samples already stored.
    const float x = engine.preDelay.readFractional (delaySamples);
    engine.preDelay.write (in);

    float activeLeft, activeRight;
    tankSample (engine.tanks[static_cast<size_t> (engine.activeTank)], x, activeLeft, activeRight);

    if (engine.fadingTank < 0)
    {
        wetLeft = activeLeft;
        wetRight = activeRight;
        return;
    }

    float fadingLeft, fadingRight;
    tankSample (engine.tanks[static_cast<size_t> (engine.fadingTank)], x, fadingLeft, fadingRight);

    // The weight is taken before fadePos advances. The negated comparison also ends the fade if
    // fadePos is NaN, and the fading tank drops out only from the next sample.
    const float p = engine.fadePos;
    engine.fadePos += engine.fadeStep;

    if (! (engine.fadePos < 1.0f))
    {
        engine.fadePos = 1.0f;
        engine.fadingTank = -1;
    }

    wetLeft = activeLeft * p + (1.0f - p) * fadingLeft;
    wetRight = activeRight * p + (1.0f - p) * fadingRight;
}

// Duck follows the current detector level, while gate follows it delayed by gateDelay samples. Off
// only steps the amount ramp, leaving every envelope and the hold as they were. The gain then
// moves one-pole toward the target.
float tailGain (TailControl& tail, float detectorSample)
{
    float target = 1.0f;

    if (tail.mode == TailControl::duck)
    {
        const float level = std::abs (detectorSample);
        envelopeStep (tail.duckFast, level, tail.duckFastAttack, tail.duckFastRelease);
        envelopeStep (tail.duckSlow, level, tail.slowAttack, tail.slowRelease);
        tail.amountSmooth.step();
        target = tailrules::duckTarget (tail.duckFast, tail.duckSlow, tail.amountSmooth.current);
    }
    else if (tail.mode == TailControl::gate)
    {
        // The read precedes the write at the end, so a gateDelay of 1 gives the previous sample.
        const float level = std::abs (tail.detectorDelay.read (tail.gateDelay));
        envelopeStep (tail.gateFast, level, tail.gateFastAttack, tail.gateFastRelease);
        envelopeStep (tail.gateSlow, level, tail.slowAttack, tail.slowRelease);
        tailrules::gateStep (tailrules::gateOpens (tail.gateFast, tail.gateSlow), tail.holdCounter, tail.gateLevel, tail.holdSamples,
                             tail.releaseStep);
        tail.amountSmooth.step();
        target = tail.gateLevel;
    }
    else
    {
        tail.amountSmooth.step();
    }

    tail.detectorDelay.write (detectorSample);
    tail.tailGain += (target - tail.tailGain) * tail.gainCoeff;
    return tail.tailGain;
}
} // namespace

//==============================================================================
void renderBlock (const Chain& chain, const BlockChannels& channels, float scSource)
{
    if (channels.isEmpty())
        return;

    const int n = channels.numSamples;
    const float* inA = channels.main[0];
    const float* inB = channels.secondInput();
    float* monoIn = chain.monoIn.data();

    for (int i = 0; i < n; ++i)
        monoIn[i] = (inA[i] + inB[i]) * 0.5f;

    float* detector = chain.detector.data();

    // Truncation means 1.7 still picks the side-chain; if the side-chain is chosen but absent, the
    // detector is all zeros.
    if (std::trunc (scSource) != 1.0f)
        std::copy (monoIn, monoIn + n, detector);
    else if (channels.numSidechain < 1 || channels.sidechain == nullptr)
        std::fill (detector, detector + n, 0.0f);
    else
    {
        const float* sc0 = channels.sidechain[0];
        const float* sc1 = channels.secondSidechain();

        for (int i = 0; i < n; ++i)
            detector[i] = (sc0[i] + sc1[i]) * 0.5f;
    }

    float* wetLeft = chain.wetLeft.data();
    float* wetRight = chain.wetRight.data();

    // The whole block's wet signal is rendered before any tail gain is applied; the tail control
    // never feeds back into the tanks.
    for (int i = 0; i < n; ++i)
        wetSample (chain.engine, monoIn[i], wetLeft[i], wetRight[i]);

    const OutputRun output { inA, inB, channels.main[0], channels.secondOutput() };

    for (int i = 0; i < n; ++i)
    {
        // Each sample advances the ramps once, in the order width, dry, wet.
        const float g = tailGain (chain.tail, detector[i]);
        const float w = chain.widthRamp.next();
        const float d = chain.dryGain.next();
        const float v = chain.wetGain.next();
        output.mix (lanes::One {}, i, g * wetLeft[i], g * wetRight[i], w, d, v);
    }
}

void process (EngineHarness& harness, const ParamValues& params, const BlockChannels& channels)
{
    // An empty block returns before parameters are pushed, so no ramp or coefficient moves.
    if (channels.isEmpty())
        return;

    growWorkArrays (harness.chain(), channels.numSamples);
    pushParams (harness.chain(), params, harness.hostBpm);
    straight::renderBlock (harness.chain(), channels, params.scSource);
}

} // namespace kd::straight

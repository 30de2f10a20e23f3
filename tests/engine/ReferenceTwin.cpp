/*
 * Restates the effect one sample at a time from its formulas, as the reference that the engine's
 * output is compared with. pushParams turns each block's parameters into targets, and on a voicing
 * change it builds the idle tank and starts a crossfade. process then runs the pre-delay, the
 * active tank and any fading tank into wet buffers, and a second pass applies tailGain and the
 * width, dry and wet ramps. Decay and tone glide in 32-sample batches and retune only the active
 * tank. prepare must run first, because it sets the rate, every time constant and the detector
 * capacity.
 */
#include "ReferenceTwin.h"

#include "engine/Notes.h"
#include "engine/Voicing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kd::twin
{

namespace
{
const double pi2 = 2.0 * 3.14159265358979323846;
const int base[26] = { 142,  107,  379,  277,  672, 4453, 1800, 3720, 908,  4217, 2656, 3163, 266,
                       2974, 1913, 1996, 1990, 187, 1066, 353,  3627, 1228, 2673, 2111, 335,  121 };

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, whatever the current
// floating-point rounding mode.
int roundHalfAway (double x)
{
    return static_cast<int> (x < 0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5));
}
// One-pole coefficient that closes 1 − 1/e of the gap to a target within t seconds at the given
// rate.
float coeffFor (double rate, double t)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (rate * t)));
}
void smooth (float& current, float target, float coeff)
{
    // A step too small to move the float moves it one grid step instead, so
    // every glide ends on its target.
    const float next = current + (target - current) * coeff;
    // Without the nextafter fallback, a glide whose step rounds to nothing would stall short of
    // its target forever.
    current = next != current ? next : std::nextafter (current, target);
    if (std::fabs (target - current) < 1e-7f)
        current = target;
}
void envelope (float& env, float a, float attack, float release)
{
    // Asymmetric one-pole follower: it uses the attack coefficient while the input is above the
    // envelope and the release coefficient otherwise.
    env += (a > env ? attack : release) * (a - env);
}

int noteIndex (float v, float lo, float lnRatio)
{
    // Places v on a log scale from lo (giving 0) to lo·e^lnRatio (giving 1); values below lo are
    // lifted to lo, so zero or negative input maps to 0.
    float x = std::log (std::max (v, lo) / lo) / lnRatio;
    x = x < 0 ? 0 : (x > 1 ? 1 : x);
    // Rounds to one of seven steps, so x = 0.5 picks index 3 and anything past the top picks 6.
    int k = static_cast<int> (std::round (6.0f * x));
    return k < 0 ? 0 : (k > 6 ? 6 : k);
}

float seconds (float ms, const ParamValues& p, double bpm, float lo, float lnRatio)
{
    float s;
    // With sync on, ms is not used as a time but only to choose a note; that note's beat count is
    // turned into seconds at the tempo, with bpm held to 20–400. For example, 2 beats at 120 bpm
    // give 1 s.
    if (p.tailSync >= 0.5f)
        s = static_cast<float> (static_cast<double> (notes::kBeats[static_cast<size_t> (noteIndex (ms, lo, lnRatio))]) * 60.0
                                / std::min (std::max (bpm, 20.0), 400.0));
    else
        s = ms * 0.001f;
    // A negative ms setting with sync off gives 0 rather than a negative time.
    return s < 0 ? 0 : s;
}
} // namespace

float ReferenceTwin::History::agoFractional (float d) const
{
    // Linear interpolation between whole-sample reads, so d = 2.25 gives 0.75·ago(2) +
    // 0.25·ago(3); reads past the history's start come back as 0.
    const int i = static_cast<int> (d);
    const float f = d - static_cast<float> (i);
    const float a = ago (i), b = ago (i + 1);
    return a + f * (b - a);
}

//==============================================================================
void ReferenceTwin::tankVoicing (Tank& t, int v)
{
    const Voicing& vo = kVoicings[static_cast<size_t> (v)];
    // Every length is its base count scaled by rate and plate size; at 48 kHz for voicing 0, the
    // 142-sample first diffuser gives 142 × 1.774134 ≈ 251.9, which rounds to 252.
    const double scale = sampleRate / 29761.0 * static_cast<double> (vo.plateSize);
    for (int i = 0; i < 26; ++i)
        t.lengths[static_cast<size_t> (i)] = std::max (1, roundHalfAway (scale * base[i]));
    t.voicing = v;
    t.modDepth = static_cast<float> (sampleRate * (static_cast<double> (vo.modDepthMs) * 0.001));
    t.increment[0] = static_cast<double> (vo.lfoRateLeft) * pi2 / sampleRate;
    t.increment[1] = static_cast<double> (vo.lfoRateRight) * pi2 / sampleRate;
    t.bandwidthCoeff = static_cast<float> (std::min (std::exp (-pi2 * static_cast<double> (vo.bandwidthHz) / sampleRate), 0.9999));
    // Decay and damping depend on the voicing, so they are recomputed here from the tank's stored
    // decaySeconds and tone.
    tankDecay (t);
    tankDamping (t);
}

void ReferenceTwin::tankDecay (Tank& t)
{
    const Voicing& vo = kVoicings[static_cast<size_t> (t.voicing)];
    const double loop = static_cast<double> (vo.plateSize) * 0.36270622626927856;
    // Every decay below 0.05 s, zero and negative included, is treated as 0.05 s, so they all
    // share one gain.
    const double T = t.decaySeconds < 0.05 ? 0.05 : static_cast<double> (t.decaySeconds);
    // The gain g satisfies g^(T / (decayScale·loop)) = 10^-3, a fall of 60 dB over that many
    // passes; longer T raises g toward 1, and the 0.9995 cap keeps the loop from holding its
    // level.
    t.decayGain = std::min (static_cast<float> (std::pow (10.0, -3.0 * static_cast<double> (vo.decayScale) * loop / T)), 0.9995f);
}

void ReferenceTwin::tankDamping (Tank& t)
{
    const Voicing& vo = kVoicings[static_cast<size_t> (t.voicing)];
    // Tone ±100 moves the damping corner up or down by toneOctaves octaves, and 0 leaves it at
    // dampingHz.
    float f = vo.dampingHz * powf (2.0f, t.tone / 100.0f * vo.toneOctaves);
    // The corner is held to 0.45 of the rate before the coefficient is formed.
    f = std::min (f, static_cast<float> (0.45 * sampleRate));
    t.dampCoeff = static_cast<float> (std::min (std::exp (-pi2 * static_cast<double> (f) / sampleRate), 0.9999));
}

void ReferenceTwin::tankClear (Tank& t)
{
    // An empty history reads as 0 at every delay, so the tank falls silent at once; coefficients,
    // lengths and voicing are kept.
    for (auto& line : t.lines)
        line.values.clear();
    t.bandwidth = t.dampLeft = t.dampRight = 0;
    t.phase[0] = 0.0;
    // The two LFOs restart offset by 1.7 rad, so left and right modulation never start in step.
    t.phase[1] = 1.7;
}

void ReferenceTwin::tankProcess (Tank& t, float in, float& left, float& right)
{
    const Voicing& vo = kVoicings[static_cast<size_t> (t.voicing)];
    auto& L = t.lines;
    const auto& n = t.lengths;

    // One-pole low-pass on the input, with bandwidthCoeff acting as the pole.
    t.bandwidth = in + t.bandwidthCoeff * (t.bandwidth - in);
    float s = t.bandwidth;
    // Only the voicing's diffuserCount all-passes run; the remaining lines are never read or
    // written.
    for (int i = 0; i < vo.diffuserCount; ++i)
    {
        const float g = vo.inputDiffusion[static_cast<size_t> (i)];
        // Each line is read before it is pushed, so ago(n) is exactly n samples of delay.
        const float z = L[static_cast<size_t> (i)].ago (n[static_cast<size_t> (i)]);
        const float v = s + g * z;
        L[static_cast<size_t> (i)].push (v);
        s = z - g * v;
    }

    // The sine uses the phase from before this sample's step; each phase wraps by subtracting 2π
    // only once it passes 2π.
    const double phL = t.phase[0], phR = t.phase[1];
    for (int k = 0; k < 2; ++k)
    {
        t.phase[k] += t.increment[k];
        if (t.phase[k] > pi2)
            t.phase[k] -= pi2;
    }
    const float modL = t.modDepth * static_cast<float> (std::sin (phL));
    const float modR = t.modDepth * static_cast<float> (std::sin (phR));

    // Both cross-feeds are read before either half pushes, so each half takes the other half's
    // output from the previous sample.
    const float fromRight = L[11].ago (n[11]);
    const float fromLeft = L[7].ago (n[7]);
    const float d1 = vo.decayDiffusion1, d2 = vo.decayDiffusion2;

    // Left half: lines 4 (mod all-pass), 5 (delay 1), 6 (all-pass), 7 (delay 2).
    {
        const float u = s + fromRight;
        // The modulated all-pass reads n ± modDepth samples back with interpolation.
        float z = L[4].agoFractional (static_cast<float> (n[4]) + modL);
        float w = u - d1 * z;
        L[4].push (w);
        const float a = z + d1 * w;
        const float r = L[5].ago (n[5]);
        L[5].push (a);
        // The damping low-pass and the decay gain sit between delay 1 and the second all-pass, so
        // each pass round the loop is filtered and scaled once.
        t.dampLeft = r + t.dampCoeff * (t.dampLeft - r);
        const float e = t.dampLeft * t.decayGain;
        z = L[6].ago (n[6]);
        w = e + d2 * z;
        L[6].push (w);
        L[7].push (z - d2 * w);
    }
    // Right half: lines 8 … 11.
    {
        const float u = s + fromLeft;
        float z = L[8].agoFractional (static_cast<float> (n[8]) + modR);
        float w = u - d1 * z;
        L[8].push (w);
        const float a = z + d1 * w;
        const float r = L[9].ago (n[9]);
        L[9].push (a);
        t.dampRight = r + t.dampCoeff * (t.dampRight - r);
        const float e = t.dampRight * t.decayGain;
        z = L[10].ago (n[10]);
        w = e + d2 * z;
        L[10].push (w);
        L[11].push (z - d2 * w);
    }

    // Each output sums seven taps, using lengths 12–18 for the left and 19–25 for the right, all
    // taken from the opposite side's lines, scaled by 0.6.
    left = 0.6f
        * (L[9].ago (n[12]) + L[9].ago (n[13]) - L[10].ago (n[14]) + L[11].ago (n[15]) - L[5].ago (n[16]) - L[6].ago (n[17])
           - L[7].ago (n[18]));
    right = 0.6f
        * (L[5].ago (n[19]) + L[5].ago (n[20]) - L[6].ago (n[21]) + L[7].ago (n[22]) - L[9].ago (n[23]) - L[10].ago (n[24])
           - L[11].ago (n[25]));
}

//==============================================================================
void ReferenceTwin::rampSet (Ramp& r, float x)
{
    const float diff = std::fabs (x - r.target);
    // A new value within about one float epsilon of the current target, relative to the larger
    // magnitude, counts as unchanged and leaves a running ramp alone; non-finite values are
    // compared exactly.
    const bool same = (std::isfinite (x) && std::isfinite (r.target))
        ? (diff <= 1.1754944e-38f || diff <= std::max (std::fabs (x), std::fabs (r.target)) * 1.1920929e-7f)
        : x == r.target;
    if (same)
        return;
    // With a zero or negative length, the value is set at once with no ramp.
    if (r.length <= 0)
    {
        r.current = r.target = x;
        r.countdown = 0;
        return;
    }
    r.target = x;
    r.countdown = r.length;
    // The step is measured from where the ramp stands now, so a retarget midway still arrives in
    // exactly length samples.
    r.step = (x - r.current) / static_cast<float> (r.length);
}

float ReferenceTwin::rampNext (Ramp& r)
{
    if (r.countdown <= 0)
        return r.target;
    --r.countdown;
    if (r.countdown == 0)
        r.current = r.target;
    else
        r.current += r.step;
    return r.current;
}

void ReferenceTwin::pushParams (const ParamValues& p, double bpm)
{
    const int v = static_cast<int> (p.voicing) > 0 ? 1 : 0;
    if (v != voicingIndex)
    {
        voicingIndex = v;
        const int incoming = 1 - active;
        // The idle tank is built fresh for the new voicing and given the currently smoothed decay
        // and tone, then the two tanks swap roles. A second flip during a fade rebuilds the tank
        // that was fading and restarts the fade from 0.
        tankVoicing (tanks[incoming], v);
        tankClear (tanks[incoming]);
        tanks[incoming].decaySeconds = decayCurrent;
        tankDecay (tanks[incoming]);
        tanks[incoming].tone = toneCurrent;
        tankDamping (tanks[incoming]);
        fading = active;
        active = incoming;
        fadePos = 0;
    }

    preDelayMs = p.predelay;
    const float floorMs = kVoicings[static_cast<size_t> (voicingIndex)].preDelayFloorMs;
    // The effective pre-delay is never shorter than the voicing's floor.
    const float e = floorMs > preDelayMs ? floorMs : preDelayMs;
    preDelayTarget = static_cast<float> (sampleRate * (static_cast<double> (e) * 0.001));
    decayTarget = p.decay;
    toneTarget = p.tone;

    mode = std::min (std::max (static_cast<int> (p.tailMode), 0), 2);
    amountTarget = std::min (std::max (p.tailAmount * 0.01f, 0.0f), 1.0f);
    holdSamples = roundHalfAway (sampleRate * static_cast<double> (seconds (p.tailHold, p, bpm, 10.0f, 5.2983174f)));
    releaseSeconds = std::max (seconds (p.tailRelease, p, bpm, 20.0f, 5.0106354f), 0.001f);
    // The fast duck release speeds up as the release time shortens: 0.5 s gives a time constant of
    // 1/(6 + 0.4) ≈ 0.156 s.
    duckFastRelease = coeffFor (sampleRate, 1.0 / (3.0 / static_cast<double> (releaseSeconds) + 0.4));
    // The gate falls linearly from 1 to 0 over releaseSeconds.
    releaseStep = static_cast<float> (1.0 / (sampleRate * static_cast<double> (releaseSeconds)));
    const int D = roundHalfAway (sampleRate * static_cast<double> (e * 0.001f));
    // The detector lag matches the effective pre-delay in samples, held between 1 and two less
    // than the capacity.
    gateDelay = D < 1 ? 1 : std::min (D, detectorCapacity - 2);

    const float m = p.mix * 0.01f;
    const float theta = m < 0 ? 0.0f : std::min (m, 1.0f) * 1.5707964f;
    // Equal-power mix: the mix angle runs 0 to π/2 with cosine feeding the dry path and sine the
    // wet path.
    rampSet (dry, cosf (theta));
    rampSet (wet, sinf (theta) * 0.70794576f);
    rampSet (width, std::min (std::max (p.width * 0.01f, 0.0f), 1.0f));
}

float ReferenceTwin::tailGain (float x)
{
    float target = 1;
    if (mode == 1)
    {
        envelope (duckFast, std::fabs (x), duckFastAttack, duckFastRelease);
        envelope (duckSlow, std::fabs (x), slowAttack, slowRelease);
        // Ducking follows how far the fast envelope stands above the slow one, capped at 1, so
        // with amount 1 a fresh transient can pull the gain to 0.
        const float ratio = std::min (duckFast / std::max (duckSlow, 0.001f), 1.0f);
        smooth (amount, amountTarget, amountCoeff);
        target = 1 - amount * ratio;
    }
    else if (mode == 2)
    {
        // The gate hears the detector delayed by gateDelay, so it opens in step with the
        // pre-delayed sound reaching the tank.
        const float a = std::fabs (detectorHistory.ago (gateDelay));
        envelope (gateFast, a, gateFastAttack, gateFastRelease);
        envelope (gateSlow, a, slowAttack, slowRelease);
        // The threshold is relative, at 0.316 of the slow level, unless the slow level is under
        // 0.001, where a fixed floor applies.
        const float threshold = gateSlow < 0.001f ? 0.000316f : 0.316f * gateSlow;
        if (gateFast > threshold)
        {
            gateLevel = 1;
            holdCounter = holdSamples;
        }
        else if (holdCounter - 1 >= 0)
        {
            holdCounter -= 1;
            gateLevel = 1;
        }
        else
        {
            gateLevel -= releaseStep;
            if (gateLevel < 0)
                gateLevel = 0;
        }
        smooth (amount, amountTarget, amountCoeff);
        target = gateLevel;
    }
    else
    {
        // In any other mode the target stays 1, but amount still glides so that a later mode
        // switch starts from the smoothed value.
        smooth (amount, amountTarget, amountCoeff);
    }
    // The detector is pushed after the read, so ago(gateDelay) is exactly gateDelay samples old.
    detectorHistory.push (x);
    gain += (target - gain) * gainCoeff;
    return gain;
}

//==============================================================================
void ReferenceTwin::prepare (double rate, int, const ParamValues& params, double bpm)
{
    sampleRate = rate;
    for (auto& t : tanks)
    {
        tankVoicing (t, 0);
        tankClear (t);
    }
    voicingIndex = 0;
    smoothCoeff = coeffFor (rate, 0.05);
    fadeStep = static_cast<float> (1.0 / (rate * 0.06));

    detectorCapacity = 16;
    // The capacity is a power of two holding a quarter second plus 12; at 48 kHz, 12012 needed
    // gives 16384.
    while (detectorCapacity < static_cast<int> (std::ceil (0.25 * rate)) + 12)
        detectorCapacity *= 2;
    duckFastAttack = coeffFor (rate, 0.001);
    slowAttack = coeffFor (rate, 0.02);
    slowRelease = coeffFor (rate, 2.5);
    gateFastAttack = coeffFor (rate, 0.0003);
    gateFastRelease = coeffFor (rate, 0.01);
    gainCoeff = coeffFor (rate, 0.002);
    amountCoeff = coeffFor (rate, 0.02);

    for (auto* r : { &width, &dry, &wet })
    {
        // Ramps last 20 ms, for example 960 samples at 48 kHz.
        r->length = static_cast<int> (std::floor (0.02 * rate));
        r->current = r->target;
        r->countdown = 0;
    }
    // reset snaps to the old targets; pushParams then sets new ones and the second snap takes
    // them, and the ramps are then forced onto their targets so the first block starts without a
    // glide.
    reset();
    pushParams (params, bpm);
    snap();
    for (auto* r : { &width, &dry, &wet })
    {
        r->current = r->target;
        r->countdown = 0;
    }
}

void ReferenceTwin::reset()
{
    preDelay.values.clear();
    for (auto& t : tanks)
        tankClear (t);
    // Ends any running crossfade, so only the active tank produces output.
    fading = -1;
    fadePos = 1;
    snap();
}

void ReferenceTwin::snap()
{
    preDelayCurrent = preDelayTarget;
    decayCurrent = decayTarget;
    toneCurrent = toneTarget;
    tanks[active].decaySeconds = decayCurrent;
    tankDecay (tanks[active]);
    tanks[active].tone = toneCurrent;
    tankDamping (tanks[active]);
    lastDecay = decayCurrent;
    lastTone = toneCurrent;

    detectorHistory.values.clear();
    holdCounter = 0;
    duckFast = duckSlow = gateFast = gateSlow = 0;
    gateLevel = 0;
    // Gate mode starts closed at 0, while the other modes start at full gain.
    gain = mode == 2 ? 0.0f : 1.0f;
    amount = amountTarget;
}

void ReferenceTwin::process (const ParamValues& params, double bpm, std::vector<float*> ch, std::vector<const float*> sc, int n)
{
    pushParams (params, bpm);
    const float* inA = ch[0];
    // Mono input reads channel 0 twice, so the mid of the two reads is just the input.
    const float* inB = ch.size() > 1 ? ch[1] : ch[0];
    std::vector<float> mono (static_cast<size_t> (n)), det (static_cast<size_t> (n)), wl (static_cast<size_t> (n)),
        wr (static_cast<size_t> (n));

    for (int i = 0; i < n; ++i)
        mono[static_cast<size_t> (i)] = (inA[i] + inB[i]) * 0.5f;
    for (int i = 0; i < n; ++i)
    {
        if (static_cast<int> (params.scSource) == 1)
            det[static_cast<size_t> (i)] = sc.empty() ? 0.0f : (sc[0][i] + sc[sc.size() > 1 ? 1 : 0][i]) * 0.5f;
        else
            det[static_cast<size_t> (i)] = mono[static_cast<size_t> (i)];
    }

    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        // This fires once every 32 samples; decay and tone then take 32 smoothing steps at once,
        // and the tank is recomputed only if a value actually moved.
        if (tick++ > 30)
        {
            tick = 0;
            for (int k = 0; k < 32; ++k)
                smooth (decayCurrent, decayTarget, smoothCoeff);
            for (int k = 0; k < 32; ++k)
                smooth (toneCurrent, toneTarget, smoothCoeff);
            if (decayCurrent != lastDecay)
            {
                tanks[active].decaySeconds = decayCurrent;
                tankDecay (tanks[active]);
                lastDecay = decayCurrent;
            }
            if (toneCurrent != lastTone)
            {
                tanks[active].tone = toneCurrent;
                tankDamping (tanks[active]);
                lastTone = toneCurrent;
            }
        }
        smooth (preDelayCurrent, preDelayTarget, smoothCoeff);
        // The pre-delay read is held to at least one sample and taken before the push.
        const float x = preDelay.agoFractional (std::max (preDelayCurrent, 1.0f));
        preDelay.push (mono[i]);

        float aL, aR;
        tankProcess (tanks[active], x, aL, aR);
        wl[i] = aL;
        wr[i] = aR;
        if (fading >= 0)
        {
            float fL, fR;
            tankProcess (tanks[fading], x, fL, fR);
            // The weight is taken before advancing, so the fade runs from 0 up to 1 − fadeStep and
            // ends once fadePos reaches 1, about 60 ms later.
            const float p = fadePos;
            fadePos += fadeStep;
            if (! (fadePos < 1.0f))
            {
                fadePos = 1;
                fading = -1;
            }
            wl[i] = aL * p + (1 - p) * fL;
            wr[i] = aR * p + (1 - p) * fR;
        }
    }

    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        // The tail gain scales only the wet signal; dry input passes through it untouched.
        const float g = tailGain (det[i]);
        const float w = rampNext (width), d = rampNext (dry), v = rampNext (wet);
        const float L = g * wl[i], R = g * wr[i], M = (L + R) * 0.5f;
        const float a = inA[i], b = inB[i];
        if (ch.size() >= 2)
        {
            // Width scales only the side signal, so width 0 sends the same mid to both channels.
            const float S = (L - R) * 0.5f * w;
            ch[0][i] = a * d + (M + S) * v;
            ch[1][i] = b * d + (M - S) * v;
        }
        else
        {
            ch[0][i] = ((a + b) * 0.5f) * d + M * v;
        }
    }
}

} // namespace kd::twin

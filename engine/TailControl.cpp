#include "engine/TailControl.h"

#include "engine/EngineMaths.h"
#include "engine/Notes.h"

#include <algorithm>
#include <cmath>

namespace kd
{

namespace
{
constexpr double kMaxGateDelaySeconds = 0.25; // room for the 200 ms pre-delay and its floor
constexpr int kDetectorGuardSamples = 12;
constexpr double kDuckFastAttackSeconds = 0.001;
constexpr double kSlowAttackSeconds = 0.02;
constexpr double kSlowReleaseSeconds = 2.5;
constexpr double kSlowReleaseRate = 0.4; // 1 / 2.5 s: the fast DUCK envelope always outruns the slow one
constexpr double kGateFastAttackSeconds = 0.0003;
constexpr double kGateFastReleaseSeconds = 0.01;
constexpr double kGainSmoothingSeconds = 0.002; // removes clicks from every gate and duck jump
constexpr double kAmountSmoothingSeconds = 0.02;
constexpr double kReleaseTimeConstants = 3.0; // the fast envelope covers e^-3 of its fall in one release time
constexpr float kMinReleaseSeconds = 0.001f;
constexpr float kDuckSlowFloor = 0.001f; // keeps the DUCK ratio finite in silence
constexpr float kGateQuietLevel = 0.001f; // below this slow level the gate uses the absolute threshold
constexpr float kGateAbsoluteThreshold = 0.000316f; // -70 dB
constexpr float kGateRelativeThreshold = 0.316f; // about 10 dB under the slow envelope

void envelopeStep (float& envelope, float input, float attack, float release)
{
    const float c = input > envelope ? attack : release;
    envelope += c * (input - envelope);
}

/** Hold or release time in seconds: the note at the host tempo when synced, else ms / 1000. */
float timeSeconds (float ms, const ParamValues& params, double hostBpm, const notes::TimeRange& range)
{
    float seconds
        = params.tailSync >= 0.5f ? static_cast<float> (notes::noteSeconds (notes::indexForMs (ms, range), hostBpm)) : ms * 0.001f;
    return seconds < 0.0f ? 0.0f : seconds;
}

void setReleaseCoefficients (TailControl& tail)
{
    const double tau = 1.0 / (kReleaseTimeConstants / tail.releaseSeconds + kSlowReleaseRate);
    tail.duckFastRelease = onePoleCoeff (tail.sampleRate, tau);
    tail.releaseStep = static_cast<float> (1.0 / (tail.sampleRate * tail.releaseSeconds));
}
} // namespace

//==============================================================================
void prepareTail (TailControl& tail, double sampleRate)
{
    tail.sampleRate = sampleRate;
    tail.detectorDelay.allocate (static_cast<int> (std::ceil (kMaxGateDelaySeconds * sampleRate)) + kDetectorGuardSamples);

    tail.duckFastAttack = onePoleCoeff (sampleRate, kDuckFastAttackSeconds);
    tail.slowAttack = onePoleCoeff (sampleRate, kSlowAttackSeconds);
    tail.slowRelease = onePoleCoeff (sampleRate, kSlowReleaseSeconds);
    tail.gateFastAttack = onePoleCoeff (sampleRate, kGateFastAttackSeconds);
    tail.gateFastRelease = onePoleCoeff (sampleRate, kGateFastReleaseSeconds);
    tail.gainCoeff = onePoleCoeff (sampleRate, kGainSmoothingSeconds);
    tail.amountSmooth.coeff = onePoleCoeff (sampleRate, kAmountSmoothingSeconds);

    tail.releaseSeconds = std::max (tail.releaseSeconds, kMinReleaseSeconds);
    setReleaseCoefficients (tail);

    resetTail (tail);
}

void resetTail (TailControl& tail)
{
    tail.detectorDelay.clear();
    tail.holdCounter = 0;
    tail.duckFast = tail.duckSlow = 0.0f;
    tail.gateFast = tail.gateSlow = 0.0f;
    tail.gateLevel = 0.0f;
    tail.tailGain = tail.mode == TailControl::gate ? 0.0f : 1.0f;
    tail.amountSmooth.snap();
}

void setTailParams (TailControl& tail, const ParamValues& params, double hostBpm, float effectivePreDelayMs)
{
    tail.mode = choiceIndex (params.tailMode, TailControl::gate);
    tail.amountSmooth.target = std::clamp (params.tailAmount * 0.01f, 0.0f, 1.0f);

    tail.holdSamples = roundToInt (tail.sampleRate * timeSeconds (params.tailHold, params, hostBpm, notes::kHoldRange));

    tail.releaseSeconds = std::max (timeSeconds (params.tailRelease, params, hostBpm, notes::kReleaseRange), kMinReleaseSeconds);
    setReleaseCoefficients (tail);

    const int delaySamples = roundToInt (tail.sampleRate * (effectivePreDelayMs * 0.001f));
    const int longestDelay = static_cast<int> (tail.detectorDelay.buffer.size()) - 2;
    tail.gateDelay = delaySamples < 1 ? 1 : std::min (delaySamples, longestDelay);
}

//==============================================================================
namespace
{
bool isSettled (const Smoother& s) noexcept
{
    return s.current == s.target && std::isfinite (s.target) && std::isfinite (s.coeff);
}

/** DUCK: the fast envelope against the slow one lowers the gain by up to the amount. */
template <bool amountSettled>
void duckRun (TailControl& tail, const float* detector, float* gains, int count)
{
    float fast = tail.duckFast, slow = tail.duckSlow, gain = tail.tailGain;
    const float fastAttack = tail.duckFastAttack, fastRelease = tail.duckFastRelease;
    const float slowAttack = tail.slowAttack, slowRelease = tail.slowRelease, gainCoeff = tail.gainCoeff;
    const float amount = tail.amountSmooth.current;

    for (int i = 0; i < count; ++i)
    {
        const float level = std::abs (detector[i]);
        envelopeStep (fast, level, fastAttack, fastRelease);
        envelopeStep (slow, level, slowAttack, slowRelease);
        const float ratio = std::min (fast / std::max (slow, kDuckSlowFloor), 1.0f);
        float target;

        if constexpr (amountSettled)
        {
            target = 1.0f - amount * ratio;
        }
        else
        {
            tail.amountSmooth.step();
            target = 1.0f - tail.amountSmooth.current * ratio;
        }

        gain += (target - gain) * gainCoeff;
        gains[i] = gain;
    }

    tail.duckFast = fast;
    tail.duckSlow = slow;
    tail.tailGain = gain;
}

/** GATE: open while the delayed detector sounds and for the hold time, then a linear release. */
void gateRun (TailControl& tail, const float* detector, float* gains, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float level = std::abs (tail.detectorDelay.read (tail.gateDelay));
        envelopeStep (tail.gateFast, level, tail.gateFastAttack, tail.gateFastRelease);
        envelopeStep (tail.gateSlow, level, tail.slowAttack, tail.slowRelease);
        const float threshold = tail.gateSlow < kGateQuietLevel ? kGateAbsoluteThreshold : kGateRelativeThreshold * tail.gateSlow;

        if (tail.gateFast > threshold)
        {
            tail.gateLevel = 1.0f;
            tail.holdCounter = tail.holdSamples;
        }
        else if (tail.holdCounter - 1 >= 0)
        {
            tail.holdCounter -= 1;
            tail.gateLevel = 1.0f;
        }
        else
        {
            tail.gateLevel -= tail.releaseStep;

            if (tail.gateLevel < 0.0f)
                tail.gateLevel = 0.0f;
        }

        tail.amountSmooth.step(); // the amount has no effect in GATE but keeps gliding
        tail.detectorDelay.write (detector[i]);
        tail.tailGain += (tail.gateLevel - tail.tailGain) * tail.gainCoeff;
        gains[i] = tail.tailGain;
    }
}

/** OFF: the gain glides to 1, and stays put once a step no longer moves it. */
void freeRun (TailControl& tail, float* gains, int count)
{
    const float gainCoeff = tail.gainCoeff;
    float gain = tail.tailGain;

    if (gain + (1.0f - gain) * gainCoeff == gain)
    {
        std::fill (gains, gains + count, gain);
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        gain += (1.0f - gain) * gainCoeff;
        gains[i] = gain;
    }

    tail.tailGain = gain;
}
} // namespace

float tailGainFor (TailControl& tail, float detectorSample)
{
    float gain;
    tailGainRun (tail, &detectorSample, &gain, 1);
    return gain;
}

void tailGainRun (TailControl& tail, const float* detector, float* gains, int count)
{
    if (tail.mode == TailControl::gate)
    {
        gateRun (tail, detector, gains, count);
        return;
    }

    const bool amountSettled = isSettled (tail.amountSmooth);

    if (tail.mode == TailControl::duck)
    {
        if (amountSettled)
            duckRun<true> (tail, detector, gains, count);
        else
            duckRun<false> (tail, detector, gains, count);
    }
    else
    {
        if (! amountSettled)
            for (int i = 0; i < count; ++i)
                tail.amountSmooth.step();

        freeRun (tail, gains, count);
    }

    // The detector delay is fed in every mode, so GATE finds recent history.
    DelayLine& line = tail.detectorDelay;

    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, line.mask + 1 - line.writePos);
        std::copy (detector + done, detector + done + n, line.buffer.data() + line.writePos);
        line.writePos = (line.writePos + n) & line.mask;
        done += n;
    }
}

} // namespace kd

#include "engine/TailControl.h"

#include "engine/EngineMaths.h"
#include "engine/Notes.h"
#include "engine/TailRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

/** A fast and a slow envelope fed the same input, each stepped as
    envelope += (input > envelope ? attack : release) × (input - envelope),
    side by side where the compiler offers vectors. */
struct EnvelopePair
{
#if defined(__GNUC__) || defined(__clang__)
    typedef float Float4 __attribute__ ((vector_size (16)));
    Float4 value, attack, release; // lane 0 fast, lane 1 slow

    EnvelopePair (float fast, float slow, float fastAttack, float fastRelease, float slowAttack, float slowRelease)
        : value { fast, slow, 0.0f, 0.0f }
        , attack { fastAttack, slowAttack, 0.0f, 0.0f }
        , release { fastRelease, slowRelease, 0.0f, 0.0f }
    {
    }

    void step (float input) noexcept
    {
        const Float4 in { input, input, input, input };
        const Float4 c = in > value ? attack : release;
        value += c * (in - value);
    }

    float fast() const noexcept
    {
        return value[0];
    }
    float slow() const noexcept
    {
        return value[1];
    }
#else
    float fastValue, slowValue, fastAttack, fastRelease, slowAttack, slowRelease;

    EnvelopePair (float fast, float slow, float fa, float fr, float sa, float sr)
        : fastValue (fast)
        , slowValue (slow)
        , fastAttack (fa)
        , fastRelease (fr)
        , slowAttack (sa)
        , slowRelease (sr)
    {
    }

    void step (float input) noexcept
    {
        fastValue += (input > fastValue ? fastAttack : fastRelease) * (input - fastValue);
        slowValue += (input > slowValue ? slowAttack : slowRelease) * (input - slowValue);
    }

    float fast() const noexcept
    {
        return fastValue;
    }
    float slow() const noexcept
    {
        return slowValue;
    }
#endif
};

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
    tail.silentWrites = tail.detectorDelay.mask + 1;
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

using tailrules::holdOrRelease;
using tailrules::released;

/** DUCK: the fast envelope against the slow one lowers the gain by up to the amount. */
template <bool amountSettled>
void duckRun (TailControl& tail, const float* detector, float* gains, int count)
{
    EnvelopePair envelopes { tail.duckFast, tail.duckSlow, tail.duckFastAttack, tail.duckFastRelease, tail.slowAttack, tail.slowRelease };
    float gain = tail.tailGain;
    const float gainCoeff = tail.gainCoeff;
    const float amount = tail.amountSmooth.current;

    for (int i = 0; i < count; ++i)
    {
        envelopes.step (std::abs (detector[i]));

        if constexpr (! amountSettled)
            tail.amountSmooth.step();

        const float target = tailrules::duckTarget (envelopes.fast(), envelopes.slow(), amountSettled ? amount : tail.amountSmooth.current);

        gain += (target - gain) * gainCoeff;
        gains[i] = gain;
    }

    tail.duckFast = envelopes.fast();
    tail.duckSlow = envelopes.slow();
    tail.tailGain = gain;
}

/** tailrules::gateOpens on the pair's current envelopes. */
bool gateOpens (const EnvelopePair& envelopes) noexcept
{
    return tailrules::gateOpens (envelopes.fast(), envelopes.slow());
}

/** GATE: open while the delayed detector sounds and for the hold time, then a
    linear release. The detector delay is read and written in stretches no longer
    than the delay itself, so every read sees what was there before the stretch.
    While the gate stays open (or holds) and the gain's step towards 1 no longer
    moves it, the gain is pinned: the step is left out and gains is written only
    once something moves. Returns false when nothing did (gains then not written). */
template <bool amountSettled>
bool gateRun (TailControl& tail, const float* detector, float* gains, int count)
{
    constexpr int kStretch = 256;
    DelayLine& line = tail.detectorDelay;
    const int delay = tail.gateDelay;
    EnvelopePair envelopes { tail.gateFast, tail.gateSlow, tail.gateFastAttack, tail.gateFastRelease, tail.slowAttack, tail.slowRelease };
    const float gainCoeff = tail.gainCoeff, releaseStep = tail.releaseStep;
    const int32_t holdSamples = tail.holdSamples;
    float level = tail.gateLevel, gain = tail.tailGain;
    int32_t hold = tail.holdCounter;
    bool pinned = level == 1.0f && gain + (1.0f - gain) * gainCoeff == gain;
    int written = 0; // gains stored so far; pinned samples after them have the gain `gain`

    for (int done = 0; done < count;)
    {
        const int n = std::min ({ count - done, delay, kStretch });
        alignas (16) float readScratch[kStretch], writeScratch[kStretch];
        const float* delayed = line.readRun (delay, n, readScratch);

        for (int i = 0; i < n; ++i)
        {
            if (pinned)
            {
                // Open or holding with the gain settled: only the envelopes and the hold move.
                bool releases = false;

                for (; i < n; ++i)
                {
                    envelopes.step (std::abs (delayed[i]));

                    if (gateOpens (envelopes))
                        hold = holdSamples;
                    else if (hold - 1 >= 0)
                        hold -= 1;
                    else
                    {
                        releases = true;
                        break;
                    }

                    if constexpr (! amountSettled)
                        tail.amountSmooth.step(); // the amount has no effect in GATE but keeps gliding
                }

                if (! releases)
                    break;

                // Sample i, its envelopes stepped, releases: the gains are written from here on.
                std::fill (gains + written, gains + done + i, gain);
                pinned = false;
                level = released (level, releaseStep);
            }
            else
            {
                envelopes.step (std::abs (delayed[i]));
                tailrules::gateStep (gateOpens (envelopes), hold, level, holdSamples, releaseStep);
            }

            if constexpr (! amountSettled)
                tail.amountSmooth.step();

            // A step towards 1 that left the gain where it was leaves it there next time too.
            const float previous = gain;
            gain += (level - gain) * gainCoeff;
            gains[done + i] = gain;
            written = done + i + 1;
            pinned = level == 1.0f && gain == previous;
        }

        float* history = line.writeRun (n, writeScratch);
        std::copy (detector + done, detector + done + n, history);
        line.commitRun (history, n);
        done += n;
    }

    tail.gateFast = envelopes.fast();
    tail.gateSlow = envelopes.slow();
    tail.gateLevel = level;
    tail.tailGain = gain;
    tail.holdCounter = hold;

    if (written == 0)
        return false;

    std::fill (gains + written, gains + count, gain);
    return true;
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
    return tailGainRun (tail, &detectorSample, &gain, 1) ? gain : tail.tailGain;
}

bool tailGainRun (TailControl& tail, const float* detector, float* gains, int count)
{
    tail.silentWrites = 0;

    if (tail.mode == TailControl::gate)
        return isSettled (tail.amountSmooth) ? gateRun<true> (tail, detector, gains, count) : gateRun<false> (tail, detector, gains, count);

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

    return true;
}

//==============================================================================
namespace
{
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** An envelope of 0 or more fed with +0 for count samples: the release step each
    time, as EnvelopePair::step takes it. Once a step leaves it where it is, it stays. */
void coastEnvelope (float& envelope, float release, int count)
{
    float value = envelope;

    if (sameBits (value + release * (0.0f - value), value))
        return;

    for (int i = 0; i < count; ++i)
        value += release * (0.0f - value);

    envelope = value;
}

/** The tail gain gliding to a fixed target for count samples; false (gains not
    written) when it already sits there for good. */
bool glideGain (TailControl& tail, float target, float* gains, int count)
{
    float gain = tail.tailGain;

    if (sameBits (gain + (target - gain) * tail.gainCoeff, gain))
        return false;

    for (int i = 0; i < count; ++i)
    {
        gain += (target - gain) * tail.gainCoeff;
        gains[i] = gain;
    }

    tail.tailGain = gain;
    return true;
}

/** DUCK in silence, once the slow envelope is under its floor and the fast one so
    low that the target is exactly 1: both envelopes only fall from here, so the
    ratio only falls and the target stays 1 for as long as the silence lasts. */
bool duckIsPinned (const TailControl& tail)
{
    const float fast = tail.duckFast, slow = tail.duckSlow, amount = tail.amountSmooth.current;

    if (! (isSettled (tail.amountSmooth) && amount >= 0.0f && fast >= 0.0f && slow >= 0.0f && slow <= tailrules::kDuckSlowFloor
           && std::isfinite (fast) && std::isfinite (tail.tailGain)))
        return false;

    return tailrules::duckTarget (fast, slow, amount) == 1.0f;
}

/** GATE in silence with a silent detector history, the slow envelope under the
    quiet level and the fast one at or under the absolute threshold: the gate
    cannot open again before the detector sounds. */
bool gateIsShut (const TailControl& tail)
{
    return tail.silentWrites > tail.detectorDelay.mask && tail.gateSlow >= 0.0f && tail.gateSlow < tailrules::kGateQuietLevel
        && tail.gateFast >= 0.0f && tail.gateFast <= tailrules::kGateAbsoluteThreshold && std::isfinite (tail.tailGain)
        && std::isfinite (tail.gateLevel);
}

/** Hold, release, amount and gain of a shut gate for count samples. */
bool shutGateRun (TailControl& tail, float* gains, int count)
{
    const float level = tail.gateLevel;

    if (tail.holdCounter < 1 && sameBits (released (level, tail.releaseStep), level) && isSettled (tail.amountSmooth))
        return glideGain (tail, level, gains, count);

    for (int i = 0; i < count; ++i)
    {
        holdOrRelease (tail.holdCounter, tail.gateLevel, tail.releaseStep);
        tail.amountSmooth.step();
        tail.tailGain += (tail.gateLevel - tail.tailGain) * tail.gainCoeff;
        gains[i] = tail.tailGain;
    }

    return true;
}

/** count +0 samples into the detector delay: once it holds nothing else, only the position moves. */
void writeSilence (TailControl& tail, const float* detector, int count)
{
    DelayLine& line = tail.detectorDelay;

    if (tail.silentWrites > line.mask)
    {
        line.writePos = (line.writePos + count) & line.mask;
        return;
    }

    for (int i = 0; i < count; ++i)
        line.write (detector[i]);

    tail.silentWrites = std::min (tail.silentWrites + count, line.mask + 1);
}
} // namespace

bool silentTailGainRun (TailControl& tail, const float* detector, float* gains, int count)
{
    const int silentBefore = tail.silentWrites;
    bool moving = true;

    if (tail.mode == TailControl::duck && duckIsPinned (tail))
    {
        coastEnvelope (tail.duckFast, tail.duckFastRelease, count);
        coastEnvelope (tail.duckSlow, tail.slowRelease, count);
        moving = glideGain (tail, 1.0f, gains, count);
    }
    else if (tail.mode == TailControl::gate && gateIsShut (tail))
    {
        coastEnvelope (tail.gateFast, tail.gateFastRelease, count);
        coastEnvelope (tail.gateSlow, tail.slowRelease, count);
        moving = shutGateRun (tail, gains, count);
    }
    else if (tail.mode == TailControl::off && isSettled (tail.amountSmooth) && std::isfinite (tail.tailGain))
    {
        moving = glideGain (tail, 1.0f, gains, count);
    }
    else
    {
        const bool gainsWritten = tailGainRun (tail, detector, gains, count);
        tail.silentWrites = std::min (silentBefore + count, tail.detectorDelay.mask + 1);
        return gainsWritten;
    }

    writeSilence (tail, detector, count);
    return moving;
}

} // namespace kd

#include "engine/Vorna.h"

#include "engine/Lanes.h"
#include "engine/Silence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kd
{

namespace
{
constexpr double kMaxPreDelaySeconds = 0.2; // the "predelay" range ends at 200 ms
constexpr int kPreDelayGuardSamples = 12; // room for the interpolated read beyond 200 ms
constexpr double kSmoothingSeconds = 0.05; // pre-delay, decay and tone glide with 50 ms
constexpr double kCrossfadeSeconds = 0.06;
constexpr int kIdleClearPerSample = 32; // buffer samples of the faded-out tank zeroed per sample processed: about 35 ms at 48 kHz

/** Every fadePos a crossfade steps through, by the additions advanceFade makes.
    A step too small ever to reach 1 (or a table that would exceed twice the
    nominal length) leaves it empty, and advanceFade sums as it goes. */
void fillFadeWeights (Vorna& engine)
{
    const auto limit = static_cast<size_t> (2.0 * engine.sampleRate * kCrossfadeSeconds) + 16;
    auto& weights = engine.fadeWeights;
    weights.clear();
    weights.reserve (limit);

    for (float pos = 0.0f; pos < 1.0f; pos += engine.fadeStep)
    {
        if (weights.size() == limit)
        {
            weights.clear();
            return;
        }

        weights.push_back (pos);
    }
}

void applyDecayAndTone (PlateTank& tank, float decaySeconds, float tone)
{
    tank.decaySeconds = decaySeconds;
    updateDecayGain (tank);
    tank.tone = tone;
    updateDamping (tank);
}
} // namespace

//==============================================================================
void prepareEngine (Vorna& engine, double sampleRate)
{
    engine.sampleRate = sampleRate;
    engine.preDelay.allocate (static_cast<int> (std::ceil (kMaxPreDelaySeconds * sampleRate)) + kPreDelayGuardSamples);

    for (auto& tank : engine.tanks)
        tank.prepare (sampleRate);

    engine.voicingIndex = 0;

    const float smoothingCoeff = onePoleCoeff (sampleRate, kSmoothingSeconds);
    engine.preDelaySmooth.coeff = smoothingCoeff;
    engine.decaySmooth.coeff = smoothingCoeff;
    engine.toneSmooth.coeff = smoothingCoeff;
    engine.fadeStep = static_cast<float> (1.0 / (sampleRate * kCrossfadeSeconds));
    fillFadeWeights (engine);
    engine.asleep = false;
    engine.quietSamples = 0;

    resetEngine (engine);
}

void resetEngine (Vorna& engine)
{
    engine.preDelay.clear();

    for (auto& tank : engine.tanks)
        tank.clear();

    engine.idleTankClear = true;
    engine.fadingTank = -1;
    engine.fadePos = 1.0f;
    engine.preDelaySmooth.snap();
    snapDecayAndTone (engine);
}

void snapDecayAndTone (Vorna& engine)
{
    engine.decaySmooth.snap();
    engine.toneSmooth.snap();

    applyDecayAndTone (engine.tanks[static_cast<size_t> (engine.activeTank)], engine.decaySmooth.current, engine.toneSmooth.current);
    engine.lastDecay = engine.decaySmooth.current;
    engine.lastTone = engine.toneSmooth.current;
}

//==============================================================================
void switchVoicing (Vorna& engine, int v)
{
    engine.voicingIndex = v;

    const int incoming = 1 - engine.activeTank;
    auto& tank = engine.tanks[static_cast<size_t> (incoming)];

    // setVoicing computes the decay gain and damping from these: once, not twice.
    tank.decaySeconds = engine.decaySmooth.current;
    tank.tone = engine.toneSmooth.current;
    tank.setVoicing (v);

    // Mid-crossfade this is the tank fading out, not cleared at all (idleTankCleared
    // is 0 then); after one, the blocks since may have left part of its clear to do.
    if (! engine.idleTankClear)
        tank.clearPiece (engine.idleTankCleared, std::numeric_limits<int>::max());

    // The outgoing tank is the one to clear once this crossfade has ended.
    engine.idleTankClear = false;
    engine.idleTankCleared = 0;

    engine.fadingTank = engine.activeTank;
    engine.activeTank = incoming;
    engine.fadePos = 0.0f;
    engine.fadeSample = 0;
}

void coefficientTick (Vorna& engine)
{
    for (int i = 0; i < kCoefficientTickSamples; ++i)
        engine.decaySmooth.step();

    for (int i = 0; i < kCoefficientTickSamples; ++i)
        engine.toneSmooth.step();

    auto& tank = engine.tanks[static_cast<size_t> (engine.activeTank)];
    const float decay = engine.decaySmooth.current;
    const float tone = engine.toneSmooth.current;

    if (decay != engine.lastDecay && ! std::isnan (decay) && ! std::isnan (engine.lastDecay))
    {
        tank.decaySeconds = decay;
        updateDecayGain (tank);
        engine.lastDecay = decay;
    }

    if (tone != engine.lastTone && ! std::isnan (tone) && ! std::isnan (engine.lastTone))
    {
        tank.tone = tone;
        updateDamping (tank);
        engine.lastTone = tone;
    }
}

float effectivePreDelayMs (const Vorna& engine)
{
    const float floorMs = kVoicings[static_cast<size_t> (engine.voicingIndex)].preDelayFloorMs;
    return floorMs > engine.preDelayMs ? floorMs : engine.preDelayMs;
}

//==============================================================================
namespace
{
using lanes::forEach;
using lanes::load;
using lanes::store;

constexpr int kMaxRun = 128; // samples per wet run; bounds the scratch on the stack

/** A smoother whose step() leaves it where it is. */
bool isSettled (const Smoother& s) noexcept
{
    return s.current == s.target && std::isfinite (s.target) && std::isfinite (s.coeff);
}

/** True when a coefficient tick now would change nothing: decay and tone have
    landed on their targets and the active tank already has them. */
bool tickIsIdle (const Vorna& engine) noexcept
{
    return isSettled (engine.decaySmooth) && isSettled (engine.toneSmooth) && engine.lastDecay == engine.decaySmooth.current
        && engine.lastTone == engine.toneSmooth.current;
}

/** The tick counter after count samples in which every tick is idle. */
int32_t advanceIdleTicks (int32_t tick, int count) noexcept
{
    while (count > 0)
    {
        if (tick >= kCoefficientTickSamples - 1)
        {
            tick = 0;
            --count;
            continue;
        }

        const int steps = std::min (count, kCoefficientTickSamples - 1 - tick);
        tick += steps;
        count -= steps;
    }

    return tick;
}

/** The tank's input for n samples: the pre-delay's fractional read, then the write. */
void preDelayRun (Vorna& engine, const float* in, float* x, int n)
{
    DelayLine& line = engine.preDelay;
    const float delaySamples = std::max (engine.preDelaySmooth.current, kMinPreDelaySamples);

    // A settled delay reads at one fixed distance: write the run first, then read
    // it back, which is the same as reading each sample before its write as long
    // as no write of the run lands on a sample still to be read.
    if (isSettled (engine.preDelaySmooth) && delaySamples < static_cast<float> (line.mask + 1 - n - 1))
    {
        alignas (16) float scratch[kMaxRun];
        float* written = line.writeRun (n, scratch);
        std::copy (in, in + n, written);
        line.commitRun (written, n);

        const int whole = static_cast<int> (delaySamples);
        const float fraction = delaySamples - static_cast<float> (whole);
        alignas (16) float nearScratch[kMaxRun], farScratch[kMaxRun];
        const float* near = line.readRun (whole + n, n, nearScratch);
        const float* far = line.readRun (whole + 1 + n, n, farScratch);

        forEach (n,
                 [&] (auto lanes, int i)
                 {
                     const auto a = load (lanes, near + i);
                     store (lanes, x + i, a + fraction * (load (lanes, far + i) - a));
                 });
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        engine.preDelaySmooth.step();
        x[i] = line.readFractional (std::max (engine.preDelaySmooth.current, kMinPreDelaySamples));
        line.write (in[i]);
    }
}

/** The crossfade's weights for up to n samples, advancing fadePos: the fading
    tank runs up to and including the sample whose step ends the fade. Returns
    how many samples it runs; weights points at them, in the table or in scratch. */
int advanceFade (Vorna& engine, const float*& weights, float* scratch, int n)
{
    const auto& table = engine.fadeWeights;
    const auto size = static_cast<int> (table.size());

    if (size > 0)
    {
        const int fading = std::min (n, size - engine.fadeSample);
        weights = table.data() + engine.fadeSample;
        engine.fadeSample += fading;
        engine.fadePos = engine.fadeSample < size ? table[static_cast<size_t> (engine.fadeSample)] : 1.0f;
        return fading;
    }

    float pos = engine.fadePos;
    int fading = 0;

    while (fading < n)
    {
        scratch[fading++] = pos;
        pos += engine.fadeStep;

        if (! (pos < 1.0f))
        {
            pos = 1.0f;
            break;
        }
    }

    engine.fadePos = pos;
    weights = scratch;
    return fading;
}

/** n samples of the pre-delay and the tank(s), with no coefficient tick inside. */
void wetRun (Vorna& engine, const float* in, float* wetLeft, float* wetRight, int n)
{
    alignas (16) float x[kMaxRun];
    preDelayRun (engine, in, x, n);
    engine.tanks[static_cast<size_t> (engine.activeTank)].processRun (x, wetLeft, wetRight, n);

    if (engine.fadingTank < 0)
        return;

    alignas (16) float scratch[kMaxRun], fadingLeft[kMaxRun], fadingRight[kMaxRun];
    const float* weight = nullptr;
    const int fading = advanceFade (engine, weight, scratch, n);
    engine.tanks[static_cast<size_t> (engine.fadingTank)].processRun (x, fadingLeft, fadingRight, fading);

    if (! (engine.fadePos < 1.0f))
        engine.fadingTank = -1;

    forEach (fading,
             [&] (auto lanes, int i)
             {
                 const auto p = load (lanes, weight + i);
                 store (lanes, wetLeft + i, load (lanes, wetLeft + i) * p + (1.0f - p) * load (lanes, fadingLeft + i));
                 store (lanes, wetRight + i, load (lanes, wetRight + i) * p + (1.0f - p) * load (lanes, fadingRight + i));
             });
}

/** n samples of +0 input through a silent pre-delay and silent tank(s): what
    wetRun would change besides writing more +0. */
void sleepRun (Vorna& engine, int n)
{
    DelayLine& line = engine.preDelay;

    if (! isSettled (engine.preDelaySmooth))
        for (int i = 0; i < n; ++i)
            engine.preDelaySmooth.step();

    line.writePos = (line.writePos + n) & line.mask;
    engine.tanks[static_cast<size_t> (engine.activeTank)].advanceSilent (n);

    if (engine.fadingTank < 0)
        return;

    alignas (16) float scratch[kMaxRun];
    const float* weight = nullptr;
    engine.tanks[static_cast<size_t> (engine.fadingTank)].advanceSilent (advanceFade (engine, weight, scratch, n));

    if (! (engine.fadePos < 1.0f))
        engine.fadingTank = -1;
}

/** Cuts count samples into runs of at most maxRun at the coefficient ticks that
    change the active tank, runs those ticks, and hands each run (start, length) to work. */
template <typename Work>
void runBetweenTicks (Vorna& engine, int count, int maxRun, Work&& work)
{
    for (int done = 0; done < count;)
    {
        int n = std::min (maxRun, count - done);

        if (tickIsIdle (engine))
        {
            engine.coeffTick = advanceIdleTicks (engine.coeffTick, n);
        }
        else if (engine.coeffTick >= kCoefficientTickSamples - 1)
        {
            // The tick fires before this run's first sample; the next one 32 samples on.
            coefficientTick (engine);
            n = std::min (n, kCoefficientTickSamples);
            engine.coeffTick = n - 1;
        }
        else
        {
            n = std::min (n, kCoefficientTickSamples - 1 - engine.coeffTick);
            engine.coeffTick += n;
        }

        work (done, n);
        done += n;
    }
}
} // namespace

void processWetSample (Vorna& engine, float in, float& wetLeft, float& wetRight)
{
    processWetRun (engine, &in, &wetLeft, &wetRight, 1);
}

void processWetRun (Vorna& engine, const float* in, float* wetLeft, float* wetRight, int count)
{
    engine.asleep = false;
    runBetweenTicks (engine, count, kMaxRun, [&] (int start, int n) { wetRun (engine, in + start, wetLeft + start, wetRight + start, n); });
}

bool processWetBlock (Vorna& engine, const float* in, float* wetLeft, float* wetRight, int count, bool inputSilent)
{
    // A piece of the faded-out tank's clear, instead of all of it inside the next switch's block.
    if (engine.fadingTank < 0 && ! engine.idleTankClear)
        engine.idleTankClear
            = engine.tanks[static_cast<size_t> (1 - engine.activeTank)].clearPiece (engine.idleTankCleared, kIdleClearPerSample * count);

    const bool silentInput = inputSilent || allPositiveZero (in, count);

    if (engine.asleep && silentInput)
    {
        // Without a crossfade's weights to hold, a run may take the whole block.
        runBetweenTicks (engine, count, engine.fadingTank < 0 ? count : kMaxRun, [&engine] (int, int n) { sleepRun (engine, n); });
        return true;
    }

    processWetRun (engine, in, wetLeft, wetRight, count);

    if (! (silentInput && allPositiveZero (wetLeft, count) && allPositiveZero (wetRight, count)))
    {
        engine.quietSamples = 0;
        return false;
    }

    // Silence in and out for as long as the pre-delay holds: worth one look at
    // every buffer; if something is still ringing inside, look again as late.
    engine.quietSamples = std::min (engine.quietSamples + count, engine.preDelay.mask + 1);

    if (engine.quietSamples > engine.preDelay.mask)
    {
        engine.asleep = wetPathIsSilent (engine);
        engine.quietSamples = 0;
    }

    return false;
}

bool wetPathIsSilent (const Vorna& engine)
{
    const DelayLine& line = engine.preDelay;
    return allPositiveZero (line.buffer.data(), static_cast<int> (line.buffer.size()))
        && engine.tanks[static_cast<size_t> (engine.activeTank)].isSilent()
        && (engine.fadingTank < 0 || engine.tanks[static_cast<size_t> (engine.fadingTank)].isSilent());
}

} // namespace kd

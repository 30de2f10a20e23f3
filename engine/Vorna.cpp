#include "engine/Vorna.h"

#include <algorithm>
#include <cmath>

namespace kd
{

namespace
{
    constexpr double kMaxPreDelaySeconds = 0.2;     // the "predelay" range ends at 200 ms
    constexpr int kPreDelayGuardSamples = 12;       // room for the interpolated read beyond 200 ms
    constexpr double kSmoothingSeconds = 0.05;      // pre-delay, decay and tone glide with 50 ms
    constexpr double kCrossfadeSeconds = 0.06;
    constexpr float kMinPreDelaySamples = 1.0f;     // the wet path is always at least one sample late

    void applyDecayAndTone (PlateTank& tank, float decaySeconds, float tone)
    {
        tank.decaySeconds = decaySeconds;
        updateDecayGain (tank);
        tank.tone = tone;
        updateDamping (tank);
    }
}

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

    resetEngine (engine);
}

void resetEngine (Vorna& engine)
{
    engine.preDelay.clear();

    for (auto& tank : engine.tanks)
        tank.clear();

    engine.fadingTank = -1;
    engine.fadePos = 1.0f;
    engine.preDelaySmooth.snap();
    snapDecayAndTone (engine);
}

void snapDecayAndTone (Vorna& engine)
{
    engine.decaySmooth.snap();
    engine.toneSmooth.snap();

    applyDecayAndTone (engine.tanks[static_cast<size_t> (engine.activeTank)],
                       engine.decaySmooth.current, engine.toneSmooth.current);
    engine.lastDecay = engine.decaySmooth.current;
    engine.lastTone = engine.toneSmooth.current;
}

//==============================================================================
void switchVoicing (Vorna& engine, int v)
{
    engine.voicingIndex = v;

    const int incoming = 1 - engine.activeTank;
    auto& tank = engine.tanks[static_cast<size_t> (incoming)];
    tank.setVoicing (v);
    tank.clear();
    applyDecayAndTone (tank, engine.decaySmooth.current, engine.toneSmooth.current);

    engine.fadingTank = engine.activeTank;
    engine.activeTank = incoming;
    engine.fadePos = 0.0f;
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
void processWetSample (Vorna& engine, float in, float& wetLeft, float& wetRight)
{
    const int tick = engine.coeffTick;
    engine.coeffTick = tick + 1;

    if (tick >= kCoefficientTickSamples - 1)   // fires on every 32nd sample of the stream
    {
        engine.coeffTick = 0;
        coefficientTick (engine);
    }

    engine.preDelaySmooth.step();
    const float delaySamples = std::max (engine.preDelaySmooth.current, kMinPreDelaySamples);
    const float x = engine.preDelay.readFractional (delaySamples);
    engine.preDelay.write (in);

    float activeLeft, activeRight;
    engine.tanks[static_cast<size_t> (engine.activeTank)].process (x, activeLeft, activeRight);

    if (engine.fadingTank < 0)
    {
        wetLeft = activeLeft;
        wetRight = activeRight;
        return;
    }

    float fadingLeft, fadingRight;
    engine.tanks[static_cast<size_t> (engine.fadingTank)].process (x, fadingLeft, fadingRight);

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

} // namespace kd

#pragma once

#include "engine/DelayLine.h"
#include "engine/PlateTank.h"
#include "engine/Smoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kd
{

//==============================================================================
/** The engine aggregate: the pre-delay, two plate tanks crossfaded over 60 ms on
    a voicing change, and the smoothing of pre-delay, decay and tone. Operated on
    by the free functions below and in Chain.h. */
struct Vorna final
{
    double sampleRate = 48000.0;
    DelayLine preDelay; // fed with the mono input
    std::array<PlateTank, 2> tanks;
    int32_t activeTank = 0; // whose output is current
    int32_t fadingTank = -1; // being faded out, or -1
    int32_t voicingIndex = 0; // 0 VOCAL, 1 PERC
    float fadePos = 1.0f; // 1 = crossfade finished
    float fadeStep = 0.001f;
    std::vector<float> fadeWeights; // fadePos at every sample of a whole crossfade, summed once by prepareEngine
    int32_t fadeSample = 0; // samples of the crossfade in progress so far: fadePos is fadeWeights[fadeSample]
    int32_t coeffTick = 0; // sample counter of the 32-sample coefficient tick
    float preDelayMs = 24.0f; // last "predelay" value read
    Smoother preDelaySmooth; // effective pre-delay in samples
    Smoother decaySmooth; // seconds
    Smoother toneSmooth; // -100 … 100
    float lastDecay = -1.0f; // decay last applied to the active tank
    float lastTone = -1000.0f; // tone last applied to the active tank
    bool idleTankClear = true; // the tank neither active nor fading holds what clear() leaves, ready for a switch
    int32_t idleTankCleared = 0; // buffer samples of that tank zeroed so far, while it is not yet clear
    bool asleep = false; // pre-delay and running tank(s) hold nothing but +0: silence skips them
    int32_t quietSamples = 0; // silent input and wet output in a row, until the next look at the buffers
};

//==============================================================================
/** Samples between coefficient ticks; decay and tone catch up this many steps at once. */
inline constexpr int kCoefficientTickSamples = 32;

/** The shortest pre-delay read, in samples: the wet path is always at least one sample late. */
inline constexpr float kMinPreDelaySamples = 1.0f;

/** Allocates the pre-delay (200 ms) and both tanks for the rate, sets the smoothing
    and crossfade coefficients, then resets. Not real-time safe. */
void prepareEngine (Vorna& engine, double sampleRate);

/** Silences everything, ends any crossfade and snaps pre-delay, decay and tone,
    applying the last two to the active tank. Never allocates. */
void resetEngine (Vorna& engine);

/** Snaps decay and tone and applies them to the active tank (part of resetEngine,
    also used when preparation snaps every smoothed value). */
void snapDecayAndTone (Vorna& engine);

/** Starts a 60 ms crossfade into a cleared tank running voicing v (0 or 1): the
    idle tank, finishing its clear if the blocks since the last crossfade have not. Audio thread. */
void switchVoicing (Vorna& engine, int v);

/** Steps decay and tone 32 times and recomputes the active tank's coefficients
    only if they moved. Audio thread, every 32 samples. */
void coefficientTick (Vorna& engine);

/** max("predelay", the voicing's floor), in milliseconds. */
float effectivePreDelayMs (const Vorna& engine);

/** Pre-delay and tank(s) for one mono sample, including the voicing crossfade and
    the coefficient tick. Audio thread. */
void processWetSample (Vorna& engine, float in, float& wetLeft, float& wetRight);

/** The same as count calls of processWetSample, computed over runs of samples:
    a run ends where a coefficient tick changes the active tank. Wakes the engine. Audio thread. */
void processWetRun (Vorna& engine, const float* in, float* wetLeft, float* wetRight, int count);

/** processWetRun, or, while the engine is asleep and the input all +0, the same
    count samples without the tanks' work: everything that runs on (ticks, smoothing,
    LFO phases, write positions, the crossfade) advances exactly as processing would,
    and the wet output, every sample +0, is not written. Returns true in that case.
    After a while of silent input and silent output it looks at the buffers once and
    falls asleep if they hold nothing but +0. Either way, once a crossfade has ended,
    clears the tank that faded out a piece at a time, so that the next switch
    finds it ready. inputSilent: the caller already knows in holds nothing but +0.
    Audio thread. */
bool processWetBlock (Vorna& engine, const float* in, float* wetLeft, float* wetRight, int count, bool inputSilent = false);

/** True when the pre-delay and the tank(s) running now hold nothing but +0. */
bool wetPathIsSilent (const Vorna& engine);

} // namespace kd

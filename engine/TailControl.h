#pragma once

#include "engine/DelayLine.h"
#include "engine/ParamValues.h"
#include "engine/Smoother.h"

#include <cstdint>

namespace kd
{

//==============================================================================
/** Per-sample gain on the wet signal: OFF leaves the tail free, DUCK lowers it
    while the detector is loud against its own recent level, GATE holds it open
    while the detector sounds and for a hold time after, then releases linearly. */
struct TailControl final
{
    enum Mode : int32_t
    {
        off = 0,
        duck = 1,
        gate = 2
    };

    double sampleRate = 48000.0;
    int32_t mode = duck;
    Smoother amountSmooth; // DUCK depth 0 … 1
    float releaseSeconds = 0.4f; // at least 0.001
    int32_t holdSamples = 0;
    int32_t holdCounter = 0; // GATE hold samples left
    int32_t gateDelay = 1; // detector delay in samples, matching the wet pre-delay
    float duckFastAttack = 0.0f; // 1 ms
    float duckFastRelease = 0.0f; // from releaseSeconds
    float slowAttack = 0.0f; // 20 ms
    float slowRelease = 0.0f; // 2.5 s
    float gateFastAttack = 0.0f; // 0.3 ms
    float gateFastRelease = 0.0f; // 10 ms
    float gainCoeff = 0.0f; // 2 ms smoothing of tailGain
    float releaseStep = 0.0f; // GATE level decrement per sample
    float duckFast = 0.0f, duckSlow = 0.0f;
    float gateFast = 0.0f, gateSlow = 0.0f;
    float gateLevel = 1.0f; // before smoothing, 0 … 1
    float tailGain = 1.0f; // smoothed gain applied to the wet signal
    DelayLine detectorDelay; // fed in every mode so GATE finds recent history
    int32_t silentWrites = 0; // +0 samples written to detectorDelay in a row, up to its size
};

//==============================================================================
/** Allocates the detector delay (250 ms), sets the coefficients, then resets.
    Not real-time safe. */
void prepareTail (TailControl& tail, double sampleRate);

/** Silences the detector and envelopes; the tail starts open, or closed in GATE.
    Never allocates. */
void resetTail (TailControl& tail);

/** Mode, amount, hold, release and gate delay from the block's parameters, the
    host tempo in BPM and the engine's effective pre-delay in ms. Once per block. */
void setTailParams (TailControl& tail, const ParamValues& params, double hostBpm, float effectivePreDelayMs);

/** Advances the tail control by one sample of the detector signal and returns
    the wet gain for that sample. Audio thread. */
float tailGainFor (TailControl& tail, float detectorSample);

/** The same as count calls of tailGainFor, one gain per detector sample in gains;
    or false, with gains not written, when the gain stays tailGain for every sample
    (an open GATE whose gain has settled). Audio thread. */
bool tailGainRun (TailControl& tail, const float* detector, float* gains, int count);

/** tailGainRun for a detector whose count samples are all +0, cheaper once the
    envelopes, hold, release and gain have nowhere else to go than where silence
    takes them. Returns false when the gain stays tailGain for every sample (gains
    is then not written), true when gains holds one gain per sample. Audio thread. */
bool silentTailGainRun (TailControl& tail, const float* detector, float* gains, int count);

} // namespace kd

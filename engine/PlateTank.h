#pragma once

#include "engine/DelayLine.h"
#include "engine/Voicing.h"

#include <array>
#include <cstdint>

namespace kd
{

//==============================================================================
/** One plate reverberator after J. Dattorro, "Effect Design, Part 1:
    Reverberator and Other Filters" (JAES, 1997): an input low-pass, up to four
    input all-pass diffusers and a figure-eight tank of two cross-coupled halves,
    with the stereo outputs summed from fourteen taps inside the tank.

    Differences from the paper: the decay gain sits once per half, right after the
    damping low-pass; lengths scale with the sample rate and the voicing's plate
    size; the excursion is given in milliseconds; output taps are read after the
    current sample's writes.

    The owner writes decaySeconds and tone and then calls updateDecayGain() and
    updateDamping(). Audio thread for process(); prepare() allocates.
*/
struct PlateTank final
{
    //==============================================================================
    /** Sizes every buffer for this rate and the largest plate, runs VOCAL, silences. */
    void prepare (double newSampleRate);

    /** Recomputes lengths and coefficients for kVoicings[index]; keeps the buffers,
        filter memories and LFO phases. Never allocates, so the audio thread may call it. */
    void setVoicing (int index);

    /** Silences buffers and filter memories and restarts the LFOs; keeps coefficients. */
    void clear();

    /** clear() spread over calls, for a tank nobody reads meanwhile: zeroes up to
        budget more buffer samples from position (the samples zeroed so far, 0 at
        first, advanced here). The call that zeroes the last one does the rest of
        clear() and returns true; from then on the tank is as clear() leaves it. */
    bool clearPiece (int32_t& position, int budget);

    /** One mono sample in, one stereo sample out. Audio thread. */
    void process (float in, float& outLeft, float& outRight);

    /** count samples in, count stereo samples out: the same as count calls of
        process(), computed stage by stage over runs no longer than the shortest
        delay a stage feeds back through (an input diffuser shorter than a run
        takes it in pieces). Audio thread. */
    void processRun (const float* in, float* outLeft, float* outRight, int count);

    /** count calls of process(+0) on a tank that holds nothing but +0 (isSilent()):
        the buffers would only receive more +0, so just the write positions and the
        LFO phases move, the phases by the same additions. Audio thread. */
    void advanceSilent (int count);

    /** True when every buffer the voicing uses and every filter memory is +0. */
    bool isSilent() const;

    //==============================================================================
    double sampleRate = 48000.0;
    const Voicing* voicing = &kVoicings[0];
    std::array<DelayLine, 4> diffuser;
    DelayLine leftModAllpass;
    DelayLine leftAllpass;
    DelayLine rightModAllpass;
    DelayLine rightAllpass;
    DelayLine leftDelay1;
    DelayLine leftDelay2;
    DelayLine rightDelay1;
    DelayLine rightDelay2;
    float bandwidthCoeff = 0.0f, bandwidthState = 0.0f;
    float dampCoeffLeft = 0.0f, dampStateLeft = 0.0f;
    float dampCoeffRight = 0.0f, dampStateRight = 0.0f;
    std::array<int32_t, 26> lengths {}; // samples; order of kTankBaseLengths
    float modDepth = 0.0f; // LFO excursion in samples
    std::array<double, 2> lfoPhase { 0.0, kRightLfoStartRadians };
    std::array<double, 2> lfoIncrement {}; // radians per sample
    double loopSeconds = 0.0; // nominal duration of one tank half
    float decayGain = 0.0f;
    float decaySeconds = 2.2f;
    float tone = 0.0f; // -100 … 100

    /** Samples processed since clear() (or since a silent stretch, advanceSilent)
        during which every delay-1 read was still short of anything written, so the
        damping, the fixed all-passes and delay 2 held +0 throughout; -1 once not. */
    int32_t freshSamples = 0;

    /** The longest run processRun may take at once under the voicing in force; set by setVoicing. */
    int32_t longestRunSamples = 1;

    /** The right LFO starts this far ahead of the left one, so the halves never move together. */
    static constexpr double kRightLfoStartRadians = 1.7;
};

//==============================================================================
/** Dattorro's rate, at which the base lengths below are given. */
inline constexpr double kTankBaseRateHz = 29761.0;

/** Dattorro's lengths at 29761 Hz: diffusers 1-4; left mod all-pass, delay 1,
    all-pass, delay 2; the same for the right half; seven left and seven right taps. */
inline constexpr std::array<int32_t, 26> kTankBaseLengths { 142,  107,  379,  277,  672, 4453, 1800, 3720, 908,  4217, 2656, 3163, 266,
                                                            2974, 1913, 1996, 1990, 187, 1066, 353,  3627, 1228, 2673, 2111, 335,  121 };

/** The LFO modulation (excursion in samples, modDepth × sin of each phase) for
    the next count samples, left and right half interleaved (2 × count floats),
    advancing lfoPhase exactly as count calls of process() do. Each sine is rotated
    from an exact one at the start of every 128 samples and checked against the
    float it rounds to. */
void lfoRun (PlateTank& tank, float* modulation, int count);

/** Bound on the rotated sine's distance from libm's sin of the same phase over
    128 rotations (measured: below 1e-13); nearer a float rounding boundary than
    this, the sine is evaluated exactly. */
inline constexpr double kLfoRotationTolerance = 1e-12;

/** Scale of the fourteen-tap output sums (Dattorro's). */
inline constexpr float kTankOutputGain = 0.6f;

/** decayGain from decaySeconds: 60 dB fall, damping aside, in decay / decayScale
    seconds. Call after writing decaySeconds. */
void updateDecayGain (PlateTank& tank);

/** Both damping coefficients from tone: the voicing's corner moved by up to
    ±toneOctaves and clamped to 0.45 × the sample rate. Call after writing tone. */
void updateDamping (PlateTank& tank);

} // namespace kd

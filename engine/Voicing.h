#pragma once

#include <array>
#include <cstdint>

namespace kd
{

//==============================================================================
/** The physical constants of one plate voicing. The engine reads nothing
    voicing-dependent from anywhere else. */
struct Voicing
{
    const char* name; // identification only; the engine never reads it
    int32_t diffuserCount; // input all-passes that run, always the first ones
    std::array<float, 4> inputDiffusion;
    float plateSize; // scales every tank length, tap and the loop time
    float decayDiffusion1; // the two modulated tank all-passes
    float decayDiffusion2; // the two fixed tank all-passes
    float bandwidthHz; // input low-pass corner
    float dampingHz; // in-loop damping corner at tone 0
    float toneOctaves; // corner shift at tone ±100
    float modDepthMs; // peak excursion of the modulated all-passes
    float lfoRateLeft; // Hz
    float lfoRateRight; // Hz
    float preDelayFloorMs; // the effective pre-delay never goes below this
    float decayScale; // 60 dB fall in decay / decayScale seconds
};

/** Index 0 VOCAL: Dattorro's 1997 diffusion coefficients (0.75, 0.625; 0.70,
    0.50) on a large, dark, slowly modulated plate. Index 1 PERC: a smaller,
    brighter plate running only two input diffusers. */
inline constexpr std::array<Voicing, 2> kVoicings { {
    { "VOCAL", 4, { 0.75f, 0.75f, 0.625f, 0.625f }, 1.1f, 0.7f, 0.5f, 8000.0f, 4200.0f, 1.5f, 0.5f, 0.73f, 1.07f, 20.0f, 0.9f },
    { "PERC", 2, { 0.5f, 0.5f, 0.0f, 0.0f }, 0.72f, 0.55f, 0.35f, 16000.0f, 9000.0f, 1.5f, 0.12f, 1.31f, 1.73f, 0.0f, 0.9f },
} };

/** The largest plateSize in kVoicings: the tank's buffers are sized for it. */
inline constexpr float kLargestPlateSize = 1.1f;

} // namespace kd

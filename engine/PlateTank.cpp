#include "engine/PlateTank.h"

#include <algorithm>
#include <cmath>

namespace kd
{

namespace
{
    // Positions in PlateTank::lengths.
    constexpr int kLeftHalf = 4;            // left mod all-pass, delay 1, all-pass, delay 2
    constexpr int kRightHalf = 8;           // the same four for the right half
    constexpr int kLeftTaps = 12;
    constexpr int kRightTaps = 19;

    constexpr double kModulationRoomSeconds = 0.002;   // buffer room beyond the centre length for the excursion
    constexpr int kGuardSamples = 8;                    // spare samples beyond every length
    constexpr double kMaxCoeff = 0.9999;               // keeps every one-pole strictly stable
    constexpr float kMaxDecayGain = 0.9995f;
    constexpr double kShortestDecaySeconds = 0.05;
    constexpr double kMaxDampingFraction = 0.45;       // damping corner ceiling, fraction of the sample rate
    constexpr float kOutputGain = 0.6f;                // Dattorro's output scaling

    /** Mean length of the two tank halves at 29761 Hz:
        (672 + 4453 + 1800 + 3720 + 908 + 4217 + 2656 + 3163) / 2 / 29761. */
    constexpr double kBaseLoopSeconds = 0.36270622626927856;

    int scaledLength (double scale, int32_t base)
    {
        return std::max (1, roundToInt (scale * static_cast<double> (base)));
    }

    /** One tank half. The modulated all-pass diffuses with w = x - g·z, the fixed
        one with w = x + g·z, as in the paper. Returns what goes into delay 2. */
    struct Half
    {
        DelayLine& modAllpass;
        DelayLine& delay1;
        DelayLine& allpass;
        DelayLine& delay2;
        float& dampState;
        float dampCoeff;
        const int32_t* lengths;     // mod centre, delay 1, all-pass, delay 2

        void process (float input, float modulation, float decayGain, float diffusion1, float diffusion2)
        {
            float z = modAllpass.readFractional (static_cast<float> (lengths[0]) + modulation);
            float w = input - diffusion1 * z;
            modAllpass.write (w);
            const float a = z + diffusion1 * w;

            const float r = delay1.read (lengths[1]);
            delay1.write (a);

            dampState = r + dampCoeff * (dampState - r);
            const float e = dampState * decayGain;

            z = allpass.read (lengths[2]);
            w = e + diffusion2 * z;
            allpass.write (w);
            delay2.write (z - diffusion2 * w);
        }
    };
}

//==============================================================================
void PlateTank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const double largestScale = sampleRate / kTankBaseRateHz * static_cast<double> (kLargestPlateSize);
    const int modulationRoom = static_cast<int> (std::ceil (kModulationRoomSeconds * sampleRate));

    const auto allocateFor = [&] (DelayLine& line, int lengthIndex, int extra)
    {
        line.allocate (scaledLength (largestScale, kTankBaseLengths[static_cast<size_t> (lengthIndex)]) + kGuardSamples + extra);
    };

    for (int i = 0; i < 4; ++i)
        allocateFor (diffuser[static_cast<size_t> (i)], i, 0);

    allocateFor (leftModAllpass, kLeftHalf, modulationRoom);
    allocateFor (leftDelay1, kLeftHalf + 1, 0);
    allocateFor (leftAllpass, kLeftHalf + 2, 0);
    allocateFor (leftDelay2, kLeftHalf + 3, 0);
    allocateFor (rightModAllpass, kRightHalf, modulationRoom);
    allocateFor (rightDelay1, kRightHalf + 1, 0);
    allocateFor (rightAllpass, kRightHalf + 2, 0);
    allocateFor (rightDelay2, kRightHalf + 3, 0);

    setVoicing (0);
    clear();
}

void PlateTank::setVoicing (int index)
{
    const Voicing& v = kVoicings[static_cast<size_t> (index)];
    const double scale = sampleRate / kTankBaseRateHz * static_cast<double> (v.plateSize);

    for (size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = scaledLength (scale, kTankBaseLengths[i]);

    voicing = &v;
    modDepth = static_cast<float> (sampleRate * (v.modDepthMs * 0.001));
    lfoIncrement[0] = static_cast<double> (v.lfoRateLeft) * kTwoPi / sampleRate;
    lfoIncrement[1] = static_cast<double> (v.lfoRateRight) * kTwoPi / sampleRate;
    bandwidthCoeff = static_cast<float> (std::min (std::exp (-kTwoPi * static_cast<double> (v.bandwidthHz) / sampleRate), kMaxCoeff));
    loopSeconds = static_cast<double> (v.plateSize) * kBaseLoopSeconds;

    updateDecayGain (*this);
    updateDamping (*this);
}

void PlateTank::clear()
{
    for (auto& line : diffuser)
        line.clear();

    for (auto* line : { &leftModAllpass, &leftAllpass, &rightModAllpass, &rightAllpass,
                        &leftDelay1, &leftDelay2, &rightDelay1, &rightDelay2 })
        line->clear();

    bandwidthState = 0.0f;
    dampStateLeft = 0.0f;
    dampStateRight = 0.0f;
    lfoPhase = { 0.0, kRightLfoStartRadians };
}

//==============================================================================
void PlateTank::process (float in, float& outLeft, float& outRight)
{
    bandwidthState = in + bandwidthCoeff * (bandwidthState - in);
    float s = bandwidthState;

    for (int i = 0; i < voicing->diffuserCount; ++i)
    {
        const auto index = static_cast<size_t> (i);
        const float g = voicing->inputDiffusion[index];
        const float z = diffuser[index].read (lengths[index]);
        const float v = s + g * z;
        diffuser[index].write (v);
        s = z - g * v;
    }

    const double phaseLeft = lfoPhase[0];
    const double phaseRight = lfoPhase[1];

    for (size_t i = 0; i < 2; ++i)
    {
        lfoPhase[i] += lfoIncrement[i];

        if (lfoPhase[i] > kTwoPi)
            lfoPhase[i] -= kTwoPi;
    }

    const float modLeft = modDepth * static_cast<float> (std::sin (phaseLeft));
    const float modRight = modDepth * static_cast<float> (std::sin (phaseRight));

    const float fromRight = rightDelay2.read (lengths[kRightHalf + 3]);
    const float fromLeft = leftDelay2.read (lengths[kLeftHalf + 3]);

    const float d1 = voicing->decayDiffusion1;
    const float d2 = voicing->decayDiffusion2;
    Half { leftModAllpass, leftDelay1, leftAllpass, leftDelay2, dampStateLeft, dampCoeffLeft, &lengths[kLeftHalf] }
        .process (s + fromRight, modLeft, decayGain, d1, d2);
    Half { rightModAllpass, rightDelay1, rightAllpass, rightDelay2, dampStateRight, dampCoeffRight, &lengths[kRightHalf] }
        .process (s + fromLeft, modRight, decayGain, d1, d2);

    // Taps read after this sample's writes, in Dattorro's order and signs.
    const int32_t* l = &lengths[kLeftTaps];
    const int32_t* r = &lengths[kRightTaps];
    outLeft = kOutputGain * (rightDelay1.read (l[0]) + rightDelay1.read (l[1]) - rightAllpass.read (l[2])
                             + rightDelay2.read (l[3]) - leftDelay1.read (l[4]) - leftAllpass.read (l[5])
                             - leftDelay2.read (l[6]));
    outRight = kOutputGain * (leftDelay1.read (r[0]) + leftDelay1.read (r[1]) - leftAllpass.read (r[2])
                              + leftDelay2.read (r[3]) - rightDelay1.read (r[4]) - rightAllpass.read (r[5])
                              - rightDelay2.read (r[6]));
}

//==============================================================================
void updateDecayGain (PlateTank& tank)
{
    const double seconds = tank.decaySeconds < kShortestDecaySeconds ? kShortestDecaySeconds
                                                                     : static_cast<double> (tank.decaySeconds);
    const double gain = std::pow (10.0, -3.0 * static_cast<double> (tank.voicing->decayScale) * tank.loopSeconds / seconds);
    tank.decayGain = std::min (static_cast<float> (gain), kMaxDecayGain);
}

void updateDamping (PlateTank& tank)
{
    const Voicing& v = *tank.voicing;
    float cornerHz = v.dampingHz * std::pow (2.0f, tank.tone / 100.0f * v.toneOctaves);
    cornerHz = std::min (cornerHz, static_cast<float> (kMaxDampingFraction * tank.sampleRate));
    const double coeff = std::min (std::exp (-kTwoPi * static_cast<double> (cornerHz) / tank.sampleRate), kMaxCoeff);
    tank.dampCoeffLeft = static_cast<float> (coeff);
    tank.dampCoeffRight = static_cast<float> (coeff);
}

} // namespace kd

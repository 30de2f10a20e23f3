#pragma once

#include "engine/ParamValues.h"

#include <array>
#include <cstddef>
#include <vector>

namespace kd::twin
{

//==============================================================================
/** A deliberately slow, straight-line restatement of the whole per-sample
    algorithm (parameter mapping, pre-delay, tanks, crossfade, tail control,
    width and mix) with none of the engine's code: every delay is an ever-growing
    history read "d samples ago", every coefficient is recomputed from its
    formula. The engine must match it within 1e-6 however it is optimised. */
class ReferenceTwin final
{
public:
    void prepare (double sampleRate, int samplesPerBlock, const ParamValues& params, double bpm);
    void reset();

    /** One block in place: channels[0..numChannels) are input and output, sidechain may be empty. */
    void process (const ParamValues& params, double bpm, std::vector<float*> channels, std::vector<const float*> sidechain, int numSamples);

private:
    struct History
    {
        std::vector<float> values;
        float ago (int d) const
        {
            return d >= 1 && d <= static_cast<int> (values.size()) ? values[values.size() - static_cast<std::size_t> (d)] : 0.0f;
        }
        float agoFractional (float d) const;
        void push (float x) { values.push_back (x); }
    };

    struct Tank
    {
        int voicing = 0;
        std::array<History, 12> lines; // 4 diffusers, lmod, ldelay1, lap, ldelay2, rmod, rdelay1, rap, rdelay2
        std::array<int, 26> lengths {};
        float bandwidth = 0, dampLeft = 0, dampRight = 0;
        float bandwidthCoeff = 0, dampCoeff = 0, decayGain = 0, modDepth = 0;
        double phase[2] { 0.0, 1.7 }, increment[2] {};
        float decaySeconds = 2.2f, tone = 0.0f;
    };

    struct Ramp
    {
        float current, target;
        int countdown = 0;
        float step = 0;
        int length = 0;
    };

    void tankVoicing (Tank&, int v);
    void tankClear (Tank&);
    void tankDecay (Tank&);
    void tankDamping (Tank&);
    void tankProcess (Tank&, float in, float& left, float& right);
    static void rampSet (Ramp&, float x);
    static float rampNext (Ramp&);
    void pushParams (const ParamValues&, double bpm);
    void snap(); // every smoothed value to its target; a running crossfade survives
    float tailGain (float x);

    double sampleRate = 48000.0;
    History preDelay;
    Tank tanks[2];
    int active = 0, fading = -1, voicingIndex = 0, tick = 0;
    float fadePos = 1, fadeStep = 0, preDelayMs = 24, smoothCoeff = 1;
    float preDelayCurrent = 0, preDelayTarget = 0, decayCurrent = 0, decayTarget = 0, toneCurrent = 0, toneTarget = 0;
    float lastDecay = -1, lastTone = -1000;
    Ramp width { 1, 1 }, dry { 0, 0 }, wet { 1, 1 };

    int mode = 1, holdSamples = 0, holdCounter = 0, gateDelay = 1;
    float amount = 0, amountTarget = 0, amountCoeff = 1, releaseSeconds = 0.4f, releaseStep = 0;
    float duckFastAttack = 0, duckFastRelease = 0, slowAttack = 0, slowRelease = 0, gateFastAttack = 0, gateFastRelease = 0, gainCoeff = 0;
    float duckFast = 0, duckSlow = 0, gateFast = 0, gateSlow = 0, gateLevel = 1, gain = 1;
    History detectorHistory;
    int detectorCapacity = 0;
};

} // namespace kd::twin

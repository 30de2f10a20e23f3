#pragma once

#include "engine/LinearRamp.h"
#include "engine/ParamValues.h"
#include "engine/TailControl.h"
#include "engine/Vorna.h"

#include <vector>

namespace kd
{

//==============================================================================
/** What pushParams last pushed, so that a block whose parameters and tempo are
    the same, bit for bit, can leave every target as it is. A NaN mix or width
    restarts its ramp on every push, so a push with any NaN is never repeatable. */
struct PushedParams
{
    ParamValues params;
    double hostBpm = 0.0; // BPM
    bool repeatable = false;
};

/** Non-owning view of every audio-thread member the processor owns: the engine,
    the tail control, the three 20 ms ramps, the four per-block work arrays and the
    record of the last push. Build one on the spot (it is ten references) and hand
    it to the functions below. */
struct Chain
{
    Vorna& engine;
    TailControl& tail;
    LinearRamp& widthRamp;
    LinearRamp& dryGain;
    LinearRamp& wetGain;
    std::vector<float>& monoIn;
    std::vector<float>& detector;
    std::vector<float>& wetLeft;
    std::vector<float>& wetRight;
    PushedParams& pushed;
};

/** The host's channels for one block. The main input and output both start at
    channel 0 of the host buffer, so they share `main`; the side-chain channels
    follow the main input's. */
struct BlockChannels
{
    float* const* main = nullptr;
    int numInputs = 0;
    int numOutputs = 0;
    const float* const* sidechain = nullptr;
    int numSidechain = 0;
    int numSamples = 0;

    /** No samples, inputs or outputs: nothing to render. */
    bool isEmpty() const noexcept { return numSamples < 1 || numInputs < 1 || numOutputs < 1; }

    /** The second input, or the first again for a mono input. */
    const float* secondInput() const noexcept { return numInputs > 1 ? main[1] : main[0]; }

    /** The second output, or nullptr for a mono output. */
    float* secondOutput() const noexcept { return numOutputs > 1 ? main[1] : nullptr; }

    /** The second side-chain channel, or the first again for a mono side-chain (needs one). */
    const float* secondSidechain() const noexcept { return numSidechain != 1 ? sidechain[1] : sidechain[0]; }
};

//==============================================================================
/** Sets every engine and tail-control target from the block's parameters, in
    this order: voicing, pre-delay, decay, tone, tail control, mix, width, and
    records them in chain.pushed. Audio thread (and preparation); never allocates. */
void pushParams (const Chain& chain, const ParamValues& params, double hostBpm);

/** pushParams, unless params and hostBpm are bit for bit what it last pushed and
    none is NaN: pushing them again would set every target to what it already is
    (nothing but pushParams writes them), and the push is a good part of what a
    silent block costs. Once per block. Audio thread; never allocates. */
void pushParamsIfChanged (const Chain& chain, const ParamValues& params, double hostBpm);

/** Everything prepareToPlay does after storing the rate: prepares the engine and
    the tail control, fills the work arrays with max(samplesPerBlock, 16) zeros,
    gives the ramps 20 ms, pushes the parameters and snaps every smoothed value to
    its target. A voicing crossfade started here runs on. Allocates. */
void prepareChain (const Chain& chain, double sampleRate, int samplesPerBlock, const ParamValues& params, double hostBpm);

/** The host's reset(): engine reset, then tail-control reset; the next block
    pushes its parameters in full. Leaves the ramps. */
void resetChain (const Chain& chain);

/** Grows the four work arrays to numSamples if they are shorter; the only
    allocation a block can make. Called once per block, before renderBlock. */
void growWorkArrays (const Chain& chain, int numSamples);

/** One block after growWorkArrays and pushParams: mono sum, detector signal (raw
    "scSource" value: 1 selects the side-chain), wet loop and output loop, in place
    on the host's channels. Returns untouched when there are no samples, inputs or
    outputs. Audio thread; never allocates. */
void renderBlock (const Chain& chain, const BlockChannels& channels, float scSource);

} // namespace kd

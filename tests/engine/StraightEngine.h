#pragma once

#include "engine/Chain.h"
#include "engine/EngineHarness.h"

namespace kd::straight
{

//==============================================================================
/** The engine as it was first written: one sample at a time through the tank,
    the crossfade, the tail control and the output mix, with a double-precision
    sine per LFO per sample. It drives the product's own structs, so a harness
    rendered with it and one rendered with the product can be compared sample by
    sample and field by field. The product's block path must match it within 1e-6. */
void tankProcess (PlateTank& tank, float in, float& outLeft, float& outRight);

void coefficientTick (Vorna& engine);

void processWetSample (Vorna& engine, float in, float& wetLeft, float& wetRight);

float tailGainFor (TailControl& tail, float detectorSample);

/** renderBlock with the per-sample functions above; parameters are pushed by the caller. */
void renderBlock (const Chain& chain, const BlockChannels& channels, float scSource);

/** EngineHarness::process with renderBlock above. */
void process (EngineHarness& harness, const ParamValues& params, const BlockChannels& channels);

} // namespace kd::straight

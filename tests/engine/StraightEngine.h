#pragma once

#include "engine/Chain.h"
#include "engine/EngineHarness.h"

namespace kd::straight
{

//==============================================================================
/** The engine as it was first written: one sample at a time through the
    pre-delay, the tank(s), the crossfade, the tail control and the output mix,
    with a double-precision sine per LFO per sample. It drives the product's own
    structs, so a harness rendered with it and one rendered with the product can
    be compared sample by sample and field by field, and the product's block path
    must match it bit for bit.

    What it checks is how the block path reorders the work (runs of samples,
    stage-by-stage tanks, four lanes at a time, rotated LFO sines, idle coefficient
    ticks, sleep, coasting tail control, ramps held still), so it owns the
    per-sample order of operations: every tank stage and tap, the LFO phases, the
    pre-delay's read and write, the tick schedule, the crossfade weights, the
    envelopes, the ramps and the output loop.

    It shares what no batching changes, where a copy would only check itself: the
    parameter push and the coefficients computed from it (pushParams, the
    coefficient tick, updateDecayGain, updateDamping), the tail control's decisions
    on plain values (engine/TailRules.h), the output mix of one sample
    (engine/OutputRun.h), the channel layout and the constants. ReferenceTwin
    restates all of those independently. */

/** kd::renderBlock a sample at a time; parameters are pushed by the caller. */
void renderBlock (const Chain& chain, const BlockChannels& channels, float scSource);

/** EngineHarness::process with renderBlock above. */
void process (EngineHarness& harness, const ParamValues& params, const BlockChannels& channels);

} // namespace kd::straight

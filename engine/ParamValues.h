#pragma once

namespace kd
{

//==============================================================================
/** The raw (denormalised) parameter values the engine reads, taken once per
    block from the host's parameters. Defaults are the parameters' defaults. */
struct ParamValues
{
    float voicing = 0.0f;                   // choice index: 0 VOCAL, 1 PERC
    float predelay = 24.0f;                 // ms
    float decay = 2.2f;                     // s
    float tone = 0.0f;                      // -100 … 100
    float width = 100.0f;                   // %
    float mix = 100.0f;                     // % wet
    float tailMode = 1.0f;                  // choice index: 0 OFF, 1 DUCK, 2 GATE
    float tailAmount = 50.0f;               // %
    float tailHold = 342.5997314453125f;    // ms
    float tailRelease = 400.2511291503906f; // ms
    float tailSync = 0.0f;                  // bool: on at 0.5 and above
    float scSource = 0.0f;                  // choice index: 0 INT, 1 EXT
};

} // namespace kd

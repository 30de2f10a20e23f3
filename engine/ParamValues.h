#pragma once

#include "engine/ParameterTable.h"

namespace kd
{

//==============================================================================
/** The raw (denormalised) parameter values the engine reads, taken once per
    block from the host's parameters. Defaults are the parameters' defaults. */
struct ParamValues
{
    float voicing = parameterInfo ("voicing").defaultValue; // choice index: 0 VOCAL, 1 PERC
    float predelay = parameterInfo ("predelay").defaultValue; // ms
    float decay = parameterInfo ("decay").defaultValue; // s
    float tone = parameterInfo ("tone").defaultValue; // -100 … 100
    float width = parameterInfo ("width").defaultValue; // %
    float mix = parameterInfo ("mix").defaultValue; // % wet
    float tailMode = parameterInfo ("tailMode").defaultValue; // choice index: 0 OFF, 1 DUCK, 2 GATE
    float tailAmount = parameterInfo ("tailAmount").defaultValue; // %
    float tailHold = parameterInfo ("tailHold").defaultValue; // ms
    float tailRelease = parameterInfo ("tailRelease").defaultValue; // ms
    float tailSync = parameterInfo ("tailSync").defaultValue; // bool: on at 0.5 and above
    float scSource = parameterInfo ("scSource").defaultValue; // choice index: 0 INT, 1 EXT
};

} // namespace kd

#pragma once

#include "engine/ParameterTable.h"

#include <array>
#include <optional>

// The tail settings the page puts in place when the user switches the voicing.
// The page reports the mode, sync and amount itself; the editor sets hold and
// release, which the page keeps as knob positions.
namespace VoicingTails
{

struct VoicingTail
{
    int tailMode; // "tailMode" choice index
    std::optional<float> amount; // % ; none: left as it is
    std::optional<kd::TailTime> hold; // none: left as it is
    kd::TailTime release;
    bool sync;
};

/** Index 0 VOCAL, 1 PERC, as the "voicing" choices. */
inline constexpr std::array<VoicingTail, 2> kVoicingTails { {
    { 1, 50.0f, std::nullopt, kd::kReleaseDefault, false }, // DUCK
    { 2, std::nullopt, kd::kHoldDefault, kd::kGateRelease, true }, // GATE
} };

} // namespace VoicingTails

#pragma once

#include "engine/Notes.h"

#include <array>
#include <string_view>

namespace kd
{

//==============================================================================
/** How a parameter maps its range: a choice index, a plain range with an
    interval of 0.01, a logarithmic range, or off / on. */
enum class ParameterKind
{
    choice,
    linear,
    logarithmic,
    toggle
};

/** One of the plug-in's parameters as the host sees it. A choice's range is
    0 … last index and its default an index. */
struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minValue;
    float maxValue;
    float defaultValue;
    const char* unit;
    std::array<const char*, 3> choices;
};

/** A hold or release knob position on the page (0 … 1) and the single-precision
    milliseconds the parameter's logarithmic range gives it. */
struct TailTime
{
    float position;
    float ms;
};

inline constexpr TailTime kHoldDefault { 0.667f, 342.5997314453125f }; // 10 * powf (200, 0.667)
inline constexpr TailTime kReleaseDefault { 0.598f, 400.2511291503906f }; // 20 * powf (150, 0.598)
inline constexpr TailTime kGateRelease { 0.333f, 106.088524f }; // 20 * powf (150, 0.333)

/** The thirteen parameters in the order the host numbers them. The plug-in's
    layout, the engine's defaults and the page's tables are all made from it. */
inline constexpr std::array<ParameterInfo, 13> kParameters { {
    { "voicing", "Voicing", ParameterKind::choice, 0.0f, 1.0f, 0.0f, "", { "VOCAL", "PERC" } },
    { "predelay", "Pre-Delay", ParameterKind::linear, 0.0f, 200.0f, 24.0f, "ms", {} },
    { "decay", "Decay", ParameterKind::logarithmic, 0.2f, 8.0f, 2.2f, "s", {} },
    { "tone", "Tone", ParameterKind::linear, -100.0f, 100.0f, 0.0f, "", {} },
    { "width", "Width", ParameterKind::linear, 0.0f, 100.0f, 100.0f, "%", {} },
    { "mix", "Mix", ParameterKind::linear, 0.0f, 100.0f, 100.0f, "%", {} },
    { "tailMode", "Tail", ParameterKind::choice, 0.0f, 2.0f, 1.0f, "", { "OFF", "DUCK", "GATE" } },
    { "tailAmount", "Tail Amount", ParameterKind::linear, 0.0f, 100.0f, 50.0f, "%", {} },
    { "tailHold", "Tail Hold", ParameterKind::logarithmic, notes::kHoldRange.lowMs, notes::kHoldRange.highMs, kHoldDefault.ms, "ms", {} },
    { "tailRelease",
      "Tail Release",
      ParameterKind::logarithmic,
      notes::kReleaseRange.lowMs,
      notes::kReleaseRange.highMs,
      kReleaseDefault.ms,
      "ms",
      {} },
    { "tailSync", "Tail Sync", ParameterKind::toggle, 0.0f, 1.0f, 0.0f, "", {} },
    { "scSource", "Sidechain", ParameterKind::choice, 0.0f, 1.0f, 0.0f, "", { "INT", "EXT" } },
    { "skin", "Skin", ParameterKind::choice, 0.0f, 1.0f, 0.0f, "", { "Dark", "Light" } },
} };

/** The parameter with this id; an unknown id does not compile where a constant
    is needed. Any thread. */
constexpr const ParameterInfo& parameterInfo (std::string_view id)
{
    for (const auto& info : kParameters)
        if (id == info.id)
            return info;

    throw "no parameter with this id";
}

} // namespace kd

#pragma once

#include "engine/Notes.h"

#include <string_view>

// The page's names for the parameters and actions, and how each one's value
// travels: read by the inbound events and by the pushed values alike, and
// written into the page's own table (tools/page-table), which the page reads.
namespace PageBinds
{

enum class Apply
{
    choice, // one of the parameter's choices, any case, or an index
    number, // a value in the parameter's own unit, with a gesture held open over a drag
    boolean,
    voicing, // a choice that also sets the voicing's tail times
    noteTime, // a note label or milliseconds, within the row's time range
    skin, // text beginning with "L" is Light
    manual,
    site,
    ready, // the page has installed KD (it answers the editor's probe)
    ignore // known to the page, no native effect
};

struct BindRow
{
    const char* bind;
    Apply apply;
    const char* parameterId;
    const kd::notes::TimeRange* timeRange; // a noteTime row's milliseconds, which note labels map onto
};

inline constexpr BindRow kBinds[] {
    { "plate.voicing", Apply::voicing, "voicing", nullptr },
    { "plate.predelay", Apply::number, "predelay", nullptr },
    { "plate.decay", Apply::number, "decay", nullptr },
    { "plate.tone", Apply::number, "tone", nullptr },
    { "plate.width", Apply::number, "width", nullptr },
    { "plate.mix", Apply::number, "mix", nullptr },
    { "tail.mode", Apply::choice, "tailMode", nullptr },
    { "tail.amount", Apply::number, "tailAmount", nullptr },
    { "tail.sync", Apply::boolean, "tailSync", nullptr },
    { "tail.hold", Apply::noteTime, "tailHold", &kd::notes::kHoldRange },
    { "tail.release", Apply::noteTime, "tailRelease", &kd::notes::kReleaseRange },
    { "sc.source", Apply::choice, "scSource", nullptr },
    { "skin", Apply::skin, "skin", nullptr },
    { "help.manual", Apply::manual, nullptr, nullptr },
    { "brand.site", Apply::site, nullptr, nullptr },
    { "help.tooltips", Apply::ignore, nullptr, nullptr },
    { "brand.click", Apply::ignore, nullptr, nullptr },
    { "__warmup__", Apply::ignore, nullptr, nullptr },
    { "__ready__", Apply::ready, nullptr, nullptr },
};

/** The row that drives a parameter; nullptr for a parameter the page doesn't show. Any thread. */
constexpr const BindRow* rowForParameter (std::string_view parameterId)
{
    for (const auto& row : kBinds)
        if (row.parameterId != nullptr && parameterId == row.parameterId)
            return &row;

    return nullptr;
}

} // namespace PageBinds

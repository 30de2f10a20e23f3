#pragma once

#include <string_view>

// The page's names for the parameters and actions, and how each one's value
// travels: read by the inbound events and by the pushed values alike.
namespace PageBinds
{

enum class Apply
{
    choice, // one of the parameter's choices, any case, or an index
    number, // a value in the parameter's own unit, with a gesture held open over a drag
    boolean,
    voicing, // a choice that also sets the voicing's tail times
    noteTime, // a note label or milliseconds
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
};

inline constexpr BindRow kBinds[] {
    { "plate.voicing", Apply::voicing, "voicing" },
    { "plate.predelay", Apply::number, "predelay" },
    { "plate.decay", Apply::number, "decay" },
    { "plate.tone", Apply::number, "tone" },
    { "plate.width", Apply::number, "width" },
    { "plate.mix", Apply::number, "mix" },
    { "tail.mode", Apply::choice, "tailMode" },
    { "tail.amount", Apply::number, "tailAmount" },
    { "tail.sync", Apply::boolean, "tailSync" },
    { "tail.hold", Apply::noteTime, "tailHold" },
    { "tail.release", Apply::noteTime, "tailRelease" },
    { "sc.source", Apply::choice, "scSource" },
    { "skin", Apply::skin, "skin" },
    { "help.manual", Apply::manual, nullptr },
    { "brand.site", Apply::site, nullptr },
    { "help.tooltips", Apply::ignore, nullptr },
    { "brand.click", Apply::ignore, nullptr },
    { "__warmup__", Apply::ignore, nullptr },
    { "__ready__", Apply::ready, nullptr },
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

#pragma once

#include "presets/FactoryPresets.h"

namespace presets
{

/** The manual's table of presets, as HTML rows: each preset's name and what it
    is for, then its settings as the panel shows them. Every row is one line
    carrying data-preset="<name>" and a cell "@T60@" where the manual's build
    writes the decay time it measures. */
juce::String manualTableRows (const Table& table);

} // namespace presets

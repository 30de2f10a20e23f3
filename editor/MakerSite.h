/*
 * Builds the maker's site address, tagged with the sending product.
 */
#pragma once

#include "editor/MakerAddress.h"

#include <juce_core/juce_core.h>

namespace MakerSite
{

inline juce::URL url()
{
    return juce::URL (kAddress).withParameter ("from", kFrom);
}

} // namespace MakerSite

#pragma once

#include <juce_core/juce_core.h>

// The maker's web site, opened by the brand mark and when the manual is missing.
namespace MakerSite
{

inline constexpr const char* kAddress = "https://keldmare.example/";

/** The value of the address's "from" parameter: which product sent the visitor. */
inline constexpr const char* kFrom = "vorna";

inline juce::URL url()
{
    return juce::URL (kAddress).withParameter ("from", kFrom);
}

} // namespace MakerSite

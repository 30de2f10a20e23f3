#pragma once

// The maker's web site, opened by the brand mark and when the manual is missing;
// the page shows the same address.
namespace MakerSite
{

inline constexpr const char* kAddress = "https://keldmare.example/";

/** The value of the address's "from" parameter: which product sent the visitor. */
inline constexpr const char* kFrom = "vorna";

} // namespace MakerSite

#pragma once

// The maker's web site, opened by the brand mark and when the manual is missing;
// the page shows the same address.
namespace MakerSite
{

// The build names the maker's site once, for the plug-ins, this and the package.
inline constexpr const char* kAddress = VORNA_MAKER_WEBSITE "/";

/** The value of the address's "from" parameter: which product sent the visitor. */
inline constexpr const char* kFrom = "vorna";

} // namespace MakerSite

#pragma once
// Addresses of the maker's own sites, used when a package names none.

// Help pages; a package may name its own help site instead.
inline constexpr const char* kMakerHelpSite = "https://help.quarvel.com/tessaly/";

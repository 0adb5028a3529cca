#pragma once
// Compiles a gettext .po catalog into the .mo form the driver loads, with the
// system's msgfmt (checked: headers and format strings must be sound).
#include <string>

namespace pack
{

// Throws CPackError naming what (the manifest key) when msgfmt cannot run or
// rejects the catalog; msgfmt's own messages go to standard error.
void CompileCatalog(const std::string& poFile, const std::string& moFile, const std::string& what);

} // namespace pack

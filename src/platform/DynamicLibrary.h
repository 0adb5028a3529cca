#pragma once
#include <string>

// Loads a library into the process and keeps it loaded; nothing in it is
// called. A failure is ignored, as the caller has no use for the handle.
void LoadLibraryIgnoringErrors(const std::string& path);

#pragma once
#include <string>

// The name of the temporary folder an installation uses on the server:
// "kdr-work-dir-" and 12 decimal digits from rand() (seeded at start-up).
std::string DrawWorkFolderName();

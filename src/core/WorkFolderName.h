#pragma once
// The temporary folder an installation uses on the server, and the key that
// lets only this installation use the helper scripts placed there.
#include <string>

// "kdr-work-dir-" and 12 decimal digits from the system's random source.
std::string DrawWorkFolderName();
// Whether name has the form DrawWorkFolderName gives: what an earlier run
// may have left behind.
bool IsWorkFolderName(const std::string& name);

// A fresh key for the helper scripts: 256 bits from the system's random
// source as 64 lower-case hex digits. Empty when the source fails.
std::string DrawHelperKey();
// The request header that carries the key ("X-Tessaly-Key: ...").
std::string HelperKeyHeader(const std::string& key);
// The file placed with the scripts: a PHP file that only returns the key's
// SHA-256, so that a request for it shows nothing and the key itself is on
// the server nowhere.
extern const char kHelperKeyFileName[];
std::string HelperKeyFileText(const std::string& key);

#pragma once
// Moving files within one file system without ever replacing what lies at
// the destination: the replace protocol renames the site owner's files, and
// a rename that silently overwrote something would lose a file.
#include <string>

// Renames from to to, failing with EEXIST (in error) when to exists. False
// with the system's error number otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to, int& error);

// What lies at path: 1 something (a file, a folder, a link), 0 nothing,
// -1 unknown (the system's error number in error).
int PathExists(const std::string& path, int& error);

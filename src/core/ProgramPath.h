#pragma once
// The path of this program as the stub started it (argument 0, in the narrow
// system encoding); the files the package writes go beside it.
#include <string>

void SetProgramPath(const std::string& path);
const std::string& GetProgramPath();

// The folder of a program path, up to and including its last "/"; "./" when
// the path has no folder part.
std::string ProgramFolderWithSlash(const std::string& programPath);

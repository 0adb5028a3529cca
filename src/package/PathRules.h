#pragma once
// How names that come from the package become paths on disk. Names from
// packages, archives and the descriptor never leave their folder: every
// check that keeps them there lives here.
#include <string>

// The folder of the program path (argument 0) without a trailing "/": a
// relative path is taken below "./", a path without a folder part gives ".",
// a program in the root folder gives "".
std::string ProgramFolderOf(const std::string& programPath);

// One path component that stays in its folder: not empty, no "/", no NUL,
// not "." or "..".
bool IsPlainName(const std::string& name);

// A relative "/"-separated path whose components are all plain names; one
// trailing "/" (a folder) is allowed.
bool IsSafeRelativePath(const std::string& path);

// Creates one folder; an existing folder is no error.
bool MakeFolder(const std::string& path);

// Creates the folders of relativePath below base, one component at a time
// (the last component too when makeLast is set). Stops at the first failure.
bool MakeFolders(const std::string& base, const std::string& relativePath, bool makeLast);

// Creates or truncates a regular file and writes the bytes; refuses to write
// through a symbolic link. False on any failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

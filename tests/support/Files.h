#pragma once
// Files and folders as the tests make, read and compare them: whole files in
// one call, temporary folders, a folder tree as a map of its paths.
#include <map>
#include <string>

namespace tessaly_test
{

// The whole file, byte for byte; empty when it is missing or unreadable.
std::string ReadFile(const std::string& path);
// Replaces the file's content; false on any failure.
bool WriteFile(const std::string& path, const std::string& bytes);
// Whether anything is at path (a dangling link counts).
bool FileExists(const std::string& path);
// Permission bits of a path, -1 when it does not exist.
int ModeOf(const std::string& path);

// Relative paths below root with file sizes; folders end in "/" and have 0.
// Links are listed as files, never followed.
std::map<std::string, long long> ListTree(const std::string& root);
// Removes path and everything below it (links themselves, not their targets).
void RemoveTree(const std::string& path);

// A fresh folder below $TMPDIR (or /tmp), open to other users for reading
// (the hosting stack's servers run as users of their own); empty on failure.
// The caller removes it.
std::string MakeTempFolder();

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempFolder
{
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing "/".
    const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

  private:
    std::string m_path;
};

} // namespace tessaly_test

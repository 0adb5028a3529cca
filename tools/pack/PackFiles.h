#pragma once
// File-system helpers of the packager. Each throws CPackError naming the path
// when it fails.
#include <string>

namespace pack
{

std::string ReadWholeFile(const std::string& path);
// The part after the last "/".
std::string BaseName(const std::string& path);
// The part before the last "/" ("." when there is none).
std::string FolderOf(const std::string& path);
// path itself when absolute, else folder + "/" + path.
std::string ResolvePath(const std::string& folder, const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsFolder(const std::string& path);
// Throws unless path is a regular file; what says what the file is for.
void RequireFile(const std::string& path, const std::string& what);
void RequireFolder(const std::string& path, const std::string& what);

// A fresh private folder below $TMPDIR or /tmp, removed with its content when
// the object goes.
class CWorkFolder
{
  public:
    CWorkFolder();
    ~CWorkFolder();
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;
    std::string File(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

} // namespace pack

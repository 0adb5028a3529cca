#pragma once
// Writes a tar.gz or ZIP archive with libarchive, entry by entry. Names are
// relative and "/" separated; folder names end with "/". Entries carry the
// mode and time they are given and no owner, so the same input always gives
// the same bytes.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

struct archive;

namespace pack
{

enum class EArchiveFormat { TAR_GZ, ZIP };

class CArchiveOut
{
  public:
    CArchiveOut() = default;
    ~CArchiveOut();
    CArchiveOut(const CArchiveOut&) = delete;
    CArchiveOut& operator=(const CArchiveOut&) = delete;

    void Open(const std::string& path, EArchiveFormat format);
    void AddFolder(const std::string& name, int mode, time_t mtime);
    // Copies the file at source; every chunk also goes to sink (may be empty).
    // Answers the bytes written, which must equal size.
    int64_t AddFile(const std::string& name, const std::string& source, int mode, time_t mtime, int64_t size,
                    const std::function<void(const char*, size_t)>& sink);
    // Finishes the archive; nothing is complete before this.
    void Close();

  private:
    void Check(int rc, const std::string& what);

    struct archive* m_archive = nullptr;
    std::string m_path;
};

} // namespace pack

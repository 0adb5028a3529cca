#pragma once
// Readers of the archives carried in the installation executable. They read a
// byte range of a file in place; the archive is never copied out.
#include <cstdint>
#include <string>

// What an entry is. Anything but a file or a folder (symbolic and hard
// links, devices) must not be written to disk from a package.
enum EArchiveEntryKind : int32_t {
    ARCHIVE_ENTRY_FILE = 0,
    ARCHIVE_ENTRY_FOLDER = 1,
    ARCHIVE_ENTRY_OTHER = 2,
};

struct CArchiveEntryInfo {
    char name[1024];         // "/" separated; folders end with "/"; cut to 1023
    char modeText[12];       // tar only: "drwxr-xr-x " style
    char permissionText[12]; // tar only: mode & 0777 as "%o"
    int32_t size;            // unpacked size of the entry's data
    EArchiveEntryKind kind;
};

class CArchiveItemBase
{
  public:
    virtual ~CArchiveItemBase() = default;
    // Bytes copied into the buffer; 0 at the end of the entry or on error.
    virtual int Read(void* buffer, int maximum) = 0;
};

class CArchiveBase
{
  public:
    virtual ~CArchiveBase() = default;
    virtual bool SkipItem(const CArchiveEntryInfo& entry) = 0;
    virtual bool Open(const std::string& path, int32_t sectionStart, int32_t sectionLength) = 0;
    virtual bool Close() = 0;
    virtual bool NextItem(CArchiveEntryInfo& entry) = 0;
    virtual CArchiveItemBase* GetCurrentItem() = 0;

    // Open on a whole file (downloaded archives).
    bool OpenFile(const std::string& path);

    // After NextItem answered false: true when the walk ended on damage
    // (a bad header, a broken stream) rather than at the archive's end.
    virtual bool HadError() const { return false; }
};

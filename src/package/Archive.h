#pragma once
// Readers of the archives carried in the installation executable. They read a
// byte range of a file in place; the archive is never copied out.
#include <cstdint>
#include <string>

struct CArchiveEntryInfo {
    char name[1024];           // "/" separated; folders end with "/"
    char modeText[12];         // tar only: "drwxr-xr-x " style
    char permissionText[12];   // tar only: mode & 0777 as "%o"
    int32_t size;              // unpacked size of the entry's data
};

class CArchiveItemBase {
public:
    virtual ~CArchiveItemBase() = default;
    // Bytes copied into the buffer; 0 at the end of the entry or on error.
    virtual int Read(void* buffer, int maximum) = 0;
};

class CArchiveBase {
public:
    virtual ~CArchiveBase() = default;
    virtual bool SkipItem(const CArchiveEntryInfo& entry) = 0;
    virtual bool Open(const std::string& path, int32_t sectionStart, int32_t sectionLength) = 0;
    virtual bool Close() = 0;
    virtual bool NextItem(CArchiveEntryInfo& entry) = 0;
    virtual CArchiveItemBase* GetCurrentItem() = 0;

    // Open on a whole file (downloaded archives).
    bool OpenFile(const std::string& path);
};

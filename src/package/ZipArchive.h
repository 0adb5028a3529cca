#pragma once
// Reader of a ZIP archive lying in a byte range of a file, through its
// central directory. At most one is open in the process at a time.
#include "package/LibarchiveArchive.h"

class CZipFile : public CLibarchiveItem
{
  public:
    explicit CZipFile(struct archive* reader) : CLibarchiveItem(reader) {}
};

class CZipArchive : public CLibarchiveArchive
{
  public:
    CZipArchive();

    bool SkipItem(const CArchiveEntryInfo& entry) override { return true; }
    // Names are cut to 100 characters; mode and permission texts stay empty.
    // A member that cannot be read (encrypted) gives no current item.
    bool NextItem(CArchiveEntryInfo& entry) override;
};

#pragma once
// Reader of a ZIP archive lying in a byte range of a file, through its
// central directory. At most one is open in the process at a time.
#include "package/LibarchiveArchive.h"

class CZipFile : public CLibarchiveItem
{
  public:
    CZipFile(struct archive* reader, bool& damaged) : CLibarchiveItem(reader, damaged) {}
};

class CZipArchive : public CLibarchiveArchive
{
  public:
    CZipArchive();

    bool SkipItem(const CArchiveEntryInfo& entry) override { return true; }
    // Whole names, and the modes of the members' Unix attributes, as tar
    // gives them (644 and 755 when a member has none). A member that cannot
    // be read (encrypted) gives no current item.
    bool NextItem(CArchiveEntryInfo& entry) override;
};

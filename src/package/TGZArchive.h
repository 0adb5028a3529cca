#pragma once
// Reader of a gzip-compressed tar archive lying in a byte range of a file.
// At most one is open in the process at a time (the rule callers rely on).
#include "package/LibarchiveArchive.h"

class CTGZItem : public CLibarchiveItem
{
  public:
    CTGZItem(struct archive* reader, bool& damaged, const CArchiveEntryInfo& info)
        : CLibarchiveItem(reader, damaged), m_info(info)
    {
    }
    const CArchiveEntryInfo& GetInfo() const { return m_info; }

  private:
    CArchiveEntryInfo m_info;
};

class CTGZArchive : public CLibarchiveArchive
{
  public:
    CTGZArchive();

    // Reads the rest of the current entry's data; true when exactly its size came.
    bool SkipItem(const CArchiveEntryInfo& entry) override;
    // Names come from GNU long-name records, the ustar prefix or pax headers.
    bool NextItem(CArchiveEntryInfo& entry) override;
};

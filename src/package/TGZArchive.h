#pragma once
// Reader of a gzip-compressed tar archive lying in a byte range of a file.
// At most one is open in the process at a time (the rule callers rely on).
#include "package/Archive.h"
#include "package/ArchiveSection.h"

#include <memory>

class CTGZItem : public CArchiveItemBase
{
  public:
    CTGZItem(struct archive* reader, const CArchiveEntryInfo& info) : m_reader(reader), m_info(info) {}
    // Copies straight out of the archive's stream; 0 at the entry's end or
    // on a broken stream.
    int Read(void* buffer, int maximum) override;
    const CArchiveEntryInfo& GetInfo() const { return m_info; }

  private:
    struct archive* m_reader;
    CArchiveEntryInfo m_info;
};

class CTGZArchive : public CArchiveBase
{
  public:
    CTGZArchive() = default;
    ~CTGZArchive() override;
    CTGZArchive(const CTGZArchive&) = delete;
    CTGZArchive& operator=(const CTGZArchive&) = delete;

    // Reads the rest of the current entry's data; true when exactly its size came.
    bool SkipItem(const CArchiveEntryInfo& entry) override;
    bool Open(const std::string& path, int32_t sectionStart, int32_t sectionLength) override;
    bool Close() override;
    // Names come from GNU long-name records, the ustar prefix or pax headers.
    bool NextItem(CArchiveEntryInfo& entry) override;
    CArchiveItemBase* GetCurrentItem() override { return m_item.get(); }
    bool HadError() const override { return m_error; }

  private:
    struct archive* m_reader = nullptr;
    CArchiveSection m_section;
    std::unique_ptr<CTGZItem> m_item;
    bool m_error = false;
};

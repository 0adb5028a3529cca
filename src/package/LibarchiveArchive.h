#pragma once
// What the tar and ZIP readers share: a libarchive reader over a section of a
// file, the process-wide counter of open archives of the reader's kind, the
// step to the next entry header and items that copy straight out of the
// reader's stream.
#include "package/Archive.h"
#include "package/ArchiveSection.h"

#include <atomic>
#include <memory>
#include <utility>

class CLibarchiveItem : public CArchiveItemBase
{
  public:
    // damaged is set when the stream breaks (a bad checksum, data cut short).
    CLibarchiveItem(struct archive* reader, bool& damaged) : m_reader(reader), m_damaged(damaged) {}
    // 0 at the entry's end or on a broken stream.
    int Read(void* buffer, int maximum) override;

  private:
    struct archive* m_reader;
    bool& m_damaged;
};

class CLibarchiveArchive : public CArchiveBase
{
  public:
    ~CLibarchiveArchive() override;
    CLibarchiveArchive(const CLibarchiveArchive&) = delete;
    CLibarchiveArchive& operator=(const CLibarchiveArchive&) = delete;

    // Fails while another archive of the same kind is open, and when
    // libarchive does not take the section's data.
    bool Open(const std::string& path, int32_t sectionStart, int32_t sectionLength) override;
    bool Close() override;
    CArchiveItemBase* GetCurrentItem() override { return m_item.get(); }
    bool HadError() const override { return m_error; }

  protected:
    // openArchives is the kind's process-wide counter; configure enables the
    // kind's formats and filters on a fresh reader; inflateGzip hands
    // libarchive the section inflated (CArchiveSection).
    CLibarchiveArchive(std::atomic<int>& openArchives, void (*configure)(struct archive*), bool seekable,
                       bool inflateGzip = false);

    // Drops the current item and reads the next header, describing it in
    // entry (zeroed first). nullptr at the archive's end, and on damage or
    // a name longer than the record holds, which HadError reports afterwards.
    // At the end an inflated section is read to its end and its checksums
    // must match: a walk that ends without HadError read a sound archive.
    struct archive_entry* NextHeader(CArchiveEntryInfo& entry);

    struct archive* Reader() const { return m_reader; }
    bool& ErrorFlag() { return m_error; }
    void SetCurrentItem(std::unique_ptr<CArchiveItemBase> item) { m_item = std::move(item); }
    void SetError() { m_error = true; }

  private:
    std::atomic<int>& m_openArchives;
    void (*m_configure)(struct archive*);
    bool m_seekable;
    bool m_inflateGzip;
    struct archive* m_reader = nullptr;
    CArchiveSection m_section;
    std::unique_ptr<CArchiveItemBase> m_item;
    bool m_error = false;
};

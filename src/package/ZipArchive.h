#pragma once
// Reader of a ZIP archive lying in a byte range of a file, through its
// central directory. At most one is open in the process at a time.
#include "package/Archive.h"
#include "package/ArchiveSection.h"

#include <memory>

class CZipFile : public CArchiveItemBase
{
  public:
    explicit CZipFile(struct archive* reader) : m_reader(reader) {}
    int Read(void* buffer, int maximum) override;

  private:
    struct archive* m_reader;
};

class CZipArchive : public CArchiveBase
{
  public:
    CZipArchive() = default;
    ~CZipArchive() override;
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    bool SkipItem(const CArchiveEntryInfo& entry) override { return true; }
    bool Open(const std::string& path, int32_t sectionStart, int32_t sectionLength) override;
    bool Close() override;
    // Names are cut to 100 characters; mode and permission texts stay empty.
    // A member that cannot be read (encrypted) gives no current item.
    bool NextItem(CArchiveEntryInfo& entry) override;
    CArchiveItemBase* GetCurrentItem() override { return m_item.get(); }
    bool HadError() const override { return m_error; }

  private:
    struct archive* m_reader = nullptr;
    CArchiveSection m_section;
    std::unique_ptr<CZipFile> m_item;
    bool m_error = false;
};

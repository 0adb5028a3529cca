#pragma once
// Upload source of the pool: waits for the light of its archive entry before
// it reads the file's data from the shared archive, and passes the light on
// once the file's data is read.
#include "transfer/CurlFeeder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <wx/string.h>

class CFTPThreadPool;
class CFTPThread;
class CArchiveBase;
struct CUploadWorkItem;

class CTrafficLightCurlFeeder : public CCurlFeeder
{
  public:
    CTrafficLightCurlFeeder(CFTPThreadPool* pool, CFTPThread* thread, const CUploadWorkItem& item,
                            CArchiveBase* archive, size_t chunkLimit);

    bool IsAborted() override;
    size_t Read(char* buffer, size_t size, size_t count) override;
    bool Restart() override;

    // Reads the whole file into memory under the light right away and passes
    // the light on, so that the transfer no longer holds up the archive;
    // later reads come from memory. False when the pool stops or the archive
    // does not hold the file.
    bool Prefetch(int index, int count);
    const std::string& PrefetchedData() const { return m_data; }

    // Waits for the light and moves the archive to this file's entry. False
    // when the pool stops or the archive does not hold the expected entry.
    bool TakeLight();
    // After a successful transfer, or for an entry that is not sent:
    // whatever is left unread (an empty file is never read) so that the
    // archive stands after this entry and the light moves on.
    bool Complete();
    // The entry is read past, not sent (a file sent by an earlier run).
    void ReadPastOnly() { m_readPastOnly = true; }

  private:
    void ReleaseLightOnce();

    CFTPThreadPool* m_pool;
    CFTPThread* m_thread;
    int32_t m_fileSize;
    wxString m_path;
    size_t m_sequence;
    CArchiveBase* m_archive;
    size_t m_chunkLimit;
    int64_t m_bytesRead = 0;
    bool m_lightTaken = false;
    bool m_lightReleased = false;
    bool m_failed = false;
    bool m_prefetched = false;
    bool m_readPastOnly = false;
    std::string m_data;
    size_t m_dataOffset = 0;
};

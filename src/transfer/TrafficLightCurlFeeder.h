#pragma once
// Upload source of the pool: waits for its thread's light before it reads the
// file's data from the shared archive, hands the turn on early for large
// files and passes the light on once the file's data is read.
#include "transfer/CurlFeeder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <wx/string.h>

class CFTPThreadPool;
class CFTPThread;
class CArchiveBase;

class CTrafficLightCurlFeeder : public CCurlFeeder
{
  public:
    CTrafficLightCurlFeeder(CFTPThreadPool* pool, CFTPThread* thread, int32_t fileSize, const wxString& path,
                            CArchiveBase* archive, size_t transactionId, bool handOverEarly,
                            bool releaseAtEnd, size_t chunkLimit);

    bool IsAborted() override;
    size_t Read(char* buffer, size_t size, size_t count) override;
    bool Restart() override;

    // Reads the whole file into memory under the light right away and passes
    // the light on, so that the transfer no longer holds up the archive;
    // later reads come from memory. False when the pool stops or the archive
    // does not hold the file.
    bool Prefetch(const wxString& name, int index, int count);

    // Waits for the light and moves the archive to this file's entry. False
    // when the pool stops or the archive does not hold the expected entry.
    bool TakeLight();
    // After a successful transfer: whatever the transfer left undone (an
    // empty file is never read) so that both rings move on and the archive
    // stands after this file's data.
    bool Complete();

    bool LightTaken() const { return m_lightTaken; }
    bool TurnPassed() const { return m_turnPassed; }
    bool LightReleased() const { return m_lightReleased; }
    void PassTurnOnce();
    // The thread handed the turn on itself before the transfer.
    void TurnAlreadyPassed() { m_turnPassed = true; }
    // Files read back to back by one thread: the light is still this
    // thread's from the file before, and stays with it after this one.
    void LightAlreadyHeld() { m_lightHeld = true; }
    void KeepLightAfterRead() { m_keepLight = true; }

  private:
    void ReleaseLightOnce();

    CFTPThreadPool* m_pool;
    CFTPThread* m_thread;
    int32_t m_fileSize;
    wxString m_path;
    CArchiveBase* m_archive;
    size_t m_transactionId;
    bool m_handOverEarly;
    bool m_releaseAtEnd;
    size_t m_chunkLimit;
    int64_t m_bytesRead = 0;
    bool m_lightTaken = false;
    bool m_turnPassed = false;
    bool m_lightReleased = false;
    bool m_failed = false;
    bool m_prefetched = false;
    bool m_lightHeld = false;
    bool m_keepLight = false;
    std::string m_data;
    size_t m_dataOffset = 0;
};

#pragma once
// Upload source over the current entry of an archive, for single uploads
// outside the pool (loaders). Stops delivering data once the task that owns
// it has to stop: the transfer then ends as aborted, never as a cut file.
#include "package/Archive.h"
#include "transfer/CurlFeeder.h"
#include "transfer/WorkerCheckpoint.h"

#include <cstdint>

class CArchiveItemFeeder : public CCurlFeeder
{
  public:
    CArchiveItemFeeder(CArchiveBase* archive, CWorkerCheckpoint* worker);

    bool IsAborted() override { return m_aborted; }
    size_t Read(char* buffer, size_t size, size_t count) override;
    int64_t GetBytesRead() const { return m_bytesRead; }

  private:
    CArchiveBase* m_archive;
    CWorkerCheckpoint* m_worker;
    int64_t m_bytesRead = 0;
    bool m_aborted = false;
};

#include "transfer/ArchiveItemFeeder.h"

#include <curl/curl.h>

namespace
{
const size_t kFeederChunk = 1024;
}

CArchiveItemFeeder::CArchiveItemFeeder(CArchiveBase* archive, CWorkerCheckpoint* worker)
    : m_archive(archive), m_worker(worker)
{
}

size_t CArchiveItemFeeder::Read(char* buffer, size_t size, size_t count)
{
    if (m_worker && !m_worker->ShouldContinue()) {
        // Ending the data here would store a cut file as if it were whole:
        // abort the transfer instead.
        m_aborted = true;
        return CURL_READFUNC_ABORT;
    }
    if (!m_archive)
        return 0;
    CArchiveItemBase* item = m_archive->GetCurrentItem();
    if (!item)
        return 0;
    size_t wanted = size * count;
    if (wanted > kFeederChunk)
        wanted = kFeederChunk;
    const int got = item->Read(buffer, static_cast<int>(wanted));
    if (got <= 0)
        return 0;
    m_bytesRead += got;
    return static_cast<size_t>(got);
}

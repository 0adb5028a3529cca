#include "transfer/TrafficLightCurlFeeder.h"

#include "package/Archive.h"
#include "transfer/FTPThread.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/PackagePath.h"

#include <cstring>
#include <curl/curl.h>

namespace
{
// A file hands the turn on once fewer bytes than this are left to read.
const int64_t kHandOverBytes = 16384;
} // namespace

CTrafficLightCurlFeeder::CTrafficLightCurlFeeder(CFTPThreadPool* pool, CFTPThread* thread, int32_t fileSize,
                                                 const wxString& path, CArchiveBase* archive,
                                                 size_t transactionId, bool handOverEarly, bool releaseAtEnd,
                                                 size_t chunkLimit)
    : m_pool(pool), m_thread(thread), m_fileSize(fileSize), m_path(path), m_archive(archive),
      m_transactionId(transactionId), m_handOverEarly(handOverEarly), m_releaseAtEnd(releaseAtEnd),
      m_chunkLimit(chunkLimit)
{
}

bool CTrafficLightCurlFeeder::IsAborted()
{
    return m_failed || m_pool->IsStopRequested();
}

bool CTrafficLightCurlFeeder::TakeLight()
{
    if (m_lightTaken)
        return true;
    if (!m_lightHeld)
        m_thread->Light().Wait();
    if (m_pool->IsStopRequested())
        return false;
    m_lightTaken = true;
    m_pool->TakeLight(m_thread->GetIndex());
    // The pool's queue was built from the same archive in the same order;
    // the entry under the light is this file's, or the archive changed.
    CArchiveEntryInfo entry;
    if (!m_archive || !m_archive->NextItem(entry)) {
        m_failed = true;
        return false;
    }
    wxString mapped;
    if (!MapArchiveEntryPath(entry.name, m_pool->GetPackagePrefix(), mapped) || mapped != m_path ||
        entry.size != m_fileSize) {
        m_pool->Log(wxString::Format(
            "Thread %i expected %s (%i bytes) in the archive but found %s (%i bytes)\n", m_thread->GetIndex(),
            m_path, m_fileSize, wxString::FromUTF8(entry.name), entry.size));
        m_failed = true;
        return false;
    }
    return true;
}

void CTrafficLightCurlFeeder::PassTurnOnce()
{
    if (m_turnPassed)
        return;
    m_turnPassed = true;
    m_pool->PassTurn(m_thread->GetIndex());
}

void CTrafficLightCurlFeeder::ReleaseLightOnce()
{
    if (m_lightReleased)
        return;
    m_lightReleased = true;
    m_pool->FileDone(m_thread->GetIndex(), m_fileSize, m_path, m_transactionId);
    if (!m_keepLight)
        m_pool->ReleaseLight(m_thread->GetIndex());
}

bool CTrafficLightCurlFeeder::Prefetch(const wxString& name, int index, int count)
{
    if (!TakeLight())
        return false;
    m_data.resize(static_cast<size_t>(m_fileSize));
    while (m_bytesRead < m_fileSize) {
        CArchiveItemBase* item = m_archive->GetCurrentItem();
        const int got = item ? item->Read(&m_data[static_cast<size_t>(m_bytesRead)],
                                          static_cast<int>(m_fileSize - m_bytesRead))
                             : 0;
        if (got <= 0) {
            m_failed = true;
            return false;
        }
        m_bytesRead += got;
    }
    // The page shows the file whose data is being read, as for streamed files.
    m_thread->ReportWhileHoldingLight(0, 0, m_fileSize, m_fileSize, name, index, count);
    m_prefetched = true;
    PassTurnOnce();
    ReleaseLightOnce();
    return true;
}

bool CTrafficLightCurlFeeder::Restart()
{
    if (!m_prefetched)
        return false;
    m_dataOffset = 0;
    return true;
}

size_t CTrafficLightCurlFeeder::Read(char* buffer, size_t size, size_t count)
{
    if (m_prefetched) {
        if (m_pool->IsStopRequested())
            return CURL_READFUNC_ABORT;
        size_t n = size * count;
        if (n > m_data.size() - m_dataOffset)
            n = m_data.size() - m_dataOffset;
        memcpy(buffer, m_data.data() + m_dataOffset, n);
        m_dataOffset += n;
        return n;
    }
    // Once the light is passed on, the archive belongs to the next file.
    if (m_lightReleased)
        return 0;
    if (!m_lightTaken && !TakeLight()) {
        m_failed = true;
        return CURL_READFUNC_ABORT;
    }
    if (m_pool->IsStopRequested()) {
        m_pool->Log(
            wxString::Format("Thread %i is aborting its read op (path %s)\n", m_thread->GetIndex(), m_path));
        m_failed = true;
        return CURL_READFUNC_ABORT;
    }
    size_t wanted = size * count;
    if (wanted > m_chunkLimit)
        wanted = m_chunkLimit;
    const int64_t left = m_fileSize - m_bytesRead;
    if (static_cast<int64_t>(wanted) > left)
        wanted = static_cast<size_t>(left);
    int got = 0;
    if (wanted > 0) {
        CArchiveItemBase* item = m_archive->GetCurrentItem();
        got = item ? item->Read(buffer, static_cast<int>(wanted)) : 0;
        if (got <= 0) {
            // The archive ended inside the file: storing it would leave a
            // cut file that looks complete.
            m_failed = true;
            return CURL_READFUNC_ABORT;
        }
    }
    m_bytesRead += got;
    if (m_handOverEarly && m_fileSize - m_bytesRead < kHandOverBytes)
        PassTurnOnce();
    if (m_releaseAtEnd && (got == 0 || m_bytesRead >= m_fileSize))
        ReleaseLightOnce();
    return static_cast<size_t>(got);
}

bool CTrafficLightCurlFeeder::Complete()
{
    if (!m_lightTaken && !TakeLight())
        return false;
    if (!m_lightReleased) {
        char scratch[8192];
        while (m_bytesRead < m_fileSize) {
            CArchiveItemBase* item = m_archive->GetCurrentItem();
            int64_t wanted = m_fileSize - m_bytesRead;
            if (wanted > static_cast<int64_t>(sizeof(scratch)))
                wanted = sizeof(scratch);
            const int got = item ? item->Read(scratch, static_cast<int>(wanted)) : 0;
            if (got <= 0) {
                m_failed = true;
                return false;
            }
            m_bytesRead += got;
        }
    }
    PassTurnOnce();
    ReleaseLightOnce();
    return true;
}

/*
 * Feeds libcurl's upload reads for one file from an archive that several pool threads share,
 * taking turns by sequence number: the pool's light for this file's sequence must be held before
 * the archive is read, and it is passed on once the file's bytes have been consumed. The data
 * reaches libcurl in one of two ways. Read streams it straight from the archive, or Prefetch
 * copies it all into memory first so the light can be released early. Complete drains whatever is
 * left, so the archive stands after this entry. The flags m_lightTaken and m_lightReleased make
 * sure the light is taken once and released once, whichever of these paths runs first.
 */
#include "transfer/TrafficLightCurlFeeder.h"

#include "package/Archive.h"
#include "transfer/FTPThread.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/PackagePath.h"
#include "transfer/UploadWorkItem.h"

#include <cstring>
#include <curl/curl.h>

CTrafficLightCurlFeeder::CTrafficLightCurlFeeder(CFTPThreadPool* pool, CFTPThread* thread,
                                                 const CUploadWorkItem& item, CArchiveBase* archive,
                                                 size_t chunkLimit)
    : m_pool(pool), m_thread(thread), m_fileSize(item.size), m_path(item.path), m_sequence(item.sequence),
      m_archive(archive), m_chunkLimit(chunkLimit)
{
}

// libcurl polls this; a failure of this file alone aborts it just as a stop of the whole pool
// does.
bool CTrafficLightCurlFeeder::IsAborted()
{
    return m_failed || m_pool->IsStopRequested();
}

bool CTrafficLightCurlFeeder::TakeLight()
{
    if (m_lightTaken)
        return true;
    // Blocks until the pool grants this thread the light for m_sequence, or returns false when the
    // pool stops.
    if (!m_pool->WaitForLight(m_thread->GetIndex(), m_sequence))
        return false;
    // Set as soon as the light is held, so that later calls from Read, Prefetch or Complete do not
    // wait again.
    m_lightTaken = true;
    // The pool's queue was built from the same archive in the same order;
    // the entry under the light is this file's, or the archive changed.
    CArchiveEntryInfo entry;
    if (!m_archive || !m_archive->NextItem(entry)) {
        m_failed = true;
        return false;
    }
    wxString mapped;
    // Both the mapped path and the size must match the work item; otherwise the bytes that follow
    // belong to another file.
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

void CTrafficLightCurlFeeder::ReleaseLightOnce()
{
    if (m_lightReleased)
        return;
    m_lightReleased = true;
    // The pool is told of the finished size before the light moves on; the second argument is
    // false only for entries that are read past.
    m_pool->FileDone(m_fileSize, !m_readPastOnly);
    m_pool->ReleaseLight(m_thread->GetIndex(), m_sequence);
}

bool CTrafficLightCurlFeeder::Prefetch(int index, int count)
{
    if (!TakeLight())
        return false;
    m_data.resize(static_cast<size_t>(m_fileSize));
    // An archive item may return fewer bytes than asked, so the loop keeps reading until the
    // file's full size is in memory. A zero-byte file reads nothing.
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
    m_thread->ReportWhileHoldingLight(0, 0, m_fileSize, m_fileSize, m_path, index, count);
    m_prefetched = true;
    ReleaseLightOnce();
    return true;
}

bool CTrafficLightCurlFeeder::Restart()
{
    // Only in-memory data can be sent again; streamed bytes are already gone from the archive, so
    // a streamed transfer cannot rewind.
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
        // Example: with 10000 bytes prefetched and libcurl asking for 16384, the first call copies
        // 10000 and the next returns 0, which ends the upload.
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
    // Each read is capped first by m_chunkLimit and then by the bytes left. Example: a 10000-byte
    // file with a 4096 limit gives 4096, 4096 and 1808, and the last read releases the light.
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
    // A zero-size file asks for nothing and gets 0, so it releases the light on its first call;
    // libcurl sees the 0 as the end of the data.
    if (got == 0 || m_bytesRead >= m_fileSize)
        ReleaseLightOnce();
    return static_cast<size_t>(got);
}

bool CTrafficLightCurlFeeder::Complete()
{
    if (!m_lightTaken && !TakeLight())
        return false;
    // After a prefetch the light is already released and nothing is left to read; ReleaseLightOnce
    // then does nothing.
    if (!m_lightReleased) {
        // Unsent bytes are read into this buffer and discarded, 8192 at most per call, only to
        // move the archive past the entry.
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
    ReleaseLightOnce();
    return true;
}

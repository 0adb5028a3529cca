// Runs of small new files over SFTP on the thread's own SFTP channel, which
// sends a whole run without waiting on each answer. Files that may replace
// one on the server keep the transfer session's way (FTPThreadReplace.cpp),
// and any file the channel could not store is sent by the transfer session
// again, which reports what goes wrong with its usual texts.
#include "transfer/FTPThread.h"

#include "state/AccountRecord.h"
#include "state/TransactionManager.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/SftpPipeline.h"
#include "transfer/TrafficLightCurlFeeder.h"
#include "transfer/UrlEscaping.h"

namespace
{

// Seconds to reach the server, as the transfer session allows.
const int kConnectSeconds = 10;
// libcurl's mode for a new file when the run asks for none.
const int kDefaultFileMode = 0644;

} // namespace

bool CFTPThread::ChannelReady(const wxString& url)
{
    if (m_pipelineGivenUp)
        return false;
    if (!m_pipeline)
        m_pipeline.reset(new CSftpPipeline);
    if (m_pipeline->IsConnectedTo(url))
        return true;
    if (m_pipeline->Connect(url, kConnectSeconds, [this] { return m_pool->PassPauseGate(); })) {
        m_pool->Log(
            wxString::Format("Thread %i sends runs of small files on its own SFTP channel\n", m_index));
        return true;
    }
    // Once is enough: the transfer session sends this thread's files.
    m_pipelineGivenUp = true;
    if (!m_pool->IsStopRequested())
        m_pool->Log(
            wxString::Format("Thread %i sends its files one at a time: its own SFTP channel could not "
                             "be opened (%s)\n",
                             m_index, m_pipeline->GetLastError()));
    m_pipeline.reset();
    return false;
}

bool CFTPThread::SendRunTogether(const std::vector<CUploadWorkItem>& run,
                                 std::vector<std::unique_ptr<CTrafficLightCurlFeeder>>& feeders)
{
    if (GetAccountRecord().protocol != PROTOCOL_SFTP || !m_sessionConnected || !CSftpPipeline::IsEnabled())
        return true;
    const wxString folderUrl = FolderUrl(run.front().target, true);
    std::vector<size_t> chosen;
    for (size_t i = 0; i < run.size(); ++i)
        if (GoesUpUnreplaced(run[i]))
            chosen.push_back(i);
    if (chosen.empty() || !ChannelReady(folderUrl))
        return true;

    std::vector<CSftpUpload> uploads(chosen.size());
    std::vector<size_t> ids(chosen.size());
    for (size_t n = 0; n < chosen.size(); ++n) {
        const CUploadWorkItem& item = run[chosen[n]];
        uploads[n].path = CSftpPipeline::PathOfUrl(folderUrl + EscapeUrlPath(item.path));
        uploads[n].data = &feeders[chosen[n]]->PrefetchedData();
        const int mode = m_pool->CreationModeOf(item.path);
        uploads[n].mode = mode >= 0 ? mode : kDefaultFileMode;
        if (uploads[n].path.empty())
            return true;
    }
    // Every file is on record before its first request goes out.
    for (size_t n = 0; n < chosen.size(); ++n) {
        const CUploadWorkItem& item = run[chosen[n]];
        ids[n] = RecordDirect(item);
    }
    if (!RecordIsSafe(run[chosen.front()]))
        return false;
    const CSftpPipeline::EResult result =
        m_pipeline->Send(uploads, [this] { return m_pool->PassPauseGate(); });
    if (result == CSftpPipeline::EResult::STOPPED || m_pool->IsStopRequested())
        return false;
    if (result == CSftpPipeline::EResult::BROKEN) {
        // A link that broke once may break again: the transfer session,
        // which retries and reconnects, sends this thread's files from now on.
        m_pool->Log(
            wxString::Format("Thread %i sends its files one at a time: its own SFTP channel failed (%s)\n",
                             m_index, m_pipeline->GetLastError()));
        m_pipelineGivenUp = true;
    }
    for (size_t n = 0; n < chosen.size(); ++n) {
        const CUploadWorkItem& item = run[chosen[n]];
        std::unique_ptr<CTrafficLightCurlFeeder>& feeder = feeders[chosen[n]];
        // A refused file is sent once more the usual way: a passing fault
        // goes unnoticed, a lasting one is reported with the server's words.
        if (!uploads[n].stored && uploads[n].status != 0)
            m_pool->Log(wxString::Format("Thread %i: the SFTP server refused %s on the thread's own channel "
                                         "(status %u); sending it again\n",
                                         m_index, item.path, uploads[n].status));
        if (!uploads[n].stored && !SendFile(item, item.path, feeder.get()))
            return false;
        if (uploads[n].stored && !CompleteOrReport(*feeder, item))
            return false;
        m_pool->FileStored(ids[n]);
        feeder.reset();
    }
    return true;
}

#pragma once
// One connection of the upload pool: a joinable thread with its own
// persistent transfer session.
#include "state/ServerCapabilities.h"
#include "transfer/CurlManager.h"
#include "transfer/CurlProgress.h"
#include "transfer/UploadWorkItem.h"

#include <atomic>
#include <memory>
#include <vector>
#include <wx/thread.h>

class CFTPThreadPool;
class CArchiveBase;
class CTrafficLightCurlFeeder;
class CSftpPipeline;

class CFTPThread : public wxThread, public CCurlProgress
{
  public:
    CFTPThread(int index, CFTPThreadPool* pool, CArchiveBase* archive, int mode, bool deleteBeforeUpload);
    ~CFTPThread() override;

    int GetIndex() const { return m_index; }
    CCurlManager& Session() { return m_session; }
    // Set while the thread reads archive data; only then its progress shows.
    void SetHoldsLight(bool holds) { m_holdsLight = holds; }
    // A progress report of the file being read, passed on like the session's.
    bool ReportWhileHoldingLight(double downloadTotal, double downloadNow, double uploadTotal,
                                 double uploadNow, const wxString& name, int index, int count);

    bool OnProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                    const wxString& name, int index, int count) override;
    void OnComplete() override {}
    void OnStart() override {}

  protected:
    ExitCode Entry() override;

  private:
    void RunUploads();
    void RunJobItems();
    bool UploadBufferedRun(const std::vector<CUploadWorkItem>& run);
    bool CreateFolders(const CUploadWorkItem& item);
    // SFTP: the run's files that replace nothing go up together on the
    // thread's own SFTP channel; each one sent loses its feeder. False only
    // when a file failed and was reported, or the pool stops
    // (FTPThreadSftp.cpp).
    bool SendRunTogether(const std::vector<CUploadWorkItem>& run,
                         std::vector<std::unique_ptr<CTrafficLightCurlFeeder>>& feeders);
    // The file cannot be one the server holds already, or may be overwritten.
    bool GoesUpUnreplaced(const CUploadWorkItem& item);
    bool ChannelReady(const wxString& url);
    bool UploadFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched);
    // Sends the item's data to path (its own or a temporary name).
    bool SendFile(const CUploadWorkItem& item, const wxString& path, CTrafficLightCurlFeeder* prefetched);
    void RemovePartialFile(const CUploadWorkItem& item, const wxString& path);
    // Reports the last command's failure; what reached the server of the
    // file under partialPath (when given) is removed first.
    void ReportUploadFailure(const CUploadWorkItem& item, int rc, const wxString& partialPath = wxString());
    // A file that may be on the server already (FTPThreadReplace.cpp).
    bool ReplaceFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched);
    bool ReplaceOwnFile(const CUploadWorkItem& item, const wxString& temporary, size_t id);
    // The new file could not take its place: reported, and its temporary
    // copy removed.
    void FailIntoPlace(const CUploadWorkItem& item, const wxString& temporary, int rc);
    bool MakeKeptFolder(const CUploadWorkItem& item);
    bool RestoreKeptFile(const CUploadWorkItem& item);
    // The last command failed because its file was not there.
    bool MissingFileReply() const;
    bool SkipFile(const CUploadWorkItem& item);
    bool PassFolderItem(const CUploadWorkItem& item);
    bool CompleteOrReport(CTrafficLightCurlFeeder& feeder, const CUploadWorkItem& item);
    void ReportArchiveError(const CUploadWorkItem& item);
    bool DeleteItem(const CUploadWorkItem& item);
    bool ChangePermissions(const CUploadWorkItem& item);
    wxString FolderUrl(const CTarget& target, bool homeRelative) const;
    wxString FailureText() const;
    size_t ChunkLimit();

    int m_index;
    CFTPThreadPool* m_pool;
    CArchiveBase* m_archive;
    int m_mode;
    bool m_deleteBeforeUpload;
    bool m_useServerPermissions;
    CServerCapabilities m_capabilities;
    CCurlManager m_session;
    std::atomic<bool> m_holdsLight{false};
    // The transfer session's connection is up: only then may the thread's
    // own SFTP channel take a connection more, so that a server that allows
    // a few connections per account gives them to the transfer sessions.
    bool m_sessionConnected = false;
    std::unique_ptr<CSftpPipeline> m_pipeline;
    bool m_pipelineGivenUp = false;
};

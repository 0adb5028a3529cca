#pragma once
// One connection of the upload pool: a joinable thread with its own
// persistent transfer session.
#include "state/ServerCapabilities.h"
#include "state/TransactionManager.h"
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
    // The file goes straight to its place: nothing of the site's owner can
    // be there (its folder was made by this run, or its listing lacks it),
    // or an earlier attempt of this installation put it there that way.
    bool GoesUpUnreplaced(const CUploadWorkItem& item);
    // The transaction of a file that goes straight up: the earlier attempt's
    // when there is one, else a new one.
    size_t RecordDirect(const CUploadWorkItem& item);
    // False (reported) when the journal can no longer keep what is recorded.
    bool RecordIsSafe(const CUploadWorkItem& item);
    bool ChannelReady(const wxString& url);
    bool UploadFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched);
    // Sends the item's data to path (its own or a temporary name).
    bool SendFile(const CUploadWorkItem& item, const wxString& path, CTrafficLightCurlFeeder* prefetched);
    void RemovePartialFile(const CUploadWorkItem& item, const wxString& path);
    // Reports the last command's failure; what reached the server of the
    // file under partialPath (when given) is removed first.
    void ReportUploadFailure(const CUploadWorkItem& item, int rc, const wxString& partialPath = wxString());
    // The same for a failure whose reply was read before other commands.
    void ReportUploadFailure(const CUploadWorkItem& item, int rc, long response, const wxString& serverText,
                             const wxString& partialPath);
    // The replace protocol (FTPThreadReplace.cpp, steps in
    // state/ReplaceProtocol.h): a file that may be on the server already,
    // one an earlier attempt left on the way, and the undo of either.
    bool ReplaceFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched);
    bool ResumeReplacement(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched,
                           const CTransaction& earlier, size_t id);
    bool SendAndPlace(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched,
                      const wxString& staging, const wxString& kept, size_t id);
    bool PlaceStaging(const CUploadWorkItem& item, const wxString& staging, const wxString& kept, size_t id,
                      bool turnBack);
    // The file's data is read past without sending it (it is in place).
    bool PassFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched);
    bool MakePrivateFolder(const CUploadWorkItem& item);
    // What the private folder that holds path held before this run changed
    // it; false when it could not be read (nothing may be decided then).
    bool ReadWitnesses(const CTarget& target, const wxString& privateFolder);
    bool UndoReplacement(const CUploadWorkItem& item);
    // After a rename of path failed: whether nothing is at path (SFTP says
    // so; over FTP the folder's listing is asked).
    bool PlaceIsEmpty(const CTarget& target, const wxString& path);
    // Whether the listing of path's folder lacks it; false when the folder
    // cannot be listed and is not proven absent itself.
    bool IsGone(const CTarget& target, const wxString& path, int depth = 4);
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

#pragma once
// Uploads a package's files over several connections at once, and deletes or
// changes the permissions of many remote items.
//
// The archive can only be read front to back. An idle thread takes the next
// work items from the queue, and each item is numbered with its place in the
// archive; the light lets the thread whose item is next read archive data, so
// the entries are read strictly in order while up to n transfers run at once.
// The light goes on as soon as a file's data is read: files of up to 1 MB are
// read into memory before their transfer, larger ones are read while they are
// sent. A thread that waits for nothing but the light never holds up another
// thread's transfer, so a slow file on one connection does not stop the rest.
#include "package/Archive.h"
#include "state/ServerCapabilities.h"
#include "state/Target.h"
#include "state/TransactionManager.h"
#include "transfer/CurlProgress.h"
#include "transfer/InstallerListener.h"
#include "transfer/ReplacedFiles.h"
#include "transfer/UploadWorkItem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <wx/string.h>

// A permission text as the package gives it: "644" as 0644; -1 for anything
// that is not up to four octal digits.
int ParseModeText(const wxString& text);

class CFTPThread;

enum EPoolMode {
    POOL_UPLOAD = 0,
    POOL_DELETE = 2,
    POOL_PERMISSIONS = 3,
    POOL_PERMISSIONS_ALL = 4,
};

class CFTPThreadPool : public CCurlProgress
{
  public:
    CFTPThreadPool(bool useServerPermissions, bool permissionsInOnePass,
                   const CServerCapabilities& capabilities, CCurlProgress* outerProgress,
                   CInstallerListener* listener, CTransactionManager* transactions,
                   const wxString& packagePrefix);
    ~CFTPThreadPool() override;
    CFTPThreadPool(const CFTPThreadPool&) = delete;
    CFTPThreadPool& operator=(const CFTPThreadPool&) = delete;

    void SetRollbackSink(CRollbackCallback* sink) { m_rollbackSink = sink; }
    void SetChmodSink(CChmodCallback* sink) { m_chmodSink = sink; }

    // Reads every entry header once (skipping data) and queues one item per
    // entry. False, with the error reported as step 1, when an entry's name
    // would leave the package folder or the archive cannot be walked; nothing
    // may be uploaded then. The archive is remembered for RunUpload.
    bool BuildQueue(const CTarget& target, CArchiveBase* archive);
    const std::vector<CUploadWorkItem>& GetItems() const { return m_items; }
    // The items with the permissions the permission step will give them.
    void SetItems(const std::vector<CUploadWorkItem>& items) { m_items = items; }
    // SFTP: the upload creates every file and folder that the permission
    // step would change with that mode at once (its queued permission).
    void CreateWithFinalModes(bool on) { m_createWithFinalModes = on; }
    // The mode an upload of this run asks for when it creates the item, -1
    // for libcurl's default (0644 for files, 0755 for folders).
    int CreationModeOf(const wxString& path) const;
    // The permission that a permission job of this mode gives the item;
    // false when it leaves the item as it is.
    bool PermissionToSet(const CUploadWorkItem& item, int mode, wxString& permission) const;
    int64_t GetTotalBytes() const { return m_totalBytes; }
    int GetFileCount() const { return m_fileCount; }

    // Uploads the queued items, reading their data from archive, which must
    // be open before its first entry (by default the one of BuildQueue,
    // reopened by the caller). False when stopped or refused.
    bool RunUpload(int threadCount, const CTarget& target, bool deleteBeforeUpload,
                   CArchiveBase* archive = nullptr);
    // Delete (mode 2) or permission jobs (modes 3, 4). Folders are handled
    // after everything below them, in passes, unless permissions go in one.
    bool RunJob(int threadCount, const std::vector<CUploadWorkItem>& items, int mode);
    // The removal of recorded remote transactions, folders marked with "/".
    // madeFolder: a folder the installation made outside the record (its
    // package folder), so that the folders recorded inside it are its own.
    static std::vector<CUploadWorkItem> ItemsFromTransactions(const std::vector<CTransaction>& transactions,
                                                              const wxString& madeFolder = wxString());

    // Called from the GUI thread while a run goes on.
    void Suspend();
    void Resume();
    void Stop();
    void SetSpeed(int kbPerSecond);
    bool IsStopRequested() const { return m_stopRequested; }

    // CCurlProgress: reports of the thread that holds the light, forwarded
    // to the outer sink.
    bool OnProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                    const wxString& name, int index, int count) override;
    void OnComplete() override {}
    void OnStart() override {}

    // Services of the threads.
    // Jobs: waits for the next item of the current pass; false at the end.
    bool TakeNextItem(CUploadWorkItem& item);
    // Uploads: the next item and, when it is a file of at most maxBytes still
    // to send, the files still to send that follow it in the same folder, up
    // to maxFiles and maxBytes in all. One connection sends such a run
    // without changing folders. False when nothing is left.
    bool TakeNextRun(size_t maxFiles, int32_t maxBytes, std::vector<CUploadWorkItem>& run);
    // 0: create it yourself, 1: exists, 2: another thread is creating it.
    int ClaimFolder(const wxString& path);
    // made: this run created it (rather than found it).
    void FolderCreated(const wxString& path, bool made = true);
    bool FolderWasMade(const wxString& path);
    // Waits until the folder's state changes, at most the given time.
    void WaitForFolder(const wxString& path, int milliseconds);
    // Blocks until the archive entry with this sequence number is next to be
    // read; false once the pool is stopping.
    bool WaitForLight(int index, size_t sequence);
    void ReleaseLight(int index, size_t sequence);
    // The file's data was read: its bytes count as done, and as sent in this
    // run unless the file was sent by an earlier one (the speed and the time
    // left go by these).
    void FileDone(int32_t size, bool sentNow);
    // The server confirmed the file: a later run may skip it.
    void FileStored(size_t transactionId);
    CReplacedFiles& Replaced() { return m_replaced; }
    size_t RecordTransaction(int kind, const wxString& path, const CTarget& target, int32_t size);
    size_t RecordReplacement(const wxString& path, const CTarget& target, int32_t size,
                             const wxString& staging, const wxString& kept);
    void MarkPlaceEmpty(size_t transactionId);
    // The newest transaction of the path, when an earlier attempt of this
    // installation recorded it.
    bool NewestTransaction(const wxString& path, CTransaction& transaction, size_t& transactionId) const;
    bool RecordIsSafe() const;
    void WaitRecordDurable() const;
    bool IsUploaded(const wxString& path) const;
    // A delete or permission item succeeded: counted and reported.
    void ItemDone(int mode, const wxString& path, int32_t bytes);
    // A job item was handled, whatever the outcome.
    void ItemFinished();
    // A removal left its item (the run's result becomes false; nobody is
    // asked).
    void ItemFailed() { m_failed = true; }
    void ReportError(int mode, int result, long response, const wxString& text, bool offerReport,
                     bool waitForAnswer);
    void Log(const wxString& text);
    // Blocks while the pool is paused; false once it is stopping.
    bool PassPauseGate();
    int GetSpeed();
    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }
    CArchiveBase* GetArchive() const { return m_archive; }
    const CServerCapabilities& GetCapabilities() const { return m_capabilities; }
    bool UsesServerPermissions() const { return m_useServerPermissions; }
    const wxString& GetPackagePrefix() const { return m_packagePrefix; }

  private:
    bool StartThreads(int threadCount, int mode, bool deleteBeforeUpload);
    void JoinThreads();
    bool RunPass(std::vector<CUploadWorkItem>& ready);
    void FinishRun();
    // Posts every token and opens every gate, so that no thread stays blocked.
    void WakeAll();

    std::atomic<bool> m_stopRequested{false};
    bool m_errorReported = false;
    // Some item failed in this run, shown or not.
    std::atomic<bool> m_failed{false};
    int m_mode = POOL_UPLOAD;
    std::mutex m_queueLock;
    std::mutex m_folderLock;
    std::mutex m_accountingLock;
    std::mutex m_logLock;
    std::mutex m_speedLock;
    std::mutex m_errorLock;
    // The pause gate: closed by Suspend and by an error report, opened by
    // Resume and Stop; every progress report passes through it.
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    bool m_paused = false;
    // Run state, so that Stop can wait for the end of a run.
    std::mutex m_runLock;
    std::condition_variable m_runChanged;
    bool m_running = false;
    std::mutex m_threadsLock;
    std::vector<CFTPThread*> m_threads;

    std::vector<CUploadWorkItem> m_items;
    std::deque<CUploadWorkItem> m_queue;
    int m_nextFileNumber = 0;
    size_t m_nextSequence = 0;
    // The sequence number of the archive entry to be read next.
    std::mutex m_lightLock;
    std::condition_variable m_lightChanged;
    size_t m_lightSequence = 0;
    // Jobs: items handed out in the current pass and still being worked on.
    std::condition_variable m_queueChanged;
    int m_inFlight = 0;
    bool m_jobOpen = false;

    // 2: being created, 1: found, 3: made by this run (reported as 1).
    std::map<wxString, int> m_folderStates;
    std::condition_variable m_folderChanged;
    CCurlProgress* m_outerProgress;
    CInstallerListener* m_listener;
    CTransactionManager* m_transactions;
    CTarget m_target;
    wxString m_packagePrefix;
    CServerCapabilities m_capabilities;
    bool m_useServerPermissions;
    bool m_permissionsInOnePass;
    bool m_createWithFinalModes = false;
    std::map<wxString, int> m_creationModes;
    int m_speed = 0;
    int64_t m_totalBytes = 0;
    int m_fileCount = 0;
    int m_doneCount = 0;
    int64_t m_doneBytes = 0;
    int m_itemTotal = 0;
    CArchiveBase* m_archive = nullptr;
    std::string m_archivePath;
    CRollbackCallback* m_rollbackSink = nullptr;
    CChmodCallback* m_chmodSink = nullptr;
    CReplacedFiles m_replaced;

    friend class CFTPThread;
};

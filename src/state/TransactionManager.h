#pragma once
// The record of every folder and file an installation created, with the
// target it was created on, and the installation log. The record lets a
// stopped installation skip what is done, and lets an abandoned or retargeted
// installation be undone. An observer (the install journal) may keep a copy
// of it on disk.
#include "state/Target.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include <wx/hashmap.h>
#include <wx/string.h>

enum ETransactionKind {
    TRANSACTION_FOLDER = 0,
    TRANSACTION_FILE = 1,
};

enum ETransactionType {
    TRANSACTION_REMOTE = 1, // FTP/SFTP: the path is the remote path
    TRANSACTION_LOCAL = 2,  // the path is a local path
};

class CTransaction
{
  public:
    virtual ~CTransaction() = default;

    bool done = false;
    int32_t kind = TRANSACTION_FOLDER;
    wxString path;
    int32_t type = TRANSACTION_REMOTE;
    int32_t size = 0; // bytes of a file, 0 for a folder
    CTarget target;
    // A file that may take the place of one already there goes through the
    // replace protocol (state/ReplaceProtocol.h): staging is where its new
    // bytes are written, keptAside where the file in its place is kept
    // (both in the private folder, the same kind of path as path). Both are
    // empty for an item whose place was proven empty: path is then the
    // installation's own.
    wxString staging;
    wxString keptAside;
    // The replace protocol found the place empty before the new file went in.
    bool placeWasEmpty = false;

    bool IsReplacement() const { return !keptAside.empty(); }
};

// Told of every change of the record, in recording order, with the
// record's lock held (so calls never overlap), on the thread that made the
// change.
class CTransactionObserver
{
  public:
    virtual ~CTransactionObserver() = default;
    // narrowPath: the path as the caller gave it (the record keeps it wide).
    // A replacement comes with its staging and kept names.
    virtual void OnTransactionAdded(size_t index, const CTransaction& transaction,
                                    const std::string& narrowPath) = 0;
    // urgent: the line must reach the file at once (a folder: an undo removes
    // only folders whose making is on record).
    virtual void OnTransactionDone(size_t index, bool urgent) = 0;
    virtual void OnPlaceEmpty(size_t index) = 0;
    // The whole record, when the observer is attached and whenever the
    // indexes change (transactions were forgotten).
    virtual void OnRecordRewritten(const std::vector<CTransaction>& record) = 0;
    // Whether everything handed over so far reached the file; false once
    // writing failed.
    virtual bool Healthy() const = 0;
    // Blocks until everything handed over so far is on the disk (not only
    // with the kernel), where the observer flushes at all.
    virtual void WaitDurable() {}
    // The installation is about to change something on its target (its
    // work folder) that is not a transaction of its own.
    virtual void OnChangesBegin() {}
    // The installation created the package folder itself.
    virtual void OnPackageFolderCreated() {}
};

class CTransactionManager
{
  public:
    CTransactionManager();
    virtual ~CTransactionManager();
    CTransactionManager(const CTransactionManager&) = delete;
    CTransactionManager& operator=(const CTransactionManager&) = delete;

    // Appends a transaction that is not done yet and logs its path.
    size_t AddTransaction(int type, int kind, const std::string& path, const CTarget& target, int32_t size);
    // Appends a file that takes the place of whatever is at path through
    // the replace protocol, with its staging and kept names.
    size_t AddReplacement(int type, const std::string& path, const CTarget& target, int32_t size,
                          const wxString& staging, const wxString& keptAside);
    // Marks the transaction done and answers a copy of it. An index that is not
    // in the record changes nothing and answers a transaction that is not done.
    CTransaction MarkDone(size_t index);
    // The replacement found its place empty (step 3 of the replace
    // protocol): recorded before the new file goes there.
    void MarkPlaceEmpty(size_t index);
    // Whether the newest transaction of that type with exactly this path is done.
    bool IsDone(int type, const wxString& path) const;
    bool IsDone(int type, const std::string& path) const;
    // The newest transaction of that type with exactly this path, and its
    // index; false when there is none.
    bool Newest(int type, const wxString& path, CTransaction& transaction, size_t& index) const;
    // Whether what was recorded so far is safe in the journal (true without
    // one): an installation that cannot keep its journal must not go on
    // changing things.
    bool RecordIsSafe() const;
    // Waits until the journal holds what was recorded on the disk itself.
    void WaitRecordDurable() const;
    // Before the first change on the target that is not a transaction (the
    // work folder): the journal is there from then on.
    void ChangesBegin();
    void NotePackageFolderCreated();
    // Whether the installation made its package folder (this run, or the
    // earlier run being continued or undone, as its journal says): folders
    // recorded inside it cannot have been there before.
    bool PackageFolderMade() const;
    void SetPackageFolderMade() { m_packageFolderMade = true; }
    // Copies of the transactions of that type, in recording order.
    std::vector<CTransaction> CollectByType(int type) const;
    // Transactions of that type made on another target: for remote ones another
    // host, user name, password, remote folder or port; for local ones another
    // local folder.
    bool HasOtherTargets(int type, const CTarget& target) const;
    void ForgetOtherTargets(int type, const CTarget& target);
    size_t GetCount() const;
    // Forgets the transactions of that type made on this very target (an
    // earlier run's record, once it was undone).
    void ForgetTarget(int type, const CTarget& target);
    // Appends a transaction as an earlier run recorded it (done, staging,
    // kept and empty place as given); answers its index.
    size_t Restore(const CTransaction& transaction);
    // Null detaches. The new observer gets the whole record at once.
    void SetObserver(CTransactionObserver* observer);

    // The log. Entries may come from any thread; each is written whole and
    // flushed. Without an open log, entries are dropped.
    bool OpenLog(const std::string& path);
    void Log(const std::string& text);
    bool IsLogOpen() const;
    const std::string& GetLogPath() const { return m_logPath; }
    // The whole log as written so far.
    bool ReadLog(wxString& text) const;
    // Copies the log to a new temporary ".txt" file and opens it on the desktop.
    bool ShowLog() const;
    void CloseLog();

  private:
    size_t Append(CTransaction transaction, const std::string& narrowPath);
    void RebuildNewestIndex();
    // Drops the transactions of that type made on another target
    // (otherTargets) or on this one.
    void ForgetWhere(int type, const CTarget& target, bool otherTargets);

    mutable std::mutex m_recordLock;
    std::vector<CTransaction> m_transactions;
    // The newest transaction of each type and path: a resumed upload asks
    // about every file of the package, so the question must not walk the
    // whole record.
    std::map<int, std::unordered_map<wxString, size_t, wxStringHash, wxStringEqual>> m_newest;
    CTransactionObserver* m_observer = nullptr;
    std::atomic<bool> m_packageFolderMade{false};

    // Entries come from the user-interface, worker and upload threads; one lock
    // keeps their lines from interleaving.
    mutable std::mutex m_logLock;
    FILE* m_log = nullptr;
    std::string m_logPath;
    int32_t m_reserved = 0;
};

#pragma once
// The transaction record of one installation, kept on disk while it runs, so
// that after a crash or a power cut the next run on the same target can
// continue it or undo it. One file per target in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state, then "tessaly/journals"), named by
// a SHA-256 of the target's identity; the file holds no password.
//
// Format: text lines, each ending with "\n"; paths percent-escaped so that
// any byte (a newline in a file name too) is safe.
//   tessaly-journal 2
//   product <text>        version <text>        package <text>
//   type <1|2>            work-folder <name>    started <unix time>
// then one line per event:
//   add <index> <kind> <size> <path> [<staging> <kept>]
//   absent <index>        done <index>          sync
//   created package-folder                      commit
// An "add" with staging and kept names is a file that goes through the
// replace protocol (state/ReplaceProtocol.h), "absent" its step 3 when the
// place was empty; both names lie in the work folder's private folder.
// "commit": the installation finished, only its work folder is left to
// remove. "sync" follows each flush to the disk (what comes after the last
// one may not have reached it before a power cut). A cut or damaged tail is
// ignored. Version 1 journals (a "kept <index> <path>" line instead of the
// names in "add") are still read.
//
// The file is made when something of the installation is about to change
// (OnChangesBegin, or its first item): a run that changes nothing leaves
// none. Writing: every "add" and "absent" line reaches the file (the kernel)
// before the step it allows, so that a killed process loses none; "done"
// lines ride along with the next write. A thread of the journal's own
// flushes the file to the disk every half second while it changes (so that
// a slow disk never holds up the upload), at once for WaitDurable (before
// a file of the owner is moved), and Sync does at the end of each phase.
#include "state/TransactionManager.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CJournalHeader {
    std::string product;
    std::string productVersion;
    // What tells this package from another build of it (cheap to compute:
    // sizes and the descriptor's digest).
    std::string package;
    int type = TRANSACTION_REMOTE;
    std::string workFolder;
    int64_t started = 0;
    // The installation created the package folder itself (so undoing it
    // removes that folder once it is empty).
    bool packageFolderCreated = false;
};

// The private folder of a work folder ("<root>/<work folder>/kept", root as
// CInstallJournal::Root gives it), where the replace protocol's names lie.
std::string JournalPrivateFolder(const std::string& root, const std::string& workFolder);

// What a journal file holds.
struct CJournalContents {
    CJournalHeader header;
    // In recording order; the target is not kept in the file.
    std::vector<CTransaction> transactions;
    // Positions in transactions of the finished files that a continuing run
    // sends again: the last few, which the crash may have caught on the
    // server's side before their data was safe.
    std::vector<size_t> recheck;
    // Whether lines were ignored at the end (cut or damaged).
    bool damagedTail = false;
    // The installation had finished: only its work folder was left to remove.
    bool committed = false;
};

class CInstallJournal : public CTransactionObserver
{
  public:
    using CLogSink = std::function<void(const std::string&)>;

    // syncIntervalMs: how often the file is flushed to the disk while it
    // changes; zero or negative: only by Sync.
    CInstallJournal(const std::string& path, const CJournalHeader& header, const CTarget& target,
                    CLogSink log, int64_t syncIntervalMs = 500);
    ~CInstallJournal() override;
    CInstallJournal(const CInstallJournal&) = delete;
    CInstallJournal& operator=(const CInstallJournal&) = delete;

    const std::string& GetPath() const { return m_path; }
    // Writes what was buffered and flushes the file to the disk.
    void Sync();
    // Records that the installation finished (on the disk before it
    // returns): from then on its work folder with the kept files may go, and
    // an interrupted run is finished, never undone.
    bool Commit();
    // Stops writing and deletes the file (the installation finished or was
    // undone).
    void Remove();
    // Whether writing failed (then nothing more is written; logged once).
    bool Failed() const;

    // CTransactionObserver: only transactions of this journal's type and
    // target are written.
    void OnTransactionAdded(size_t index, const CTransaction& transaction,
                            const std::string& narrowPath) override;
    void OnTransactionDone(size_t index, bool urgent) override;
    void OnPlaceEmpty(size_t index) override;
    void OnRecordRewritten(const std::vector<CTransaction>& record) override;
    // The file is made here at the latest: something is about to change.
    void OnChangesBegin() override;
    void OnPackageFolderCreated() override;
    bool Healthy() const override;
    void WaitDurable() override;

    // The folder journals live in, created (0700) when missing. Empty when
    // there is no safe folder (no HOME, a link, a folder others can write);
    // why then says so.
    static std::string Folder(std::string& why);
    // What makes a target the same target: remote the protocol, host,
    // port, user name, remote folder and package folder; local the local
    // folder and package folder. Never the password.
    static std::string Identity(const CTarget& target, int type, int protocol);
    // The journal's file name for that identity (64 hex digits + ".journal").
    static std::string FileName(const std::string& identity);
    // The folder every path of the target's transactions lies in: the
    // package folder (remote, relative to the upload folder) or the local
    // folder and package folder (local).
    static std::string Root(const CTarget& target, int type);
    // Reads a journal. False (with why) when it cannot be used: missing,
    // not a regular file of this user, no complete header, a path that
    // leaves root, or a staging or kept name outside the private folder of
    // the journal's work folder.
    static bool Read(const std::string& path, const std::string& root, CJournalContents& contents,
                     std::string& why);
    // The work folder a journal names, from its header alone; empty when
    // it names none.
    static std::string WorkFolderOf(const std::string& path);

  private:
    bool Matches(const CTransaction& transaction) const;
    void Append(const std::string& line, bool writeNow);
    bool EnsureFile();
    bool WriteWhole(const std::string& text);
    std::string AddLine(size_t index, const CTransaction& transaction, const std::string& narrowPath) const;
    void WriteBuffer();
    void FlushLoop();
    void StopFlusher();
    void Fail(const std::string& what);
    std::string HeaderText() const;

    const std::string m_path;
    CJournalHeader m_header;
    const CTarget m_target;
    CLogSink m_log;

    mutable std::mutex m_lock;
    int m_fd = -1;
    bool m_failed = false;
    std::string m_buffer;
    std::vector<bool> m_written; // by the record's index: that transaction is in the file
    const int64_t m_syncIntervalMs;
    bool m_dirty = false;
    bool m_stopping = false;
    bool m_committed = false;
    bool m_changesBegun = false;
    // Lines appended so far, and how many of them a flush saw on the disk.
    uint64_t m_appended = 0;
    uint64_t m_durable = 0;
    bool m_urgent = false;
    std::condition_variable m_durableChanged;
    std::condition_variable m_wake;
    std::thread m_flusher;
};

// The SHA-256 of data as 64 lower-case hex digits.
std::string JournalDigest(const std::string& data);
// Journal text helpers, shared with the tests.
std::string EscapeJournalText(const std::string& text);
bool UnescapeJournalText(const std::string& text, std::string& out);

/*
 * Keeps the transaction record in memory behind one lock, with an index from type and path to the
 * newest entry, and tells an optional observer of every change while that lock is held. Additions
 * go through Append, which pushes the entry, updates the index and then logs the path outside the
 * record lock. Forgetting rebuilds the vector and the index, because indexes shift, and then hands
 * the observer the whole record. The log has its own lock and file handle, is created owner-only
 * without following links, and is read or copied only under that lock.
 */
#include "state/TransactionManager.h"

#include "platform/Encoding.h"
#include "platform/ShellOpener.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/filename.h>

namespace
{

// True for empty or whitespace-only text; such entries, a bare newline for instance, go to the log
// without a timestamp.
bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

std::string TimestampNow()
{
    time_t now = time(nullptr);
    struct tm local;
    // localtime_r rather than localtime: entries come from several threads and must not share one
    // static result. On failure the entry goes out unstamped.
    if (!localtime_r(&now, &local))
        return std::string();
    char stamp[64];
    size_t length = strftime(stamp, sizeof(stamp), "[%Y/%m/%d %H:%M:%S] ", &local);
    return std::string(stamp, length);
}

// Unknown types never count as another target, so ForgetTarget drops every entry of such a type
// and ForgetOtherTargets drops none.
bool IsOtherTarget(int type, const CTarget& recorded, const CTarget& current)
{
    if (type == TRANSACTION_REMOTE)
        return !recorded.SameRemoteAccount(current);
    if (type == TRANSACTION_LOCAL)
        return !recorded.SameLocalFolder(current);
    return false;
}

// The log and its copies lie in shared folders such as /tmp: they are never
// written through a link someone else placed under their name, and only their
// owner can read them.
FILE* OpenPrivateFile(const std::string& path, int extraFlags)
{
    // O_NOFOLLOW refuses a symbolic link at the final name, and the 0600 mode applies only when
    // the file is created. extraFlags is O_TRUNC for the log and O_EXCL for copies.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "w");
    // fdopen owns the descriptor only on success, so on failure it is closed here.
    if (!file)
        close(fd);
    return file;
}

bool CopyFileInChunks(const std::string& from, const std::string& to)
{
    FILE* source = fopen(from.c_str(), "rb");
    if (!source)
        return false;
    // O_EXCL makes the copy fail when anything already exists at the destination.
    FILE* copy = OpenPrivateFile(to, O_EXCL);
    if (!copy) {
        fclose(source);
        return false;
    }
    bool ok = true;
    char buffer[1024];
    for (;;) {
        size_t got = fread(buffer, 1, sizeof(buffer), source);
        if (got == 0)
            break;
        size_t written = fwrite(buffer, 1, got, copy);
        if (written != got) {
            ok = false;
            break;
        }
    }
    // fread answers 0 both at end of file and on error; ferror tells the two apart.
    if (ferror(source))
        ok = false;
    fclose(source);
    // Buffered bytes reach the file only at fclose, so a failing close counts as a failed copy.
    if (fclose(copy) != 0)
        ok = false;
    return ok;
}

} // namespace

CTransactionManager::CTransactionManager() = default;

CTransactionManager::~CTransactionManager()
{
    CloseLog();
}

// The record keeps the path converted from the code page; the observer and the log get the narrow
// form as given.
size_t CTransactionManager::AddTransaction(int type, int kind, const std::string& path, const CTarget& target,
                                           int32_t size)
{
    CTransaction transaction;
    transaction.done = false;
    transaction.kind = kind;
    transaction.path = FromAnsi(path);
    transaction.type = type;
    transaction.size = size;
    transaction.target = target;
    return Append(std::move(transaction), path);
}

// Always a file, not done and with placeWasEmpty false until MarkPlaceEmpty.
size_t CTransactionManager::AddReplacement(int type, const std::string& path, const CTarget& target,
                                           int32_t size, const wxString& staging, const wxString& keptAside)
{
    CTransaction transaction;
    transaction.kind = TRANSACTION_FILE;
    transaction.path = FromAnsi(path);
    transaction.type = type;
    transaction.size = size;
    transaction.target = target;
    transaction.staging = staging;
    transaction.keptAside = keptAside;
    return Append(std::move(transaction), path);
}

size_t CTransactionManager::Append(CTransaction transaction, const std::string& narrowPath)
{
    const int type = transaction.type;
    size_t index;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_transactions.push_back(std::move(transaction));
        index = m_transactions.size() - 1;
        // A path recorded again replaces its index entry: recorded at 3 and again at 7, it maps to
        // 7, so lookups see only the newest.
        m_newest[type][m_transactions.back().path] = index;
        // The observer is called before the lock is released, so its calls arrive in recording
        // order and never overlap.
        if (m_observer)
            m_observer->OnTransactionAdded(index, m_transactions.back(), narrowPath);
    }
    // Logged after the record lock is released, so a slow log write does not hold up record
    // queries.
    Log(narrowPath + "\n");
    return index;
}

// Replays the earlier run's flags to the observer in the order a live run produces them: added,
// then place empty, then done.
size_t CTransactionManager::Restore(const CTransaction& transaction)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_transactions.push_back(transaction);
    const size_t index = m_transactions.size() - 1;
    m_newest[transaction.type][transaction.path] = index;
    if (m_observer) {
        m_observer->OnTransactionAdded(index, transaction, ToAnsi(transaction.path));
        if (transaction.placeWasEmpty)
            m_observer->OnPlaceEmpty(index);
        if (transaction.done)
            m_observer->OnTransactionDone(index, transaction.kind == TRANSACTION_FOLDER);
    }
    return index;
}

// A newly attached observer gets the full record so its copy starts complete; detaching with null
// sends nothing.
void CTransactionManager::SetObserver(CTransactionObserver* observer)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_observer = observer;
    if (m_observer)
        m_observer->OnRecordRewritten(m_transactions);
}

void CTransactionManager::ForgetWhere(int type, const CTarget& target, bool otherTargets)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    std::vector<CTransaction> kept;
    kept.reserve(m_transactions.size());
    // Entries of other types always survive; an entry of this type goes when its other-target
    // answer equals otherTargets. Kept entries are moved into a new vector that is swapped in.
    for (CTransaction& transaction : m_transactions) {
        if (transaction.type == type && IsOtherTarget(type, transaction.target, target) == otherTargets)
            continue;
        kept.push_back(std::move(transaction));
    }
    m_transactions.swap(kept);
    // Removal shifts indexes, so the newest map is rebuilt; stale entries would point at the wrong
    // transaction or past the end.
    RebuildNewestIndex();
    if (m_observer)
        m_observer->OnRecordRewritten(m_transactions);
}

void CTransactionManager::ForgetTarget(int type, const CTarget& target)
{
    ForgetWhere(type, target, false);
}

CTransaction CTransactionManager::MarkDone(size_t index)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (index >= m_transactions.size())
        return CTransaction();
    m_transactions[index].done = true;
    if (m_observer)
        m_observer->OnTransactionDone(index, m_transactions[index].kind == TRANSACTION_FOLDER);
    // A copy taken under the lock, so the caller reads it without racing later changes.
    return m_transactions[index];
}

void CTransactionManager::MarkPlaceEmpty(size_t index)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    // An index outside the record is ignored without telling the observer.
    if (index >= m_transactions.size())
        return;
    m_transactions[index].placeWasEmpty = true;
    if (m_observer)
        m_observer->OnPlaceEmpty(index);
}

bool CTransactionManager::IsDone(int type, const wxString& path) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto paths = m_newest.find(type);
    if (paths == m_newest.end())
        return false;
    const auto found = paths->second.find(path);
    // Only the newest entry for the path counts: an older done entry does not make a newer one
    // done.
    return found != paths->second.end() && m_transactions[found->second].done;
}

bool CTransactionManager::Newest(int type, const wxString& path, CTransaction& transaction,
                                 size_t& index) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto paths = m_newest.find(type);
    if (paths == m_newest.end())
        return false;
    const auto found = paths->second.find(path);
    // On false, index and transaction are left as the caller passed them.
    if (found == paths->second.end())
        return false;
    index = found->second;
    transaction = m_transactions[index];
    return true;
}

bool CTransactionManager::RecordIsSafe() const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return !m_observer || m_observer->Healthy();
}

void CTransactionManager::ChangesBegin()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (m_observer)
        m_observer->OnChangesBegin();
}

bool CTransactionManager::PackageFolderMade() const
{
    return m_packageFolderMade;
}

// The atomic flag is set before the lock is taken, so a reader may see it before the observer is
// told.
void CTransactionManager::NotePackageFolderCreated()
{
    m_packageFolderMade = true;
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (m_observer)
        m_observer->OnPackageFolderCreated();
}

void CTransactionManager::WaitRecordDurable() const
{
    CTransactionObserver* observer;
    {
        // The pointer is copied under the lock and the wait runs outside it, so other threads can
        // keep recording while this one blocks.
        std::lock_guard<std::mutex> guard(m_recordLock);
        observer = m_observer;
    }
    // The observer lives until it is detached, which happens only while no
    // thread records.
    if (observer)
        observer->WaitDurable();
}

bool CTransactionManager::IsDone(int type, const std::string& path) const
{
    // Uses the same conversion as AddTransaction, so the narrow path it was recorded with finds
    // its entry.
    return IsDone(type, FromAnsi(path));
}

std::vector<CTransaction> CTransactionManager::CollectByType(int type) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    std::vector<CTransaction> collected;
    for (const CTransaction& transaction : m_transactions) {
        if (transaction.type == type)
            collected.push_back(transaction);
    }
    return collected;
}

bool CTransactionManager::HasOtherTargets(int type, const CTarget& target) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (const CTransaction& transaction : m_transactions) {
        if (transaction.type == type && IsOtherTarget(type, transaction.target, target))
            return true;
    }
    return false;
}

void CTransactionManager::ForgetOtherTargets(int type, const CTarget& target)
{
    ForgetWhere(type, target, true);
}

// The caller holds the record lock. Walking in order lets later entries overwrite earlier ones, so
// each path ends at its newest index.
void CTransactionManager::RebuildNewestIndex()
{
    m_newest.clear();
    for (size_t index = 0; index < m_transactions.size(); ++index)
        m_newest[m_transactions[index].type][m_transactions[index].path] = index;
}

size_t CTransactionManager::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_transactions.size();
}

bool CTransactionManager::OpenLog(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_logLock);
    // Reopening closes the previous log first; O_TRUNC then starts the new one empty.
    if (m_log) {
        fclose(m_log);
        m_log = nullptr;
    }
    m_logPath = path;
    m_log = OpenPrivateFile(path, O_TRUNC);
    return m_log != nullptr;
}

void CTransactionManager::Log(const std::string& text)
{
    std::string entry;
    // The timestamp is built before the lock is taken, keeping the locked part short.
    if (IsBlank(text))
        entry = text;
    else
        entry = TimestampNow() + text;

    std::lock_guard<std::mutex> guard(m_logLock);
    if (!m_log)
        return;
    fwrite(entry.data(), 1, entry.size(), m_log);
    // Flushed after each entry so ReadLog and ShowLog, which open the file by path, see everything
    // written so far.
    fflush(m_log);
}

bool CTransactionManager::IsLogOpen() const
{
    std::lock_guard<std::mutex> guard(m_logLock);
    return m_log != nullptr;
}

bool CTransactionManager::ReadLog(wxString& text) const
{
    // Read under the log lock so no entry is half written; the bytes are converted from the code
    // page in one piece.
    std::lock_guard<std::mutex> guard(m_logLock);
    FILE* file = fopen(m_logPath.c_str(), "rb");
    if (!file)
        return false;
    std::string content;
    char buffer[8192];
    for (;;) {
        size_t got = fread(buffer, 1, sizeof(buffer), file);
        if (got == 0)
            break;
        content.append(buffer, got);
    }
    fclose(file);
    text = FromAnsi(content);
    return true;
}

bool CTransactionManager::ShowLog() const
{
    // CreateTempFileName makes a unique name; that file is removed and the name plus ".txt" is
    // used, which the O_EXCL copy then creates.
    wxString temporary = wxFileName::CreateTempFileName(wxEmptyString);
    if (temporary.empty())
        return false;
    wxRemoveFile(temporary);
    wxString copy = temporary + ".txt";
    {
        // The log lock is held through the copy so no entry lands halfway.
        std::lock_guard<std::mutex> guard(m_logLock);
        if (!CopyFileInChunks(m_logPath, ToAnsi(copy)))
            return false;
    }
    // The copy is opened, not the live log, so later entries do not change what is shown.
    ShellOpen(copy, SHELL_OPEN);
    return true;
}

void CTransactionManager::CloseLog()
{
    std::lock_guard<std::mutex> guard(m_logLock);
    // Safe to call twice: the handle is cleared after closing, and the destructor calls this.
    if (m_log) {
        fclose(m_log);
        m_log = nullptr;
    }
}

/*
 * Runs the pool of CFTPThread workers that upload a package archive and carry out deletion and
 * permission jobs, with each piece of shared state behind its own lock. BuildQueue turns the
 * archive's entries into work items. RunUpload puts those items in the queue, starts the threads
 * and blocks until they are joined. Each thread takes runs with TakeNextRun and reads archive data
 * only after WaitForLight grants its run's sequence, then hands the turn on with ReleaseLight.
 * RunJob feeds deletions or permission changes in waves that workers take with TakeNextItem, while
 * folder claims, journal records, progress and the first error go through the pool's shared
 * methods.
 */
#include "transfer/FTPThreadPool.h"

#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/PasswordMask.h"
#include "state/Rollback.h"
#include "transfer/FTPThread.h"
#include "transfer/PackagePath.h"

#include <chrono>
#include <set>
#include <thread>
#include <wx/intl.h>

namespace
{

// Folders that still have something below them among the items.
std::set<wxString> FoldersWithContents(const std::vector<CUploadWorkItem>& items)
{
    std::set<wxString> folders;
    for (const CUploadWorkItem& item : items) {
        // last leaves out a trailing slash, so a folder item adds only its ancestors, never
        // itself: "a/b/c.txt" adds "a/" and "a/b/", while "a/b/" stops at the slash at index 3 and
        // adds only "a/".
        const size_t last = item.path.EndsWith("/") ? item.path.length() - 1 : item.path.length();
        size_t slash = item.path.find('/');
        while (slash != wxString::npos && slash < last) {
            folders.insert(item.path.substr(0, slash + 1));
            slash = item.path.find('/', slash + 1);
        }
    }
    return folders;
}

} // namespace

// Reads one to four octal digits into a mode; an empty text, more than four characters or any
// character outside 0-7 gives -1. E.g. "644" gives 6*64 + 4*8 + 4 = 420, that is 0644.
int ParseModeText(const wxString& text)
{
    if (text.empty() || text.length() > 4)
        return -1;
    int mode = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '7')
            return -1;
        mode = mode * 8 + static_cast<int>(c.GetValue() - '0');
    }
    return mode;
}

CFTPThreadPool::CFTPThreadPool(bool useServerPermissions, bool permissionsInOnePass,
                               const CServerCapabilities& capabilities, CCurlProgress* outerProgress,
                               CInstallerListener* listener, CTransactionManager* transactions,
                               const wxString& packagePrefix)
    : m_outerProgress(outerProgress), m_listener(listener), m_transactions(transactions),
      m_packagePrefix(packagePrefix), m_capabilities(capabilities),
      m_useServerPermissions(useServerPermissions), m_permissionsInOnePass(permissionsInOnePass)
{
}

CFTPThreadPool::~CFTPThreadPool()
{
    // The run flag is read under m_runLock and the lock is let go before Stop, which itself waits
    // on m_runLock until the run clears the flag.
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        running = m_running;
    }
    if (running)
        Stop();
}

// Walks the archive once and turns each entry into a work item. An entry that maps outside the
// package prefix, or is cut short, clears the whole list and fails, so a run never starts from
// part of a package. Target and archive are stored even when the archive is null and false is
// returned.
bool CFTPThreadPool::BuildQueue(const CTarget& target, CArchiveBase* archive)
{
    m_items.clear();
    m_totalBytes = 0;
    m_fileCount = 0;
    m_target = target;
    m_archive = archive;
    if (!archive)
        return false;
    CArchiveEntryInfo entry;
    while (archive->NextItem(entry)) {
        // The header fields are fixed-size arrays, and strnlen keeps each read inside its field
        // even when the text fills it without a terminating zero.
        const std::string name(entry.name, strnlen(entry.name, sizeof(entry.name)));
        CUploadWorkItem item;
        if (!MapArchiveEntryPath(name, m_packagePrefix, item.path)) {
            const wxString shown = FromAnsi(name);
            Log("Refusing package entry outside the package folder: " + shown + "\n");
            if (m_listener)
                m_listener->OnError(
                    STEP_UPLOAD_PACKAGE,
                    wxString::Format(wxGetTranslation("The package holds a file whose name leads "
                                                      "outside the package folder:\n%s"),
                                     shown),
                    false, false, -1);
            m_items.clear();
            return false;
        }
        // Only names, modes and sizes are gathered here; a failure to read past the entry's data
        // clears the list, as a bad name does.
        if (!archive->SkipItem(entry)) {
            Log("Package entry cut short: " + FromAnsi(name) + "\n");
            if (m_listener)
                m_listener->OnError(STEP_UPLOAD_PACKAGE,
                                    wxGetTranslation("The package archive could not be read."), false, false,
                                    -1);
            m_items.clear();
            return false;
        }
        const std::string mode(entry.modeText, strnlen(entry.modeText, sizeof(entry.modeText)));
        item.permission = FromAnsi(
            std::string(entry.permissionText, strnlen(entry.permissionText, sizeof(entry.permissionText))));
        // A mode text with 't' or 'T' as its tenth character marks the item custom, which lets it
        // through the skip that PermissionToSet applies to non-custom items when server defaults
        // are used.
        item.custom = mode.size() >= 10 && (mode[9] == 't' || mode[9] == 'T');
        item.target = target;
        item.size = entry.size;
        m_totalBytes += entry.size;
        // Only names without a trailing slash count as files; folders still go into m_items, and
        // their sizes are added to m_totalBytes.
        if (name.empty() || name.back() != '/')
            ++m_fileCount;
        m_items.push_back(item);
    }
    return true;
}

// Refuses while threads of an earlier run are still listed. Every thread is constructed and listed
// before any is created or run, so m_threads is complete (WaitForLight indexes it by thread index)
// before a worker can reach it. A Create or Run failure returns at once and leaves the listed
// threads for JoinThreads.
bool CFTPThreadPool::StartThreads(int threadCount, int mode, bool deleteBeforeUpload)
{
    std::lock_guard<std::mutex> lock(m_threadsLock);
    if (!m_threads.empty())
        return false;
    for (int i = 0; i < threadCount; ++i) {
        CFTPThread* thread = new CFTPThread(i, this, m_archive, mode, deleteBeforeUpload);
        m_threads.push_back(thread);
    }
    for (CFTPThread* thread : m_threads) {
        wxThreadError rc = thread->Create();
        if (rc != wxTHREAD_NO_ERROR)
            return false;
    }
    for (CFTPThread* thread : m_threads) {
        wxThreadError rc = thread->Run();
        if (rc != wxTHREAD_NO_ERROR)
            return false;
    }
    return true;
}

void CFTPThreadPool::JoinThreads()
{
    std::vector<CFTPThread*> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsLock);
        // The list is copied so that m_threadsLock is not held during Wait.
        threads = m_threads;
    }
    for (CFTPThread* thread : threads) {
        if (thread->IsRunning() || thread->IsPaused())
            thread->Wait();
    }
    // A thread that failed to be created or run is skipped by the wait and only deleted here; the
    // pool owns and frees each joinable thread object.
    std::lock_guard<std::mutex> lock(m_threadsLock);
    for (CFTPThread* thread : m_threads)
        delete thread;
    m_threads.clear();
}

// Clears the run flag and wakes Stop, which waits for just this change.
void CFTPThreadPool::FinishRun()
{
    std::lock_guard<std::mutex> lock(m_runLock);
    m_running = false;
    m_runChanged.notify_all();
}

// Blocks the caller for the whole upload: it claims the run flag, resets the queue, light, folder
// and error state, starts the workers, joins them and clears the flag. It returns false when a run
// is already going, threads linger, a stop was asked for, or any error was reported.
bool CFTPThreadPool::RunUpload(int threadCount, const CTarget& target, bool deleteBeforeUpload,
                               CArchiveBase* archive)
{
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        if (m_running)
            return false;
        m_running = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_threadsLock);
        // The flag claimed above is given back before refusing, or Stop would wait forever.
        if (!m_threads.empty()) {
            FinishRun();
            return false;
        }
    }
    // A null archive keeps the one BuildQueue stored.
    if (archive)
        m_archive = archive;
    m_target = target;
    if (threadCount < 1)
        threadCount = 1;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // The queue is refilled from the list BuildQueue gathered, so the same package can be run
        // again; file numbers and sequences start anew. m_jobOpen false means TakeNextItem never
        // waits on an empty queue during an upload.
        m_queue.assign(m_items.begin(), m_items.end());
        m_nextFileNumber = 0;
        m_nextSequence = 0;
        m_jobOpen = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lightLock);
        // The light starts at 0, the first sequence TakeNextRun hands out, so the thread holding
        // the first run reads first.
        m_lightSequence = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_folderLock);
        m_folderStates.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_errorReported = false;
        m_failed = false;
    }
    m_doneCount = 0;
    m_doneBytes = 0;
    m_itemTotal = static_cast<int>(m_items.size());
    m_mode = POOL_UPLOAD;
    m_creationModes.clear();
    // A creation mode is kept only where the final permission still lets the owner write into the
    // item (and, for a folder, enter it). E.g. "755" gives 0755, and 0755 & 0300 = 0300, so that
    // folder is created with it; "555" lacks 0200 and is left to the permission step.
    if (m_createWithFinalModes) {
        for (const CUploadWorkItem& item : m_items) {
            wxString permission;
            if (!PermissionToSet(item, POOL_PERMISSIONS, permission))
                continue;
            // What the owner may not write into is made so by the permission
            // step, after the upload has filled it.
            const int mode = ParseModeText(permission);
            const int ownerNeeds = item.IsFolder() ? 0300 : 0200;
            if (mode >= 0 && (mode & ownerNeeds) == ownerNeeds)
                m_creationModes[item.path] = mode;
        }
    }
    bool started = false;
    // Nothing starts once a stop was asked for or without an archive.
    if (!m_stopRequested && m_archive)
        started = StartThreads(threadCount, POOL_UPLOAD, deleteBeforeUpload);
    if (!started) {
        // Threads that did start must not wait for tokens that never come.
        m_failed = true;
        m_stopRequested = true;
        WakeAll();
    }
    // JoinThreads also runs after a failed start, so workers that did start are waited for and
    // every constructed thread is deleted.
    JoinThreads();
    FinishRun();
    return !m_stopRequested && !m_failed;
}

// Runs deletions or permission changes from a given list in waves. Each wave is put into the
// queue, and the caller waits until the queue is empty and no item is in flight before the next
// wave. Unless permissions go in one pass (never for deletion), a folder is held back while
// anything below it remains, so its contents are handled before it.
bool CFTPThreadPool::RunJob(int threadCount, const std::vector<CUploadWorkItem>& items, int mode)
{
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        if (m_running)
            return false;
        m_running = true;
    }
    if (threadCount < 1)
        threadCount = 1;
    m_mode = mode;
    m_doneCount = 0;
    m_doneBytes = 0;
    m_itemTotal = static_cast<int>(items.size());
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_errorReported = false;
        m_failed = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.clear();
        m_inFlight = 0;
        // An open job makes TakeNextItem wait for the next wave instead of ending its thread
        // whenever the queue is empty for a moment.
        m_jobOpen = true;
    }
    const bool started = !m_stopRequested && StartThreads(threadCount, mode, false);
    const bool onePass = mode != POOL_DELETE && m_permissionsInOnePass;
    std::vector<CUploadWorkItem> remaining = items;
    while (started && !remaining.empty() && !m_stopRequested) {
        std::vector<CUploadWorkItem> ready;
        std::vector<CUploadWorkItem> later;
        if (onePass) {
            ready.swap(remaining);
        } else {
            // A folder is handed out once nothing below it is left.
            const std::set<wxString> busy = FoldersWithContents(remaining);
            for (CUploadWorkItem& item : remaining) {
                // Only items ending in '/' can be held back; with "a/" and "a/b.txt" remaining,
                // "a/" is in busy and waits for the next wave, which then holds it alone.
                if (item.path.EndsWith("/") && busy.count(item.path))
                    later.push_back(item);
                else
                    ready.push_back(item);
            }
        }
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_queue.assign(ready.begin(), ready.end());
        m_queueChanged.notify_all();
        // An empty queue alone is not enough, because taken items may still be running;
        // ItemFinished lowers m_inFlight and wakes this wait.
        m_queueChanged.wait(lock, [this] { return (m_queue.empty() && m_inFlight == 0) || m_stopRequested; });
        remaining.swap(later);
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Closing the job lets TakeNextItem return false on the empty queue, so each worker ends
        // and can be joined.
        m_jobOpen = false;
        m_queueChanged.notify_all();
    }
    if (!started) {
        m_failed = true;
        m_stopRequested = true;
        WakeAll();
    }
    JoinThreads();
    FinishRun();
    return !m_stopRequested && !m_failed;
}

// -1 when no creation mode was kept for the path, the same value ParseModeText gives for bad text.
int CFTPThreadPool::CreationModeOf(const wxString& path) const
{
    const auto found = m_creationModes.find(path);
    return found == m_creationModes.end() ? -1 : found->second;
}

// Decides whether an item needs a permission command and with which text. In the POOL_PERMISSIONS
// pass, any item but the package root is skipped when its permission equals the comparison text,
// or when server defaults are used and the item is not custom. Any other mode always gets the
// item's own permission.
bool CFTPThreadPool::PermissionToSet(const CUploadWorkItem& item, int mode, wxString& permission) const
{
    const CServerDefaultPermissions defaults = GetServerDefaultPermissions();
    wxString comparison = "INVALID";
    // The comparison becomes the server's default for folders or files only when server defaults
    // are used.
    if (m_useServerPermissions)
        comparison = wxString::FromUTF8(item.IsFolder() ? defaults.folder.c_str() : defaults.file.c_str());
    // The root is the prefix followed by one slash, the form folder items have; with server
    // defaults it takes the capabilities' folder permission.
    const bool root = item.path == m_packagePrefix + "/";
    if (mode == POOL_PERMISSIONS && !root &&
        (item.permission == comparison || (m_useServerPermissions && !item.custom)))
        return false;
    permission = item.permission;
    if (root && m_useServerPermissions)
        permission = wxString::FromUTF8(m_capabilities.folderPermission.c_str());
    return true;
}

std::vector<CUploadWorkItem>
CFTPThreadPool::ItemsFromTransactions(const std::vector<CTransaction>& transactions,
                                      const wxString& madeFolder)
{
    // Builds undo items from the journal's remote records, one per path, in journal order. Folder
    // records count only when FoldersOfTheRun lists them, checked with trailing slashes removed,
    // and their items end in '/' like archive folder items.
    std::vector<CUploadWorkItem> items;
    std::map<wxString, size_t> seen;
    const std::set<wxString> ownFolders = FoldersOfTheRun(transactions, TRANSACTION_REMOTE, madeFolder);
    for (const CTransaction& transaction : transactions) {
        if (transaction.type != TRANSACTION_REMOTE)
            continue;
        if (transaction.kind == TRANSACTION_FOLDER) {
            wxString path = transaction.path;
            while (path.size() > 1 && path.EndsWith("/"))
                path.RemoveLast();
            if (!ownFolders.count(path))
                continue;
        }
        CUploadWorkItem item;
        item.path = transaction.path;
        if (transaction.kind == TRANSACTION_FOLDER && !item.path.EndsWith("/"))
            item.path += "/";
        // A record of an older version may hold a file twice (sent again
        // after an interruption); the old file may have been kept aside by
        // either attempt.
        const auto earlier = seen.find(item.path);
        if (earlier != seen.end()) {
            CUploadWorkItem& first = items[earlier->second];
            // Only the first record of a path becomes an item; a later one supplies its staging
            // and kept-aside names, and whether the place was empty, only if the first has no
            // kept-aside name and the later one is a replacement.
            if (first.keptAside.empty() && transaction.IsReplacement()) {
                first.staging = transaction.staging;
                first.keptAside = transaction.keptAside;
                first.placeWasEmpty = transaction.placeWasEmpty;
            }
            continue;
        }
        seen[item.path] = items.size();
        item.size = transaction.size;
        item.target = transaction.target;
        item.staging = transaction.staging;
        item.keptAside = transaction.keptAside;
        item.placeWasEmpty = transaction.placeWasEmpty;
        items.push_back(item);
    }
    return items;
}

void CFTPThreadPool::Suspend()
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    // Only the flag is set; a worker waits when it next calls PassPauseGate.
    m_paused = true;
}

void CFTPThreadPool::Resume()
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_paused = false;
    m_gateChanged.notify_all();
}

// Sets the stop flag, wakes every wait of the workers and the run, then blocks until the running
// RunUpload or RunJob calls FinishRun. Without a run the predicate holds at once and it returns.
void CFTPThreadPool::Stop()
{
    m_stopRequested = true;
    WakeAll();
    std::unique_lock<std::mutex> lock(m_runLock);
    m_runChanged.wait(lock, [this] { return !m_running; });
}

// Each notify is made under the lock its waiters use, so a waiter that has just checked
// m_stopRequested cannot miss the wake-up between its check and its wait.
void CFTPThreadPool::WakeAll()
{
    {
        std::lock_guard<std::mutex> lock(m_lightLock);
        m_lightChanged.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_gateChanged.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queueChanged.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_folderLock);
        m_folderChanged.notify_all();
    }
}

void CFTPThreadPool::SetSpeed(int kbPerSecond)
{
    std::lock_guard<std::mutex> lock(m_speedLock);
    m_speed = kbPerSecond;
}

int CFTPThreadPool::GetSpeed()
{
    std::lock_guard<std::mutex> lock(m_speedLock);
    return m_speed;
}

bool CFTPThreadPool::PassPauseGate()
{
    std::unique_lock<std::mutex> lock(m_gateLock);
    m_gateChanged.wait(lock, [this] { return !m_paused || m_stopRequested; });
    // False only on a stop, so a worker leaving the gate knows whether to go on.
    return !m_stopRequested;
}

bool CFTPThreadPool::OnProgress(double downloadTotal, double downloadNow, double uploadTotal,
                                double uploadNow, const wxString& name, int index, int count)
{
    // Without an outer progress it returns false.
    if (!m_outerProgress)
        return false;
    return m_outerProgress->OnProgress(downloadTotal, downloadNow, uploadTotal, uploadNow, name, index,
                                       count);
}

// Blocks until an item is queued, the job closes or a stop is asked for. A taken item counts in
// m_inFlight until ItemFinished.
bool CFTPThreadPool::TakeNextItem(CUploadWorkItem& item)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_queueChanged.wait(lock, [this] { return !m_queue.empty() || !m_jobOpen || m_stopRequested; });
    if (m_stopRequested || m_queue.empty())
        return false;
    ++m_inFlight;
    item = m_queue.front();
    m_queue.pop_front();
    return true;
}

// Takes from the queue front a run of files that share a parent folder, at most maxFiles of them,
// whose sizes add up to at most maxBytes. A folder, an oversized file or a file already done is
// taken alone when it is first; otherwise it ends the run and stays queued. E.g. with maxBytes 100
// and files of 40, 50 and 30 bytes in one folder, the run holds two, since 30 > 100 - 90.
bool CFTPThreadPool::TakeNextRun(size_t maxFiles, int32_t maxBytes, std::vector<CUploadWorkItem>& run)
{
    run.clear();
    std::lock_guard<std::mutex> lock(m_queueLock);
    wxString folder;
    int32_t bytes = 0;
    while (!m_queue.empty() && !m_stopRequested && run.size() < maxFiles) {
        const CUploadWorkItem& next = m_queue.front();
        // maxBytes - bytes cannot go below zero, as bytes only grows by files that fitted.
        const bool joins = !next.IsFolder() && next.size <= maxBytes - bytes && !IsUploaded(next.path);
        if (!run.empty() && (!joins || next.ParentFolder() != folder))
            break;
        run.push_back(next);
        m_queue.pop_front();
        CUploadWorkItem& taken = run.back();
        taken.sequence = m_nextSequence++;
        // Sequences number every taken item for the light; file numbers count files from 1, and
        // folders get 0.
        taken.fileNumber = taken.IsFolder() ? 0 : ++m_nextFileNumber;
        // Folders, large files and files sent before go alone.
        if (!joins)
            break;
        folder = taken.ParentFolder();
        bytes += taken.size;
    }
    return !run.empty();
}

// Pairs with each TakeNextItem; the notify wakes RunJob waiting for m_inFlight to reach zero.
void CFTPThreadPool::ItemFinished()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    --m_inFlight;
    m_queueChanged.notify_all();
}

// The first caller for a path gets 0, and the path is stored as 2 until FolderCreated. Later
// callers get the stored value: 2 while the first is still at work, then 1 after either outcome,
// because a stored 3 is returned as 1. FolderWasMade tells the two outcomes apart.
int CFTPThreadPool::ClaimFolder(const wxString& path)
{
    std::lock_guard<std::mutex> lock(m_folderLock);
    auto found = m_folderStates.find(path);
    if (found == m_folderStates.end()) {
        m_folderStates[path] = 2;
        return 0;
    }
    return found->second == 3 ? 1 : found->second;
}

void CFTPThreadPool::FolderCreated(const wxString& path, bool made)
{
    std::lock_guard<std::mutex> lock(m_folderLock);
    // Stores 3 when made, else 1, and wakes waiters in WaitForFolder.
    m_folderStates[path] = made ? 3 : 1;
    m_folderChanged.notify_all();
}

bool CFTPThreadPool::FolderWasMade(const wxString& path)
{
    std::lock_guard<std::mutex> lock(m_folderLock);
    auto found = m_folderStates.find(path);
    return found != m_folderStates.end() && found->second == 3;
}

// Waits at most the given time while the path is still stored as 2, and returns nothing, so the
// caller learns the outcome only by asking again.
void CFTPThreadPool::WaitForFolder(const wxString& path, int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_folderLock);
    m_folderChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        auto found = m_folderStates.find(path);
        return m_stopRequested || found == m_folderStates.end() || found->second != 2;
    });
}

// Waits until the light reaches this run's sequence, so runs read archive data in the order
// TakeNextRun handed them out, which is the order of the archive's entries. It then zeroes the
// outer progress's current count under the accounting lock and marks this thread as the one whose
// progress shows.
bool CFTPThreadPool::WaitForLight(int index, size_t sequence)
{
    {
        std::unique_lock<std::mutex> lock(m_lightLock);
        m_lightChanged.wait(lock, [&] { return m_lightSequence == sequence || m_stopRequested; });
        if (m_stopRequested)
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_accountingLock);
        if (m_outerProgress)
            m_outerProgress->current = 0;
    }
    m_threads[static_cast<size_t>(index)]->SetHoldsLight(true);
    return true;
}

// The light advances only if it still stands at this sequence, so a repeated release moves
// nothing; all waiters are woken and each checks for its own number.
void CFTPThreadPool::ReleaseLight(int index, size_t sequence)
{
    m_threads[static_cast<size_t>(index)]->SetHoldsLight(false);
    std::lock_guard<std::mutex> lock(m_lightLock);
    if (m_lightSequence == sequence)
        ++m_lightSequence;
    m_lightChanged.notify_all();
}

// Every finished file adds to doneBefore; extraBase grows only when the data was sent now.
void CFTPThreadPool::FileDone(int32_t size, bool sentNow)
{
    std::lock_guard<std::mutex> lock(m_accountingLock);
    if (m_outerProgress) {
        m_outerProgress->doneBefore += size;
        if (sentNow)
            m_outerProgress->extraBase += size;
    }
    m_doneBytes += size;
}

// (size_t)-1 is what the Record methods return without a journal; it is ignored here, as in
// MarkPlaceEmpty.
void CFTPThreadPool::FileStored(size_t transactionId)
{
    std::lock_guard<std::mutex> lock(m_accountingLock);
    if (m_transactions && transactionId != static_cast<size_t>(-1))
        m_transactions->MarkDone(transactionId);
}

size_t CFTPThreadPool::RecordTransaction(int kind, const wxString& path, const CTarget& target, int32_t size)
{
    // The accounting lock serializes all journal writes from the workers; the path is converted
    // with ToAnsi for the journal.
    std::lock_guard<std::mutex> lock(m_accountingLock);
    if (!m_transactions)
        return static_cast<size_t>(-1);
    return m_transactions->AddTransaction(TRANSACTION_REMOTE, kind, ToAnsi(path), target, size);
}

size_t CFTPThreadPool::RecordReplacement(const wxString& path, const CTarget& target, int32_t size,
                                         const wxString& staging, const wxString& kept)
{
    std::lock_guard<std::mutex> lock(m_accountingLock);
    if (!m_transactions)
        return static_cast<size_t>(-1);
    return m_transactions->AddReplacement(TRANSACTION_REMOTE, ToAnsi(path), target, size, staging, kept);
}

void CFTPThreadPool::MarkPlaceEmpty(size_t transactionId)
{
    std::lock_guard<std::mutex> lock(m_accountingLock);
    if (m_transactions && transactionId != static_cast<size_t>(-1))
        m_transactions->MarkPlaceEmpty(transactionId);
}

bool CFTPThreadPool::NewestTransaction(const wxString& path, CTransaction& transaction,
                                       size_t& transactionId) const
{
    // False without a journal.
    return m_transactions && m_transactions->Newest(TRANSACTION_REMOTE, path, transaction, transactionId);
}

bool CFTPThreadPool::RecordIsSafe() const
{
    // Returns true when there is no journal.
    return !m_transactions || m_transactions->RecordIsSafe();
}

void CFTPThreadPool::WaitRecordDurable() const
{
    if (m_transactions)
        m_transactions->WaitRecordDurable();
}

// TakeNextRun calls this while holding m_queueLock, so each lookup delays other takers.
bool CFTPThreadPool::IsUploaded(const wxString& path) const
{
    if (!m_transactions)
        return false;
    return m_transactions->IsDone(TRANSACTION_REMOTE, path);
}

// Counts under the accounting lock and reports outside it: deletion progress goes to the rollback
// sink, permission progress to the chmod sink, and an upload item to neither.
void CFTPThreadPool::ItemDone(int mode, const wxString& path, int32_t bytes)
{
    int done;
    int total;
    {
        std::lock_guard<std::mutex> lock(m_accountingLock);
        done = ++m_doneCount;
        m_doneBytes += bytes;
        total = m_itemTotal;
    }
    if (mode == POOL_DELETE && m_rollbackSink)
        m_rollbackSink->OnProgress(STEP_REMOVE_REMOTE, done, done, total, total, 0, path, done, total);
    if ((mode == POOL_PERMISSIONS || mode == POOL_PERMISSIONS_ALL) && m_chmodSink)
        m_chmodSink->OnProgress(STEP_PERMISSIONS, done, done, total, total, 0, path, done, total);
}

// Only the first error of a run reaches the listener; later ones just mark the run failed. The
// gate is paused, after a one-second delay unless stopping, so workers wait at PassPauseGate while
// the error is shown.
void CFTPThreadPool::ReportError(int mode, int result, long response, const wxString& text, bool offerReport,
                                 bool waitForAnswer)
{
    // Removal failures leave the item in place; nobody is asked about them.
    if (mode == POOL_DELETE)
        return;
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_failed = true;
        if (m_errorReported)
            return;
        m_errorReported = true;
    }
    const bool ftp = GetAccountRecord().protocol == PROTOCOL_FTP;
    wxString message =
        (ftp ? wxGetTranslation("An error was encountered while uploading files to the FTP server.\n")
             : wxGetTranslation("An error was encountered while uploading files to the SFTP server.\n")) +
        "\n" + text;
    // The server's own refusal says more than the way libcurl noticed it: a
    // 421 "too many connections" shows as a time-out or a lost connection.
    if (response < 400) {
        // Below 400 the reply gives nothing specific, so results 6 and 7 take the lost-connection
        // text and 28 the time-out text, replacing the general text and the passed one.
        if (result == 6 || result == 7)
            message = ftp ? wxGetTranslation("The connection with the FTP server has been lost.\n")
                          : wxGetTranslation("The connection with the SFTP server has been lost.\n");
        else if (result == 28)
            message = ftp ? wxGetTranslation("The FTP connection timed out.")
                          : wxGetTranslation("The SFTP connection timed out.");
    }
    if (!m_stopRequested)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    {
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_paused = true;
    }
    // A 421 reply or result 7 passes kConnectionRefusedCode, anything else -1; both permission
    // modes report under the permission step.
    const bool refused = response == 421 || result == 7;
    if (m_listener)
        m_listener->OnError(mode == POOL_UPLOAD ? STEP_UPLOAD_POOL_ERROR : STEP_PERMISSION_POOL_ERROR,
                            message, offerReport, waitForAnswer, refused ? kConnectionRefusedCode : -1);
}

void CFTPThreadPool::Log(const wxString& text)
{
    // Masks the account's and the target's passwords before writing; m_logLock keeps lines of
    // different workers whole, and without a journal the line is dropped.
    std::string line = ToAnsi(text);
    // Server replies and library texts may quote what was sent.
    MaskSecret(line, ToAnsi(GetAccountRecord().password));
    MaskSecret(line, ToAnsi(m_target.GetPassword()));
    std::lock_guard<std::mutex> lock(m_logLock);
    if (m_transactions)
        m_transactions->Log(line);
}

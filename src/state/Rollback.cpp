/*
 * Undoes local installation items from the transaction record. RunLocalRollback keeps the local
 * transactions and asks FoldersOfTheRun which folders the run made. It then walks the items newest
 * first through RemoveLocalItem, which sends protocol replacements to UndoReplacement and deletes
 * the rest. The checkpoint is asked before each item.
 */
#include "state/Rollback.h"

#include "platform/Encoding.h"
#include "platform/FileMoves.h"
#include "state/ReplaceProtocol.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A missing file counts as removed, so the undo can run again after a stop.
bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// One file of the replace protocol, by its state (state/ReplaceProtocol.h).
bool UndoReplacement(const CTransaction& transaction)
{
    const std::string path = ToAnsi(transaction.path);
    const std::string staging = ToAnsi(transaction.staging);
    const std::string kept = ToAnsi(transaction.keptAside);
    int error = 0;
    // A version 1 record names no staging file: it never is.
    const int stagingExists = staging.empty() ? 0 : PathExists(staging, error);
    const int keptExists = PathExists(kept, error);
    // If an existence check failed, the state is unknown: nothing is touched and the item counts
    // as not undone.
    if (stagingExists < 0 || keptExists < 0)
        return false;
    const EReplaceState state =
        ReplaceStateOf(stagingExists == 1, keptExists == 1, transaction.placeWasEmpty);
    switch (UndoActionFor(state)) {
    case EReplaceAction::NOTHING:
        return true;
    case EReplaceAction::REMOVE_STAGING:
        return RemoveFile(staging);
    case EReplaceAction::RESTORE_KEPT:
        // The rename never overwrites whatever is at PATH. Once the owner's file is back, the
        // result of removing the staging file is ignored.
        if (!RenameNoReplace(kept, path, error))
            return false;
        RemoveFile(staging);
        return true;
    case EReplaceAction::SWAP_BACK: {
        // The new file moves aside first. If PATH is already gone (ENOENT), the kept file goes
        // straight back.
        const std::string aside = ToAnsi(SetAsideName(transaction.keptAside));
        const bool moved = RenameNoReplace(path, aside, error);
        if (!moved && error != ENOENT)
            return false;
        // If the kept file cannot return, the new file goes back to PATH, so the state still reads
        // PLACED_KEPT for a later try.
        if (!RenameNoReplace(kept, path, error)) {
            if (moved)
                RenameNoReplace(aside, path, error);
            return false;
        }
        if (moved)
            RemoveFile(aside);
        return true;
    }
    case EReplaceAction::REMOVE_PLACED:
        return RemoveFile(path);
    default:
        return false;
    }
}

// Drops every trailing slash but keeps a lone "/".
wxString WithoutTrailingSlash(const wxString& path)
{
    wxString trimmed = path;
    while (trimmed.size() > 1 && trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    return trimmed;
}

bool RemoveLocalItem(const CTransaction& transaction, const std::set<wxString>& ownFolders)
{
    std::string path = ToAnsi(transaction.path);
    if (path.empty())
        return false;
    if (transaction.IsReplacement())
        return UndoReplacement(transaction);
    // A folder the run did not make was there before, so it stays and counts as undone.
    if (transaction.kind == TRANSACTION_FOLDER && !ownFolders.count(WithoutTrailingSlash(transaction.path)))
        return true;
    int result = 0;
    if (transaction.kind == TRANSACTION_FOLDER)
        result = rmdir(path.c_str());
    else
        result = unlink(path.c_str());
    if (result == 0)
        return true;
    // A file that was recorded but never created (a stop between the
    // record and the write), or removed already, leaves nothing to undo.
    return errno == ENOENT;
}

bool IsOtherTarget(int type, const CTarget& recorded, const CTarget& current)
{
    if (type == TRANSACTION_REMOTE)
        return !recorded.SameRemoteAccount(current);
    if (type == TRANSACTION_LOCAL)
        return !recorded.SameLocalFolder(current);
    return false;
}

} // namespace

std::set<wxString> FoldersOfTheRun(const std::vector<CTransaction>& transactions, int type,
                                   const wxString& madeFolder)
{
    // The record lists a folder before anything inside it.
    std::set<wxString> folders;
    // The package folder seeds the set, so folders recorded inside it count even when their making
    // never reached the record.
    if (!madeFolder.empty())
        folders.insert(WithoutTrailingSlash(madeFolder));
    for (const CTransaction& transaction : transactions) {
        if (transaction.type != type || transaction.kind != TRANSACTION_FOLDER)
            continue;
        const wxString path = WithoutTrailingSlash(transaction.path);
        const int slash = path.Find('/', true);
        // With "pkg" in the set, "pkg/a" is added though not done, and then "pkg/a/b" through it.
        // A top-level "x" that is not done stays out.
        const bool insideOurs = slash != wxNOT_FOUND && folders.count(path.Left(slash));
        if (transaction.done || insideOurs)
            folders.insert(path);
    }
    return folders;
}

bool RunLocalRollback(const std::vector<CTransaction>& transactions, CRollbackCheckpoint& checkpoint,
                      CRollbackProgress* progress, int64_t byteTotal)
{
    std::vector<const CTransaction*> local;
    // Starts at the size sum of all local items and drops by each file's size once it is removed.
    int64_t amountLeft = 0;
    for (const CTransaction& transaction : transactions) {
        if (transaction.type != TRANSACTION_LOCAL)
            continue;
        local.push_back(&transaction);
        amountLeft += transaction.size;
    }

    const std::set<wxString> ownFolders = FoldersOfTheRun(transactions, TRANSACTION_LOCAL);
    bool ok = true;
    // This is -1 when there are no local items, and the loop then never runs.
    int count = static_cast<int>(local.size()) - 1;
    int position = 0;
    for (auto it = local.rbegin(); it != local.rend(); ++it, ++position) {
        if (!checkpoint.ShouldContinue())
            return true;
        const CTransaction& item = **it;
        bool removed = RemoveLocalItem(item, ownFolders);
        if (!removed)
            ok = false;
        // Folders change neither the amount nor the reported progress, though position still
        // advances over them.
        if (item.kind == TRANSACTION_FOLDER)
            continue;
        amountLeft -= item.size;
        if (!progress)
            continue;
        progress->OnCurrentItem(item.path);
        progress->OnProgress(kRollbackLocalStep, amountLeft, byteTotal, item.path, position, count);
    }
    return ok;
}

bool RunLocalRollback(const CTransactionManager& manager, CRollbackCheckpoint& checkpoint,
                      CRollbackProgress* progress, int64_t byteTotal)
{
    return RunLocalRollback(manager.CollectByType(TRANSACTION_LOCAL), checkpoint, progress, byteTotal);
}

std::vector<CTransaction> CollectOtherTargets(const CTransactionManager& manager, int type,
                                              const CTarget& target)
{
    std::vector<CTransaction> others;
    // Keeps recording order. A type other than remote or local collects nothing.
    for (const CTransaction& transaction : manager.CollectByType(type)) {
        if (IsOtherTarget(type, transaction.target, target))
            others.push_back(transaction);
    }
    return others;
}

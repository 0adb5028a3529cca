#include "state/Rollback.h"

#include "platform/Encoding.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The file this installation replaced takes its place again. When it is not
// in the kept folder it was never moved there, and the file in place is
// still the old one.
bool PutKeptFileBack(const std::string& path, const std::string& kept)
{
    struct stat info;
    if (lstat(kept.c_str(), &info) != 0)
        return errno == ENOENT;
    return rename(kept.c_str(), path.c_str()) == 0;
}

bool RemoveLocalItem(const CTransaction& transaction)
{
    std::string path = ToAnsi(transaction.path);
    if (path.empty())
        return false;
    if (!transaction.keptAside.empty())
        return PutKeptFileBack(path, ToAnsi(transaction.keptAside));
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

bool RunLocalRollback(const std::vector<CTransaction>& transactions, CRollbackCheckpoint& checkpoint,
                      CRollbackProgress* progress, int64_t byteTotal)
{
    std::vector<const CTransaction*> local;
    int64_t amountLeft = 0;
    for (const CTransaction& transaction : transactions) {
        if (transaction.type != TRANSACTION_LOCAL)
            continue;
        local.push_back(&transaction);
        amountLeft += transaction.size;
    }

    bool ok = true;
    int count = static_cast<int>(local.size()) - 1;
    int position = 0;
    for (auto it = local.rbegin(); it != local.rend(); ++it, ++position) {
        if (!checkpoint.ShouldContinue())
            return true;
        const CTransaction& item = **it;
        bool removed = RemoveLocalItem(item);
        if (!removed)
            ok = false;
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
    for (const CTransaction& transaction : manager.CollectByType(type)) {
        if (IsOtherTarget(type, transaction.target, target))
            others.push_back(transaction);
    }
    return others;
}

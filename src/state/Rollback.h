#pragma once
// Undoing what an installation created, from the transaction record.
//
// The local rollback runs on the worker thread: it walks the local
// transactions from the newest back, so that files go before the folders
// that hold them, deletes each item and reports the progress. The remote
// rollback belongs to the upload pool, which deletes the remote
// transactions in its deletion mode; CollectOtherTargets gives it (and the
// local rollback) the items of a previous target.
#include "state/Target.h"
#include "state/TransactionManager.h"

#include <cstdint>
#include <set>
#include <vector>
#include <wx/string.h>

// The worker's checkpoint, asked before every item.
class CRollbackCheckpoint
{
  public:
    virtual ~CRollbackCheckpoint() = default;
    // False: stop now. May block while the worker is suspended.
    virtual bool ShouldContinue() = 0;
};

// Where the rollback's progress goes (the installer core forwards it to the
// page that listens). Called on the worker thread.
class CRollbackProgress
{
  public:
    virtual ~CRollbackProgress() = default;
    virtual void OnStepStart(int step) = 0;
    // step 4 (local removal); the bytes still to remove; the byte total of
    // the write step; the item's name; its position counted from the newest
    // item (0 first); the number of items minus one.
    virtual void OnProgress(int step, int64_t amountLeft, int64_t byteTotal, const wxString& name,
                            int position, int count) = 0;
    // The item being removed, for the installer core's current item text.
    virtual void OnCurrentItem(const wxString& name) = 0;
};

// The step identifier of the local removal.
const int kRollbackLocalStep = 4;

// The folders of the record (transactions of that type) that the undo may
// remove: a folder is the installation's once its making is on record (one
// that could not be made was there before), and so is every folder recorded
// inside such a folder, whether or not its own making reached the record
// before a crash: it cannot have been there before its parent. madeFolder,
// when not empty, is a folder the installation made outside the record (its
// package folder), in the record's form. Paths as recorded, without a
// trailing "/".
std::set<wxString> FoldersOfTheRun(const std::vector<CTransaction>& transactions, int type,
                                   const wxString& madeFolder = wxString());

// Removes the local items (transactions of type 2), newest first: a folder
// with rmdir (a folder that still holds something stays), a file with
// unlink. An item that is already gone counts as removed. A failure is
// remembered and the walk goes on; a stop at the checkpoint ends the walk
// with success. True when every item was removed. progress may be null.
bool RunLocalRollback(const std::vector<CTransaction>& transactions, CRollbackCheckpoint& checkpoint,
                      CRollbackProgress* progress, int64_t byteTotal);

// The same for every local transaction of the record (the undo of an
// abandoned installation). The record keeps its transactions.
bool RunLocalRollback(const CTransactionManager& manager, CRollbackCheckpoint& checkpoint,
                      CRollbackProgress* progress, int64_t byteTotal);

// The transactions of that type made on another target than the given one
// (another account or remote folder for type 1, another local folder for
// type 2), in recording order.
std::vector<CTransaction> CollectOtherTargets(const CTransactionManager& manager, int type,
                                              const CTarget& target);

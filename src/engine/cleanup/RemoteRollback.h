#pragma once
// Removal of recorded remote items (files and folders the upload created)
// through the upload pool in its deletion mode: the undo of an abandoned
// installation and the clean-up after a changed target. Runs on the task's
// thread; the pool is the task's upload pool while it runs, so that a stop
// or a suspension of the worker reaches it.
#include "state/TransactionManager.h"

#include <vector>

class CTaskContext;
class CRollbackCallback;

struct CRemoteRollbackResult {
    bool ok = false;      // the pool's result: false when stopped
    bool stopped = false; // the worker was stopped meanwhile
};

// Hands the remote transactions, in recording order, to a pool with the
// installer's connection count when parallel upload is on and one connection
// otherwise; folders go after their contents. progress (step 3) may be null.
CRemoteRollbackResult RunRemoteRollback(CTaskContext& context, const std::vector<CTransaction>& transactions,
                                        CRollbackCallback* progress);

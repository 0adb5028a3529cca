#pragma once
// The changed-target check, made before an installation writes: when the
// transaction record holds items created with other settings (another
// account or folder), the user is asked whether to delete them. On Yes they
// are rolled back; whatever the answer, their transactions are dropped so
// that the installation goes on with the current target alone.
#include "state/Target.h"
#include "state/TransactionManager.h"

#include <functional>
#include <vector>
#include <wx/string.h>

// The question, asked on the worker thread. The GUI shows a Yes/No box with
// the product name as its title and the question icon while the worker waits;
// the unattended runner answers from its options.
class CChangedTargetQuestion
{
  public:
    virtual ~CChangedTargetQuestion() = default;
    // True: delete the files created with the previous settings.
    virtual bool AskDeletePreviousFiles(bool remote) = 0;
};

// The untranslated texts. The remote question is translated as one text;
// the local one as its two parts.
extern const char kChangedTargetRemoteQuestion[];
extern const char kChangedTargetLocalHeading[];
extern const char kChangedTargetLocalQuestion[];

// The question in the user's language.
wxString ChangedTargetQuestionText(bool remote);

// Removes the given items of a previous target; true on success. For type 1
// the engine hands them to the upload pool in its deletion mode; for type 2
// it runs RunLocalRollback.
using CRollbackRunner = std::function<bool(const std::vector<CTransaction>&)>;

enum EChangedTargetOutcome {
    CHANGED_TARGET_NONE,           // nothing of another target was recorded
    CHANGED_TARGET_KEPT,           // the user kept the files
    CHANGED_TARGET_REMOVED,        // the files were rolled back
    CHANGED_TARGET_REMOVAL_FAILED, // the rollback reported a failure
};

// Runs the check for transactions of type (1 remote, 2 local) against the
// current target. Only the other targets' items are rolled back, so that
// what the current target already has stays in place and on record.
EChangedTargetOutcome CheckChangedTarget(CTransactionManager& manager, int type, const CTarget& current,
                                         CChangedTargetQuestion& question, const CRollbackRunner& rollback);

/*
 * Builds the changed-target question in the user's language and runs the check: it asks only when
 * other targets are on record, rolls their items back on Yes, and forgets them whatever the
 * answer.
 */
#include "state/ChangedTarget.h"

#include "state/Rollback.h"

#include <wx/translation.h>

const char kChangedTargetRemoteQuestion[] =
    "Settings changed.\nDelete installation files created with previous "
    "settings?";
const char kChangedTargetLocalHeading[] = "Settings changed.\n";
const char kChangedTargetLocalQuestion[] = "Delete installation files created with previous settings?";

wxString ChangedTargetQuestionText(bool remote)
{
    if (remote)
        return wxGetTranslation(kChangedTargetRemoteQuestion);
    // The local text is the heading and the question translated separately and joined, so each
    // part needs its own catalog entry.
    return wxGetTranslation(kChangedTargetLocalHeading) + wxGetTranslation(kChangedTargetLocalQuestion);
}

EChangedTargetOutcome CheckChangedTarget(CTransactionManager& manager, int type, const CTarget& current,
                                         CChangedTargetQuestion& question, const CRollbackRunner& rollback)
{
    if (!manager.HasOtherTargets(type, current))
        return CHANGED_TARGET_NONE;

    EChangedTargetOutcome outcome = CHANGED_TARGET_KEPT;
    bool remove = question.AskDeletePreviousFiles(type == TRANSACTION_REMOTE);
    if (remove) {
        std::vector<CTransaction> previous = CollectOtherTargets(manager, type, current);
        // An empty runner counts as a failed rollback, so the outcome becomes
        // CHANGED_TARGET_REMOVAL_FAILED.
        bool removed = rollback ? rollback(previous) : false;
        outcome = removed ? CHANGED_TARGET_REMOVED : CHANGED_TARGET_REMOVAL_FAILED;
    }
    // Reached after No, after a rollback and after a failed rollback alike, so a later check for
    // the same target asks nothing.
    manager.ForgetOtherTargets(type, current);
    return outcome;
}

// The install journal in the session: written from the start of the actions
// until the installation finished or was undone; and the earlier,
// unfinished installation at the same target that a journal tells of,
// which the person running the installation continues or rolls back
// before anything else happens there.
#include "core/Installer.h"
#include "engine/cleanup/WorkFolderTree.h"
#include "engine/session/EarlierRun.h"
#include "engine/session/SessionImpl.h"
#include "platform/Encoding.h"
#include "state/InstallJournal.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

// Opens the journal once per target: a later call only reports whether the journal already open
// has failed. When no path can be found, the reason is logged and kept in m_journalProblem for
// JournalProblemText, and nothing is opened.
bool CInstallSession::CImpl::OpenJournal()
{
    // A journal that failed keeps answering false until EndJournal resets it; it is not opened
    // again in between.
    if (m_journal)
        return !m_journal->Failed();
    std::string why;
    const std::string path = JournalPathFor(m_installer, why);
    if (path.empty()) {
        m_installer.Log("No install journal for this installation: " + FromAnsi(why) + "\n");
        m_journalProblem = FromAnsi(why);
        return false;
    }
    // Set before the journal is built, so a later CheckEarlierRun finds the same path at 651 and
    // does not ask about this target's own journal.
    m_journalPath = path;
    CInstaller& installer = m_installer;
    // A local installation's own files are not flushed either: on ext4 a
    // flush of the journal would write out the package's data with it.
    // The kernel's regular write-back keeps both in step after a power cut.
    const int64_t syncIntervalMs = installer.IsRemote() ? 500 : -1;
    // The log callback captures the installer by reference, not the session, so the journal's
    // messages go straight to the installer's log.
    m_journal = std::make_unique<CInstallJournal>(
        path, JournalHeaderFor(installer), CTarget(installer),
        [&installer](const std::string& text) { installer.Log(FromAnsi(text)); }, syncIntervalMs);
    // From here on the transaction manager reports to this journal; EndJournal detaches it before
    // the journal object is destroyed.
    m_installer.GetTransactionManager().SetObserver(m_journal.get());
    if (m_journal->Failed()) {
        m_journalProblem = _("it cannot be written (the log says why)");
        return false;
    }
    m_installer.Log("Install journal: " + FromAnsi(path) + "\n");
    return true;
}

// Reads m_journalProblem, which only OpenJournal or CheckEarlierRun fill, so it is meant to be
// called after one of them returned false.
wxString CInstallSession::CImpl::JournalProblemText() const
{
    return wxString::Format(
        _("The installation cannot keep its journal in the user's state folder: %s.\nWithout "
          "it an interrupted installation could not be undone, so nothing was changed."),
        m_journalProblem);
}

void CInstallSession::CImpl::SyncJournal()
{
    if (m_journal)
        m_journal->Sync();
}

// With remove false the file stays on the disk (CheckEarlierRun uses this when the target
// changes); with true it is deleted. Either way the observer is detached first and the object is
// dropped last.
void CInstallSession::CImpl::EndJournal(bool remove)
{
    if (!m_journal) {
        // A continued installation undone before its journal was opened
        // again: the earlier journal goes as well.
        if (remove && m_continuing && !m_journalPath.empty())
            unlink(m_journalPath.c_str());
        return;
    }
    m_installer.GetTransactionManager().SetObserver(nullptr);
    if (remove) {
        m_journal->Remove();
        m_installer.Log("Install journal removed\n");
    }
    m_journal.reset();
}

// Returns true only when the path is the one already known, when nothing earlier is there, or when
// the person chose to continue. Every false means another path now drives the session: the run or
// the phase ended, a committed run is being cleaned up, or the earlier installation is being
// rolled back.
bool CInstallSession::CImpl::CheckEarlierRun()
{
    std::string why;
    const std::string path = JournalPathFor(m_installer, why);
    if (path.empty()) {
        // Checked before anything changes: without a journal a crash could
        // not be undone.
        m_installer.Log("No install journal for this installation: " + FromAnsi(why) + "\n");
        m_journalProblem = FromAnsi(why);
        const wxString reason = JournalProblemText();
        if (m_running) {
            EndRun(false, reason);
        } else {
            ShowWarning(reason);
            m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, reason);
        }
        return false;
    }
    // This session already opened or asked about this journal, so the question is not asked twice.
    if (path == m_journalPath)
        return true;
    // Another target: the journal of the one before stays on the disk as it
    // is (its installation is undone or continued from there), and this
    // target gets a journal of its own.
    if (m_journal) {
        m_previousJournalPath = m_journal->GetPath();
        EndJournal(false);
    }
    // Per-target state is reset before the new target's journal is looked at, so nothing from the
    // previous target carries over.
    m_committed = false;
    m_workFolderLeft = false;
    m_continuing = false;
    m_earlier.reset();
    struct stat info;
    // A path that cannot be examined counts as no earlier installation.
    if (lstat(path.c_str(), &info) != 0)
        return NothingEarlier();

    auto earlier = std::make_unique<CJournalContents>();
    if (!CInstallJournal::Read(path, JournalRoot(m_installer), *earlier, why)) {
        // Kept for a look, out of the way of later runs.
        const std::string refused = path + ".refused";
        rename(path.c_str(), refused.c_str());
        m_installer.Log("The install journal " + FromAnsi(path) + " was refused (" + FromAnsi(why) +
                        "); moved to " + FromAnsi(refused) + "\n");
        return NothingEarlier();
    }
    // A committed journal has only its work folder left to remove; FinishCommittedRun carries on
    // later through its callback, so the check reports false now.
    if (earlier->committed) {
        FinishCommittedRun(path, earlier->header.workFolder);
        return false;
    }
    // Kept so that a later check skips this journal and so that EarlierRollbackEnded can unlink
    // it.
    m_journalPath = path;
    m_installer.Log(wxString::Format("Install journal of an earlier installation: %s, %d items%s\n",
                                     FromAnsi(path), static_cast<int>(earlier->transactions.size()),
                                     earlier->damagedTail ? ", its end damaged" : ""));

    CQuestion question;
    question.kind = CQuestion::EARLIER_RUN;
    question.icon = CUserPrompt::ICON_QUESTION;
    // A Yes only continues when the package is the same. For example, yes true, canContinue false
    // and rollBack false falls through to "left as it is" at 705.
    question.canContinue = IsSamePackage(m_installer, earlier->header);
    question.text = EarlierRunQuestion(m_installer, *earlier);
    const CAnswer answer = Ask(question);
    if (answer.yes && question.canContinue) {
        m_installer.Log("Continuing the earlier installation in " + FromAnsi(earlier->header.workFolder) +
                        "\n");
        m_continuing = true;
        // Its work folder holds what it kept aside: the name stays.
        m_installer.SetWorkFolderName(FromAnsi(earlier->header.workFolder));
        m_earlier = std::move(earlier);
        return true;
    }
    if (answer.rollBack) {
        StartEarlierRollback(*earlier);
        return false;
    }
    // Cleared so that the next check asks about this journal again.
    m_journalPath.clear();
    const wxString reason =
        _("An earlier installation into this folder did not finish; it was left as it is.");
    m_installer.Log("The earlier installation was left as it is\n");
    if (m_running)
        EndRun(false, reason);
    else
        m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, reason);
    return false;
}

// The absence of an earlier installation only ends a whole run that was meant to roll back; that
// run ends as a success, since there was nothing to do.
bool CInstallSession::CImpl::NothingEarlier()
{
    if (!m_running || !m_plan.rollBackOnly)
        return true;
    const wxString message =
        _("There is no unfinished installation into this folder: nothing to roll back. Nothing "
          "was changed.");
    m_installer.Log(message + "\n");
    EndRun(true, message);
    return false;
}

// The removal runs on its own thread; the callback runs from the queue. The journal is unlinked
// only after a complete removal, so a failed one leaves it for the next run. The callback ends a
// rollback-only run as a failure, ends a continue run as a success, and starts the account test on
// any other run. On a page it shows a note and ends the account phase with no reason.
void CInstallSession::CImpl::FinishCommittedRun(const std::string& journalPath, const std::string& workFolder)
{
    m_installer.Log("The earlier installation in " + FromAnsi(workFolder) +
                    " had finished; removing its work folder\n");
    m_installer.SetWorkFolderName(FromAnsi(workFolder));
    m_frontEnd.SetBusy(true);
    m_frontEnd.ShowStatus(_("Please wait: removing the temporary files of the earlier installation"));
    RemoveWorkFolderThen(false, [this, journalPath](bool removed) {
        m_frontEnd.ShowStatus(wxString());
        m_frontEnd.SetBusy(false);
        // Read before NewWorkFolderName so that the message names the folder that was just
        // removed.
        const wxString folder = m_installer.GetWorkFolderPath(false);
        m_installer.NewWorkFolderName();
        if (!removed) {
            const wxString message =
                wxString::Format(_("An earlier installation into this folder had finished, but its temporary "
                                   "folder %s could not "
                                   "be removed completely. Remove it, or run the installer again."),
                                 folder);
            if (m_running) {
                EndRun(false, message);
            } else {
                ShowWarning(message);
                m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, message);
            }
            return;
        }
        if (unlink(journalPath.c_str()) != 0)
            m_installer.Log("Unable to remove the install journal " + FromAnsi(journalPath) + "\n");
        m_installer.Log("The earlier installation's temporary files were removed\n");
        if (m_running && m_plan.rollBackOnly) {
            EndRun(false,
                   _("The earlier installation into this folder had finished before it was stopped, so it "
                     "cannot be rolled back; its temporary files were removed."));
            return;
        }
        if (m_running && m_plan.continueEarlier) {
            EndRun(true,
                   _("The earlier installation into this folder had finished before it was stopped; its "
                     "temporary files were removed."));
            return;
        }
        if (m_running) {
            RunAccount();
            return;
        }
        m_frontEnd.OnNote(_("An earlier installation into this folder had finished; its temporary files were "
                            "removed."),
                          CUserPrompt::ICON_INFORMATION);
        m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, wxString());
    });
}

// m_committed is set first because both branches call OnChainFinished(false) again. That call now
// skips Commit and picks SyncJournal or EndJournal(true) from m_workFolderLeft. Example: the
// journal commits, the removal fails, m_workFolderLeft becomes true and the journal is only
// synced.
void CInstallSession::CImpl::Commit()
{
    m_committed = true;
    // Without a journal nothing can record the finish, so the work folder is removed anyway.
    if (m_journal && !m_journal->Commit()) {
        // Without the record of the finish the replaced files must stay:
        // an interrupted run would otherwise be undone without them.
        m_installer.Log("The install journal could not record the finish: the work folder stays\n");
        m_workFolderLeft = true;
        OnChainFinished(false);
        return;
    }
    m_installer.Log("Installation finished: removing the work folder\n");
    RemoveWorkFolderThen(false, [this](bool removed) {
        m_workFolderLeft = !removed;
        OnChainFinished(false);
    });
}

wxString CInstallSession::CImpl::WorkFolderLeftText() const
{
    return wxString::Format(
        _("The installation is complete, but its temporary folder %s could not be removed "
          "completely. Remove it, or run the installer again to finish the clean-up."),
        m_installer.GetWorkFolderPath(false));
}

// Continuing loads the earlier record, which opens the journal itself; otherwise a fresh journal
// is opened, and a failure here is only logged.
void CInstallSession::CImpl::BeforeAccountTest()
{
    if (m_earlier) {
        ApplyEarlierRun();
        return;
    }
    if (!OpenJournal())
        m_installer.Log("The account test runs without an install journal\n");
}

// A failed removal keeps both journals. A continued installation keeps its journal, since that
// journal records the earlier run.
void CInstallSession::CImpl::AccountUndone(bool ok)
{
    if (!ok)
        return;
    // Everything of those settings is gone: a new test writes a new journal
    // (with a new work folder).
    if (m_journal && !m_continuing) {
        EndJournal(true);
        m_journalPath.clear();
    }
    if (!m_previousJournalPath.empty()) {
        unlink(m_previousJournalPath.c_str());
        m_previousJournalPath.clear();
    }
}

void CInstallSession::CImpl::ApplyEarlierRun()
{
    if (!m_earlier)
        return;
    // Moved out so m_earlier is empty afterwards; a second call returns at 834.
    const std::unique_ptr<CJournalContents> earlier = std::move(m_earlier);
    // The removal of what other settings created may have drawn a new name.
    m_installer.SetWorkFolderName(FromAnsi(earlier->header.workFolder));
    LoadEarlierRun(m_installer, *earlier, true);
    m_installer.Log(wxString::Format(
        "Loaded the earlier installation's record: %d items, the last %d files are "
        "sent again\n",
        static_cast<int>(earlier->transactions.size()), static_cast<int>(earlier->recheck.size())));
    m_journalPath.clear();
    // OpenJournal sets m_journalPath again when it finds the path.
    OpenJournal();
}

// m_earlierRollback and m_earlierPackageFolder stay set until the rollback ends; the second flag
// decides whether EarlierRollbackEnded also tries the package folder.
void CInstallSession::CImpl::StartEarlierRollback(const CJournalContents& earlier)
{
    m_installer.Log("Rolling back the earlier installation in " + FromAnsi(earlier.header.workFolder) + "\n");
    m_earlierRollback = true;
    m_earlierPackageFolder = earlier.header.packageFolderCreated;
    m_installer.SetWorkFolderName(FromAnsi(earlier.header.workFolder));
    LoadEarlierRun(m_installer, earlier, false);
    m_frontEnd.SetBusy(true);
    m_frontEnd.ShowStatus(_("Please wait: rolling back the earlier installation"));
    StartRollback(_("Rolling back the earlier installation"));
}

void CInstallSession::CImpl::EarlierRollbackEnded(bool ok)
{
    // The journal and work folder stay as they are, so another run can try the rollback again.
    if (!ok) {
        EarlierRollbackFinished(false, _("The earlier installation could not be rolled back completely; its "
                                         "record is kept for another try."));
        return;
    }
    // Its work folder with what is left in it (the scripts, the kept
    // files once they are back) goes last.
    RemoveWorkFolderThen(m_earlierPackageFolder, [this](bool removed) {
        if (!removed)
            m_installer.Log("The earlier installation's work folder could not be removed completely\n");
        const CTarget target(m_installer);
        // The journal is unlinked and the target forgotten even when the folder removal was
        // incomplete; that case is only logged.
        m_installer.GetTransactionManager().ForgetTarget(JournalType(m_installer), target);
        if (unlink(m_journalPath.c_str()) != 0)
            m_installer.Log("Unable to remove the install journal " + FromAnsi(m_journalPath) + "\n");
        m_journalPath.clear();
        m_installer.NewWorkFolderName();
        EarlierRollbackFinished(true, _("The earlier installation was rolled back."));
    });
}

void CInstallSession::CImpl::EarlierRollbackFinished(bool ok, const wxString& message)
{
    m_earlierRollback = false;
    m_installer.Log(message + "\n");
    m_frontEnd.ShowStatus(wxString());
    m_frontEnd.SetBusy(false);
    if (m_running) {
        EndRun(ok, message);
        return;
    }
    // The page stays; Next installs afresh.
    EnterPhase(ESessionPhase::ACCOUNT);
    m_accountFlow.Reset();
    CQuestion notice;
    notice.kind = CQuestion::NOTICE;
    notice.icon = ok ? CUserPrompt::ICON_INFORMATION : CUserPrompt::ICON_WARNING;
    notice.text = ok ? message + "\n" + _("Click Next to install.") : message;
    Ask(notice);
    m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, message);
}

void CInstallSession::CImpl::RemoveWorkFolderThen(bool andPackageFolder, std::function<void(bool)> then)
{
    // Waits for any earlier removal, since assigning a new thread to a joinable std::thread would
    // end the program.
    JoinRemoval();
    m_removalRunning = true;
    m_removal = std::thread([this, andPackageFolder, then] {
        const bool removed = RemoveWorkFolderTree(m_installer);
        if (removed && andPackageFolder && !RemoveEmptyPackageFolder(m_installer))
            m_installer.Log("The package folder is not empty: it stays\n");
        // The join in the posted call waits for the thread's last step, so m_removalRunning is
        // already false when then runs.
        m_queue.Post([this, then, removed] {
            JoinRemoval();
            then(removed);
        });
        m_removalRunning = false;
    });
}

void CInstallSession::CImpl::JoinRemoval()
{
    // The id check skips a join from the removal thread itself, which could never succeed.
    if (m_removal.joinable() && m_removal.get_id() != std::this_thread::get_id())
        m_removal.join();
}

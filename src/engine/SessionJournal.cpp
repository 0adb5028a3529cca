// The install journal in the session: written from the start of the actions
// until the installation finished or was undone; and the earlier,
// unfinished installation at the same target that a journal tells of,
// which the person running the installation continues or rolls back
// before anything else happens there.
#include "core/Installer.h"
#include "engine/EarlierRun.h"
#include "engine/SessionImpl.h"
#include "engine/WorkFolderTree.h"
#include "platform/Encoding.h"
#include "state/InstallJournal.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

void CInstallSession::CImpl::OpenJournal()
{
    if (m_journal)
        return;
    std::string why;
    const std::string path = JournalPathFor(m_installer, why);
    if (path.empty()) {
        m_installer.Log("No install journal for this installation: " + FromAnsi(why) + "\n");
        return;
    }
    m_journalPath = path;
    CInstaller& installer = m_installer;
    // A local installation's own files are not flushed either: on ext4 a
    // flush of the journal would write out the package's data with it.
    // The kernel's regular write-back keeps both in step after a power cut.
    const int64_t syncIntervalMs = installer.IsRemote() ? 500 : -1;
    m_journal = std::make_unique<CInstallJournal>(
        path, JournalHeaderFor(installer), CTarget(installer),
        [&installer](const std::string& text) { installer.Log(FromAnsi(text)); }, syncIntervalMs);
    m_installer.GetTransactionManager().SetObserver(m_journal.get());
    if (!m_journal->Failed())
        m_installer.Log("Install journal: " + FromAnsi(path) + "\n");
}

void CInstallSession::CImpl::SyncJournal()
{
    if (m_journal)
        m_journal->Sync();
}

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

bool CInstallSession::CImpl::CheckEarlierRun()
{
    std::string why;
    const std::string path = JournalPathFor(m_installer, why);
    if (path.empty()) {
        m_installer.Log("No install journal for this installation: " + FromAnsi(why) + "\n");
        return true;
    }
    if (path == m_journalPath)
        return true;
    m_continuing = false;
    m_earlier.reset();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return true;

    auto earlier = std::make_unique<CJournalContents>();
    if (!CInstallJournal::Read(path, JournalRoot(m_installer), *earlier, why)) {
        // Kept for a look, out of the way of later runs.
        const std::string refused = path + ".refused";
        rename(path.c_str(), refused.c_str());
        m_installer.Log("The install journal " + FromAnsi(path) + " was refused (" + FromAnsi(why) +
                        "); moved to " + FromAnsi(refused) + "\n");
        return true;
    }
    m_journalPath = path;
    m_installer.Log(wxString::Format("Install journal of an earlier installation: %s, %d items%s\n",
                                     FromAnsi(path), static_cast<int>(earlier->transactions.size()),
                                     earlier->damagedTail ? ", its end damaged" : ""));

    CQuestion question;
    question.kind = CQuestion::EARLIER_RUN;
    question.icon = CUserPrompt::ICON_QUESTION;
    question.canContinue = IsSamePackage(m_installer, earlier->header);
    question.text = EarlierRunQuestion(m_installer, *earlier);
    const CAnswer answer = Ask(question);
    if (answer.yes && question.canContinue) {
        m_installer.Log("Continuing the earlier installation in " + FromAnsi(earlier->header.workFolder) + "\n");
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
    m_journalPath.clear();
    const wxString reason = _("An earlier installation into this folder did not finish; it was left as it is.");
    m_installer.Log("The earlier installation was left as it is\n");
    if (m_running)
        EndRun(false, reason);
    else
        m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, reason);
    return false;
}

void CInstallSession::CImpl::ApplyEarlierRun()
{
    if (!m_earlier)
        return;
    const std::unique_ptr<CJournalContents> earlier = std::move(m_earlier);
    // The removal of what other settings created may have drawn a new name.
    m_installer.SetWorkFolderName(FromAnsi(earlier->header.workFolder));
    LoadEarlierRun(m_installer, *earlier, true);
    m_installer.Log(wxString::Format("Loaded the earlier installation's record: %d items, the last %d files are "
                                     "sent again\n",
                                     static_cast<int>(earlier->transactions.size()),
                                     static_cast<int>(earlier->recheck.size())));
    m_journalPath.clear();
    OpenJournal();
}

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
    JoinRemoval();
    m_removalRunning = true;
    m_removal = std::thread([this, andPackageFolder, then] {
        const bool removed = RemoveWorkFolderTree(m_installer);
        if (removed && andPackageFolder && !RemoveEmptyPackageFolder(m_installer))
            m_installer.Log("The package folder is not empty: it stays\n");
        m_queue.Post([this, then, removed] {
            JoinRemoval();
            then(removed);
        });
        m_removalRunning = false;
    });
}

void CInstallSession::CImpl::JoinRemoval()
{
    if (m_removal.joinable() && m_removal.get_id() != std::this_thread::get_id())
        m_removal.join();
}

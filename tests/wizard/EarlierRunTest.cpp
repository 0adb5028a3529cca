// An earlier installation into the chosen folder that did not finish (its
// journal is there): Next on the folder page asks whether to continue it or
// roll it back, in a dialog worked with the mouse. Roll back removes what it
// created, its work folder and its journal and stays on the page; Continue
// takes over its record and its work folder.
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "engine/session/EarlierRun.h"
#include "platform/Encoding.h"
#include "state/InstallJournal.h"
#include "support/ScopedEnv.h"
#include "support/TestPackage.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/Wizard_Panel_Install_Loc.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

using wizard_test::WizardHarness;

namespace
{

const char kWorkFolder[] = "kdr-work-dir-000000000077";

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

wxButton* ButtonLabelled(wxWindow* dialog, const wxString& label)
{
    for (wxWindow* child : dialog->GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (button && button->GetLabel() == label)
            return button;
        if (wxButton* inner = ButtonLabelled(child, label))
            return inner;
    }
    return nullptr;
}

// What a run killed during its copy leaves: a file of the package, its work
// folder with a script, and its journal saying so.
struct EarlierRun {
    EarlierRun(WizardHarness& h, const std::string& folder)
    {
        const std::string package = folder + "/demo-notes";
        mkdir(package.c_str(), 0755);
        mkdir((package + "/" + kWorkFolder).c_str(), 0755);
        std::ofstream(package + "/" + kWorkFolder + "/kdr-ping.php") << "<?php echo 'pong';";
        std::ofstream(package + "/index.php") << "<?php // half";
        file = package + "/index.php";
        workFolder = package + "/" + kWorkFolder;

        CInstaller& installer = h.Installer();
        installer.SetRemote(false);
        installer.SetLocalFolder(wxString::FromUTF8(folder + "/"));
        std::string why;
        journal = JournalPathFor(installer, why);
        CJournalHeader header = JournalHeaderFor(installer);
        header.workFolder = kWorkFolder;
        header.packageFolderCreated = true;
        CTransactionManager record;
        CInstallJournal writer(journal, header, CTarget(installer), nullptr);
        record.SetObserver(&writer);
        record.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, file, CTarget(installer), 13);
        record.MarkDone(0);
        writer.Sync();
        record.SetObserver(nullptr);
    }
    std::string journal;
    std::string file;
    std::string workFolder;
};

Wizard_Panel_Install_Loc& ShowPage(WizardHarness& h)
{
    h.Installer().SetRemote(false);
    h.Show(PAGE_INSTALL_LOC);
    return *static_cast<WizardPage_Install_Loc*>(h.Wizard().GetPage(PAGE_INSTALL_LOC))->GetPanel();
}

} // namespace

TEST(EarlierRunTest, RollBackRemovesWhatItCreatedAndStays)
{
    tessaly_test::TempFolder scratch;
    tessaly_test::ScopedEnv state("XDG_STATE_HOME", scratch.File("state"));
    const std::string site = scratch.File("site");
    mkdir(site.c_str(), 0755);
    WizardHarness h;
    EarlierRun earlier(h, site);
    ASSERT_TRUE(Exists(earlier.journal));

    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;
    reporting_test::ModalScript script;
    wxString question;
    script.Then<wxGenericMessageDialog>([&](wxGenericMessageDialog& dialog) {
        question = dialog.GetMessage();
        EXPECT_TRUE(ButtonLabelled(&dialog, "&Continue"));
        EXPECT_TRUE(ButtonLabelled(&dialog, "Cancel"));
        reporting_test::ExpectFieldsLabelled(&dialog);
        h.Screenshot("earlier-run-question");
        reporting_test::Click(ButtonLabelled(&dialog, "&Roll back"));
    });
    panel.GetFolderField()->SetValue(site);
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return !boxes.shown.empty(); }, 30000));

    EXPECT_TRUE(question.Contains("An earlier installation of Demo Notes"));
    EXPECT_TRUE(question.Contains("1 file of it had been sent."));
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ("The earlier installation was rolled back.\nClick Next to install.", boxes.shown[0].message);
    EXPECT_EQ(PAGE_INSTALL_LOC, h.ShownPage());
    EXPECT_FALSE(Exists(earlier.file));
    EXPECT_FALSE(Exists(earlier.workFolder));
    EXPECT_FALSE(Exists(site + "/demo-notes"));
    EXPECT_FALSE(Exists(earlier.journal));
    EXPECT_NE(kWorkFolder, h.Installer().GetWorkFolderName());

    // Next again installs afresh, with no question.
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000));
    EXPECT_EQ(1u, boxes.shown.size());
}

TEST(EarlierRunTest, ContinueTakesOverItsRecordAndWorkFolder)
{
    tessaly_test::TempFolder scratch;
    tessaly_test::ScopedEnv state("XDG_STATE_HOME", scratch.File("state"));
    const std::string site = scratch.File("site");
    mkdir(site.c_str(), 0755);
    WizardHarness h;
    EarlierRun earlier(h, site);

    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;
    reporting_test::ModalScript script;
    script.Then<wxGenericMessageDialog>(
        [&](wxGenericMessageDialog& dialog) { reporting_test::Click(ButtonLabelled(&dialog, "&Continue")); });
    panel.GetFolderField()->SetValue(site);
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000));

    // No overwrite question: what is there is the installation continued.
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(kWorkFolder, h.Installer().GetWorkFolderName());
    EXPECT_TRUE(Exists(earlier.workFolder));
    EXPECT_TRUE(Exists(earlier.file));
    // Its record is loaded; its last files count as not written, so that
    // they are written again.
    EXPECT_EQ(1u, h.Installer().GetTransactionManager().GetCount());
    EXPECT_FALSE(h.Installer().GetTransactionManager().IsDone(TRANSACTION_LOCAL, earlier.file));
    // Its journal is this installation's now.
    CJournalContents contents;
    std::string why;
    ASSERT_TRUE(CInstallJournal::Read(earlier.journal, JournalRoot(h.Installer()), contents, why)) << why;
    EXPECT_EQ(kWorkFolder, contents.header.workFolder);
    ASSERT_EQ(1u, contents.transactions.size());
}

// The work folder that another target's journal names (here the same folder
// reached through a link) holds what that installation kept aside: the
// removal of earlier runs' work folders leaves it.
TEST(EarlierRunTest, AnotherUnfinishedInstallationsWorkFolderStays)
{
    tessaly_test::TempFolder scratch;
    tessaly_test::ScopedEnv state("XDG_STATE_HOME", scratch.File("state"));
    const std::string site = scratch.File("site");
    mkdir(site.c_str(), 0755);
    ASSERT_EQ(0, symlink(site.c_str(), scratch.File("alias").c_str()));
    WizardHarness h;
    EarlierRun earlier(h, scratch.File("alias"));
    const std::string leftover = site + "/demo-notes/kdr-work-dir-000000000078";
    mkdir(leftover.c_str(), 0755);

    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;
    boxes.answers = {wxID_YES};
    panel.GetFolderField()->SetValue(site);
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000));

    // Only the overwrite question (a message box; the earlier installation's
    // question is a dialog of its own): the journal is not this target's.
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_TRUE(boxes.shown[0].style & wxYES_NO);
    EXPECT_TRUE(Exists(site + "/demo-notes/" + kWorkFolder + "/kdr-ping.php"));
    EXPECT_FALSE(Exists(leftover));
    EXPECT_TRUE(Exists(earlier.journal));
}

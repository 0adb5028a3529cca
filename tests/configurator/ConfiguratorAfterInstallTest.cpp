// The configuration tool after a real installation of the demo (FTP, SFTP
// or local; configurator_e2e.sh installs it with tessaly-install and names
// it in CFG_* variables): worked through its window as a person works it,
// then the saved installation reopened in the wizard's configure mode.
#include "GuiDriving.h"
#include "configurator/Configurator.h"
#include "configurator/Editor.h"
#include "configurator/kdrSTC.h"
#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "platform/ShellOpener.h"
#include "reporting/HTTPAuthDlg.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "support/DriverRunFolder.h"
#include "support/Files.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"
#include "wizard/MyWizard.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_Intro.h"
#include "wizard/Wizard_Panel_FTP_Account.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

using namespace configurator_test;

namespace
{

// Unset and empty variables both come back as "", so the checks on .empty() cannot tell them
// apart.
std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

using tessaly_test::ReadFile;

// Converts to the raw UTF-8 bytes, for comparing with config.php as read from disk, which is a
// std::string.
std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// Registers itself as the shell opener for its lifetime and records every target instead of
// opening it. It must stay alive while the tool can launch.
class RecordingOpener : public CShellOpener
{
  public:
    RecordingOpener() { SetShellOpener(this); }
    ~RecordingOpener() override { SetShellOpener(nullptr); }
    bool Open(const wxString& target, EShellVerb) override
    {
        opened.push_back(target);
        return true;
    }
    std::vector<wxString> opened;
};

// SetUp builds the package file, the descriptor and the installer core, in that order, because the
// installer takes the other two by reference.
class ConfiguratorAfterInstall : public testing::Test
{
  protected:
    void SetUp() override
    {
        // An empty or unset CFG_INSTALLER skips the test, so the suite passes when no installation
        // was made.
        if (Env("CFG_INSTALLER").empty())
            GTEST_SKIP() << "run by configurator_e2e.sh after an installation";
        m_scenario = Env("CFG_SCENARIO");
        // Every scenario other than "local" counts as remote, including an empty one.
        m_remote = m_scenario != "local";
        m_package = std::make_unique<CPackageFile>(Env("CFG_INSTALLER"));
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(m_package->ReadTrailer());
        m_descriptor = std::make_unique<CPackageDescriptor>();
        m_installer = std::make_unique<CInstaller>(*m_descriptor, *m_package, m_folder.ProgramPath(),
                                                   Env("CFG_INSTALLER"), "4", "1", std::string());
        CCurlManager::GlobalInit();
    }

    void TearDown() override
    {
        // The installer goes first, because it still refers to the descriptor and the package.
        m_installer.reset();
        m_descriptor.reset();
        m_package.reset();
    }

    // What the intro page does for "Configure previous install".
    wxString LoadSavedInstallation()
    {
        // Exactly one saved installation is expected, and the first name listed is loaded. The
        // password is cleared so that it must be asked for. For remote scenarios, the saved host,
        // user, folder and port go into the global account record. The returned name is the key
        // for ReadSteps later.
        CInstallConfig config(*m_installer, *m_descriptor);
        std::vector<wxString> names;
        EXPECT_TRUE(config.ListSavedInstallations(names));
        EXPECT_EQ(names.size(), 1u);
        if (names.empty())
            return wxString();
        EXPECT_TRUE(config.Load(names[0]));
        CAccountRecord& account = GetAccountRecord();
        account.password.clear();
        if (m_remote) {
            account.host = config.GetHost();
            account.userName = config.GetUserName();
            account.remoteFolder = config.GetRemoteFolder();
            account.port = config.GetPort();
            // "sftp" picks SFTP; every other remote scenario is run as FTP.
            account.protocol = m_scenario == "sftp" ? PROTOCOL_SFTP : PROTOCOL_FTP;
        } else {
            account.protocol = PROTOCOL_LOCAL;
        }
        return names[0];
    }

    // Reads the installed file straight from disk, not through the tool, so it shows what really
    // reached the server.
    std::string ServerFile() const { return ReadFile(Env("CFG_APP_DIR") + "/config.php"); }

    // Double-click on the row, type at the end of the file, OK.
    void EditRow(CConfigurator& tool, const wxString& line, bool ok = true)
    {
        // The answer must exist before the double-click, because the editor runs modally and its
        // callback runs inside that modal loop. Ctrl+End puts the caret at the end of the text, so
        // the line lands after the existing content, followed by a newline. A false ok presses
        // Cancel instead of OK.
        ModalAnswer answer([](wxDialog* d) { return dynamic_cast<CEditor*>(d) != nullptr; },
                           [&](wxDialog* d) {
                               auto* editor = static_cast<CEditor*>(d);
                               kdrSTC* stc = editor->GetControl();
                               EXPECT_EQ(stc->GetLexer(), wxSTC_LEX_HTML);
                               Click(stc);
                               Key(WXK_END, wxMOD_CONTROL);
                               Type(line);
                               Key(WXK_RETURN);
                               // Waits up to 5 s for the typed text to arrive before the
                               // screenshot and OK.
                               WaitFor([&] { return stc->GetText().Contains(line); }, 5000);
                               Screenshot("editor-" + m_scenario);
                               Click(editor->FindWindow(ok ? CEditor::ID_OK : CEditor::ID_CANCEL));
                           });
        wxRect row;
        // Double-clicks row 0, 20 px in from its left edge and halfway down its height.
        tool.GetList()->GetItemRect(0, row);
        ClickAt(tool.GetList(), row.x + 20, row.y + row.height / 2, true);
        // Both conditions are needed: the callback has run, and the editor is no longer the active
        // window, so the tool's state is read only after the dialog has closed.
        EXPECT_TRUE(
            WaitFor([&] { return answer.Done() && !wxDynamicCast(wxGetActiveWindow(), CEditor); }, 20000));
        HandlePendingEvents();
    }

    std::string m_scenario;
    bool m_remote = true;
    tessaly_test::DriverRunFolder m_folder;
    std::unique_ptr<CPackageFile> m_package;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
};

} // namespace

TEST_F(ConfiguratorAfterInstall, EditSaveLaunchCloseAndConfigureAgain)
{
    const wxString key = LoadSavedInstallation();
    ASSERT_FALSE(key.empty());
    // The packaged file text, used to show that editing alone writes nothing to the server.
    const std::string packaged = ServerFile();
    const wxString password = wxString::FromUTF8(Env("CFG_PASSWORD").c_str());
    RecordingOpener opener;

    // A wrong password first: the prompt asks for it, the user types it.
    GetAccountRecord().password = m_remote ? "not-the-password" : "";
    ModalAnswer login([](wxDialog* d) { return dynamic_cast<CHTTPAuthDlg*>(d) != nullptr; },
                      [&](wxDialog* d) {
                          Screenshot("password-prompt-" + m_scenario);
                          Click(d->FindWindow(CHTTPAuthDlg::ID_PASSWORD));
                          Type(password);
                          Key(WXK_RETURN);
                      });
    // SFTP: the host key is forgotten, so the tool's fetch asks for it as the
    // wizard would; Yes trusts it again.
    const bool sftp = m_scenario == "sftp";
    // The remove must return 0, so the known-hosts file has to exist beforehand.
    if (sftp)
        ASSERT_EQ(remove(GetKnownHostsPath().c_str()), 0);
    // Matched by title alone. Outside SFTP, this dialog must never appear.
    ModalAnswer hostKey([](wxDialog* d) { return d->GetTitle() == "New SFTP Host Key"; },
                        [&](wxDialog* d) {
                            Screenshot("host-key-question-" + m_scenario);
                            Click(d->FindWindow(wxID_YES));
                        });
    // Created with no parent and deleted by the test once it is hidden.
    auto* tool = new CConfigurator(nullptr, m_installer.get(), m_descriptor.get());
    tool->Show();
    // Waits up to 60 s for the first fetch to settle row 0 as "unconfigured". A failure prints the
    // state actually reached.
    ASSERT_TRUE(WaitFor([&] { return tool->GetItemState(0) == "unconfigured"; }, 60000))
        << "state: " << tool->GetItemState(0);
    EXPECT_EQ(hostKey.Done(), sftp);
    if (sftp)
        EXPECT_TRUE(ReadFile(GetKnownHostsPath()).find(Env("TESSALY_SSH_HOSTKEY")) != std::string::npos);
    EXPECT_EQ(login.Done(), m_remote);
    // The password typed at the prompt replaces the wrong one in the account record.
    EXPECT_EQ(GetAccountRecord().password, m_remote ? password : wxString());
    EXPECT_EQ(tool->GetList()->GetItemText(0, 0), "config.php");
    EXPECT_EQ(tool->GetTitle(), "Demo Notes Configuration");
    // Scenarios other than ftp and sftp get "Install Folder".
    const char* boxTitle = m_scenario == "ftp"    ? "FTP Settings"
                           : m_scenario == "sftp" ? "SFTP Settings"
                                                  : "Install Folder";
    EXPECT_EQ(tool->GetSettingsBox()->GetLabel(), boxTitle);
    EXPECT_EQ(tool->IsUserShown(), m_remote);
    EXPECT_TRUE(tool->GetLaunchButton()->IsEnabled());
    Screenshot("configurator-" + m_scenario);

    // Edit: "unsaved"; the file on the server is as packaged.
    const wxString serverText = tool->GetFiles().GetText(0);
    EditRow(*tool, "// edited in the configuration tool");
    EXPECT_EQ(tool->GetItemState(0), "unsaved");
    const wxString edited = serverText + "// edited in the configuration tool\n";
    EXPECT_EQ(tool->GetFiles().GetText(0), edited);
    EXPECT_EQ(ServerFile(), packaged);
    Screenshot("configurator-unsaved-" + m_scenario);

    // Launch, not saving first: the launch page without any login.
    wxTEST_DIALOG(Click(tool->GetLaunchButton()), wxExpectModal<wxMessageDialog>(wxID_NO));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], wxString::FromUTF8(Env("CFG_WEB_ADDRESS").c_str()) + "demo-notes/index.php");
    EXPECT_FALSE(opener.opened[0].Contains("@"));
    EXPECT_EQ(tool->GetItemState(0), "unsaved");

    // Save: "configured", and the server's file is the edited text.
    Click(tool->GetSaveButton());
    ASSERT_TRUE(WaitFor([&] { return tool->GetItemState(0) == "configured"; }, 60000))
        << "state: " << tool->GetItemState(0);
    // After the save, the file on disk equals the edited text as UTF-8.
    EXPECT_EQ(ServerFile(), Utf8(edited));

    // Close with a second edit unsaved: Cancel stays, Yes saves and closes.
    EditRow(*tool, "// second edit");
    ASSERT_EQ(tool->GetItemState(0), "unsaved");
    // Cancel keeps the window open and writes nothing, so the server still holds only the first
    // edit.
    wxTEST_DIALOG(Click(tool->GetCloseButton()), wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    EXPECT_TRUE(tool->IsShown());
    EXPECT_EQ(ServerFile(), Utf8(edited));
    // Yes saves and then closes. The wait is for the window to hide, after which the server holds
    // both edits.
    wxTEST_DIALOG(Click(tool->GetCloseButton()), wxExpectModal<wxMessageDialog>(wxID_YES));
    ASSERT_TRUE(WaitFor([&] { return !tool->IsShown(); }, 60000));
    const std::string twice = Utf8(edited + "// second edit\n");
    EXPECT_EQ(ServerFile(), twice);
    delete tool;

    // The installation is recorded as configured.
    CStepRecord steps{};
    ASSERT_TRUE(CInstallConfig(*m_installer, *m_descriptor).ReadSteps(key, steps));
    EXPECT_TRUE(steps[STEP_PRODUCT_CONFIGURED]);

    // Close with an edit unsaved, No: nothing more reaches the server.
    tool = new CConfigurator(nullptr, m_installer.get(), m_descriptor.get());
    tool->Show();
    ASSERT_TRUE(WaitFor([&] { return tool->GetItemState(0) == "configured"; }, 60000));
    EditRow(*tool, "// not kept");
    // No closes without saving, so the server keeps both earlier edits and not this one.
    wxTEST_DIALOG(Click(tool->GetCloseButton()), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_TRUE(WaitFor([&] { return !tool->IsShown(); }, 5000));
    EXPECT_EQ(ServerFile(), twice);
    delete tool;

    // The wizard lists the installation as configured, and configuring it
    // again leads to the done page, whose Finish asks for the tool.
    GetAccountRecord().password.clear();
    // Set through the pointer the wizard gets, when Finish asks for the configuration tool.
    bool runConfigurationTool = false;
    auto* wizard =
        new MyWizard(nullptr, m_installer.get(), m_descriptor.get(), m_folder.ProgramPath(),
                     Env("CFG_INSTALLER"), &runConfigurationTool, nullptr, 10000, wxDefaultPosition);
    // Finish would destroy a modeless wizard; this test owns it.
    wizard->Bind(wxEVT_WIZARD_FINISHED, [](wxWizardEvent&) {});
    // The wizard is sized to the intro page before that page is shown.
    wizard->FitToPage(wizard->GetPage(PAGE_INTRO));
    wizard->ShowPage(wizard->GetPage(PAGE_INTRO), true);
    wizard->Show();
    HandlePendingEvents();
    auto* intro = static_cast<WizardPage_Intro*>(wizard->GetPage(PAGE_INTRO));
    // Exactly one installation is listed, and its column 3 ends in "(configured)".
    ASSERT_EQ(intro->GetList()->GetItemCount(), 1);
    EXPECT_TRUE(intro->GetList()->GetItemText(0, 3).EndsWith("(configured)"))
        << intro->GetList()->GetItemText(0, 3);
    ASSERT_NE(intro->GetConfigureButton(), nullptr);
    // Configure is chosen first, then row 0 is selected with a single click, then Forward.
    Click(intro->GetConfigureButton());
    wxRect row;
    intro->GetList()->GetItemRect(0, row);
    ClickAt(intro->GetList(), row.x + 20, row.y + row.height / 2);
    Screenshot("wizard-configure-" + m_scenario);
    Click(wizard->FindWindow(wxID_FORWARD));
    // Remote runs stop on the account page. GetTab(true) is the SFTP tab and false is the FTP tab.
    // Local runs go straight to the done page.
    if (m_remote) {
        ASSERT_TRUE(
            WaitFor([&] { return wizard->GetShownPage() == wizard->GetPage(PAGE_FTP_ACCOUNT); }, 20000));
        auto* account = static_cast<WizardPage_FTP_Account*>(wizard->GetPage(PAGE_FTP_ACCOUNT));
        wxTextCtrl* field = account->GetPanel()->GetTab(m_scenario == "sftp").password;
        Click(field);
        Type(password);
        Click(wizard->FindWindow(wxID_FORWARD));
    }
    ASSERT_TRUE(WaitFor([&] { return wizard->GetShownPage() == wizard->GetPage(PAGE_DONE); }, 60000));
    // On the done page, Forward acts as Finish and sets runConfigurationTool.
    Click(wizard->FindWindow(wxID_FORWARD));
    EXPECT_TRUE(WaitFor([&] { return runConfigurationTool; }, 5000));
    // Hidden before the delete, because the test owns the wizard.
    wizard->Hide();
    delete wizard;
}

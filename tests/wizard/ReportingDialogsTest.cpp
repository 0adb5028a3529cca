// The error dialog with its report, the contact details dialog, the login
// prompt, the trust questions and the package folder dialog, each shown in a
// real window and worked with the mouse and the keyboard.
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"
#include "core/Installer.h"
#include "core/PackageFolderName.h"
#include "core/TrimField.h"
#include "package/PackageDescriptor.h"
#include "platform/ShellOpener.h"
#include "reporting/ContactDetailsDlg.h"
#include "reporting/ErrorDlg.h"
#include "reporting/HTTPAuthDlg.h"
#include "reporting/TrustDialog.h"
#include "state/AccountRecord.h"
#include "support/HostingEnv.h"
#include "support/TestPackage.h"
#include "transfer/TrustStore.h"
#include "wizard/PackageFolderDialog.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

using namespace reporting_test;
using wizard_test::WizardHarness;

// Shell opener for a single test. It registers itself when built and puts back the previously
// registered opener when destroyed. Each Open is recorded and reports success, so no program is
// launched.
class RecordingOpener : public CShellOpener
{
  public:
    RecordingOpener() : m_previous(&GetShellOpener()) { SetShellOpener(this); }
    ~RecordingOpener() override { SetShellOpener(m_previous); }
    bool Open(const wxString& target, EShellVerb verb) override
    {
        opened.emplace_back(target, verb);
        return true;
    }
    std::vector<std::pair<wxString, EShellVerb>> opened;

  private:
    CShellOpener* m_previous;
};

// Looks a child up by id and casts it to T. A missing id, or a control of another type, records a
// test failure and returns null.
template <class T> T* Find(wxWindow& dialog, int id)
{
    T* control = dynamic_cast<T*>(dialog.FindWindow(id));
    EXPECT_TRUE(control != nullptr) << "no control " << id;
    return control;
}

wxTextCtrl* Field(wxWindow& dialog, int id)
{
    return Find<wxTextCtrl>(dialog, id);
}

wxButton* Button(wxWindow& dialog, int id)
{
    return Find<wxButton>(dialog, id);
}

// The texts of the read-only fields, in order.
std::vector<wxString> ShownFacts(wxWindow& dialog)
{
    std::vector<wxString> facts;
    // Only direct children are scanned, in their creation order; a read-only field nested inside a
    // panel would not be listed.
    for (wxWindow* child : dialog.GetChildren()) {
        auto* field = dynamic_cast<wxTextCtrl*>(child);
        if (field && !field->IsEditable())
            facts.push_back(field->GetValue());
    }
    return facts;
}

// The maker-sites settings of this test's private configuration folder.
void SetReportHosts(const std::string& primary, const std::string& fallback)
{
    // The folder lies under XDG_CONFIG_HOME, which the test environment must set; mkdir failing
    // because the folder already exists is ignored.
    const std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/tessaly";
    mkdir(folder.c_str(), 0700);
    // Writes the primary and fallback report hosts and the support address; the failure message
    // checked later quotes that address back.
    ASSERT_TRUE(tessaly_test::WriteFile(folder + "/maker-sites.conf",
                                        "report_host = " + primary + "\nreport_host_fallback = " + fallback +
                                            "\nsupport_address = help@example.net\n"));
}

// --- Cleaning typed names ---

TEST(TrimFieldTest, RemovesSpacesAndUnprintablesAtBothEndsOnly)
{
    const struct {
        const wchar_t* typed;
        const wchar_t* kept;
    } cases[] = {
        {L"  Ann Example  ", L"Ann Example"},  {L"   ", L""},        {L"", L""},
        {L"\t\x01name\x7f\n", L"name"},        {L"a  b", L"a  b"},   {L" \x1b[31m ", L"[31m"},
        {L"\u00e9t\u00e9 ", L"\u00e9t\u00e9"}, {L"\x85x\x9f", L"x"},
    };
    // Only the ends are cleaned. "a  b" keeps its inner spaces, " \x1b[31m " loses only the
    // leading control character and the spaces, and the \x85 and \x9f controls around x are
    // removed.
    for (const auto& c : cases)
        EXPECT_EQ(wxString(c.kept), TrimField(c.typed)) << wxString(c.typed);
}

TEST(PackageFolderNameTest, OnlyASingleFolderNameIsValid)
{
    // The validator gets a Latin-1 converter. The cases pair it with é as valid, and with
    // characters that Latin-1 cannot hold as invalid.
    const wxCSConv latin1("ISO-8859-1");
    const struct {
        const wchar_t* typed;
        bool valid;
        const wchar_t* cleaned;
    } cases[] = {
        {L"my_folder", true, L"my_folder"},
        {L"release-2.0", true, L"release-2.0"},
        {L"/app/", true, L"app"},
        {L"  ", true, L""},
        {L"/", true, L""},
        {L"...", true, L"..."},
        {L"a;b=c", true, L"a;b=c"},
        {L"caf\u00e9", true, L"caf\u00e9"},
        {L"//app", false, nullptr},
        {L"my folder", false, nullptr},
        {L".", false, nullptr},
        {L"..", false, nullptr},
        {L"/../", false, nullptr},
        {L"../up", false, nullptr},
        {L"a/b", false, nullptr},
        {L"a\\b", false, nullptr},
        {L"a\x01"
         L"b",
         false, nullptr},
        {L"a\nb", false, nullptr},
        {L"a:b", false, nullptr},
        {L"a*b", false, nullptr},
        {L"a?b", false, nullptr},
        {L"a|b", false, nullptr},
        {L"a<b", false, nullptr},
        {L"a>b", false, nullptr},
        {L"a\"b", false, nullptr},
        {L"a'b", false, nullptr},
        {L"\u20ac", false, nullptr},
        {L"\u65e5\u672c", false, nullptr},
    };
    // The name is cleaned in place by reference. Only valid cases carry a cleaned form, e.g.
    // "/app/" becomes "app" and "  " becomes empty.
    for (const auto& c : cases) {
        wxString name = c.typed;
        EXPECT_EQ(c.valid, ValidatePackageFolderName(name, latin1)) << wxString(c.typed);
        if (c.cleaned) {
            EXPECT_EQ(wxString(c.cleaned), name) << wxString(c.typed);
        }
    }
}

// --- The dialogs ---

class ReportingDialogsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every test gets a fresh harness already showing the intro page, so the wizard window
        // exists to parent the dialogs.
        m_harness = std::make_unique<WizardHarness>();
        m_harness->Show(PAGE_INTRO);
    }
    void TearDown() override
    {
        // Some tests write a password into the global account record, so it is put back before the
        // harness goes.
        GetAccountRecord() = m_savedAccount;
        m_harness.reset();
    }
    MyWizard& Wizard() { return m_harness->Wizard(); }
    CInstaller& Installer() { return m_harness->Installer(); }

    // This initialiser runs when the fixture is constructed, before SetUp, so it captures the
    // record as the previous test left it.
    CAccountRecord m_savedAccount = GetAccountRecord();
    std::unique_ptr<WizardHarness> m_harness;
};

TEST_F(ReportingDialogsTest, PackageFolderDialogKeepsARefusedNameAndCleansAGoodOne)
{
    MessageBoxes boxes;
    ModalScript script;
    // The first step types a refused name and presses OK. The dialog must then show one validation
    // box and stay open for the second step.
    script.Then<Package_Folder_Dialog>([](Package_Folder_Dialog& dialog) {
        Screenshot("package-folder-dialog");
        ExpectFieldsLabelled(&dialog);
        wxTextCtrl* name = Field(dialog, Package_Folder_Dialog::ID_NAME);
        EXPECT_EQ("demo-notes", name->GetValue());
        // OK being the default button is checked because the second step closes the dialog with
        // Enter in the name field.
        EXPECT_EQ(dialog.FindWindow(Package_Folder_Dialog::ID_OK), dialog.GetDefaultItem());
        Type(name, "../up");
        Click(Button(dialog, Package_Folder_Dialog::ID_OK));
    });
    script.Then<Package_Folder_Dialog>([](Package_Folder_Dialog& dialog) {
        wxTextCtrl* name = Field(dialog, Package_Folder_Dialog::ID_NAME);
        EXPECT_EQ("../up", name->GetValue());
        // Surrounding spaces and slashes are cleaned off, giving the "my_app" that GetFolderName
        // returns after ShowModal.
        Type(name, " /my_app/ ");
        Key(name, WXK_RETURN);
    });
    Package_Folder_Dialog dialog("demo-notes", &Wizard());
    EXPECT_EQ(wxID_OK, dialog.ShowModal());
    EXPECT_EQ("my_app", dialog.GetFolderName());
    // The single box is the refusal of "../up"; the accepted name raises none.
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ("Validation Error", boxes.shown[0].caption);
    EXPECT_EQ(
        "Please enter a valid name for the package folder.\nThe name can be empty or a short string such as "
        "'my_folder'.",
        boxes.shown[0].message);
    EXPECT_TRUE(boxes.shown[0].style & wxICON_EXCLAMATION);
}

TEST_F(ReportingDialogsTest, FirstErrorOffersTheReportOnceAndUntickingSendsNothing)
{
    RecordingOpener opener;
    MessageBoxes boxes;
    ModalScript script;
    // On the first error the report is offered with its box ticked, View Log is shown, and OK
    // stands alone without Cancel.
    script.Then<CErrorDlg>([&](CErrorDlg& dialog) {
        Screenshot("error-dialog-offer");
        auto* box = Find<wxCheckBox>(dialog, CErrorDlg::ID_SEND_REPORT);
        EXPECT_TRUE(box->IsShown());
        EXPECT_TRUE(box->GetValue());
        EXPECT_TRUE(dialog.FindWindow(CErrorDlg::ID_VIEW_LOG)->IsShown());
        EXPECT_EQ("OK", Button(dialog, CErrorDlg::ID_OK)->GetLabel());
        EXPECT_FALSE(dialog.FindWindow(CErrorDlg::ID_CANCEL)->IsShown());
        EXPECT_EQ("Demo Notes", dialog.GetTitle());
        Click(Button(dialog, CErrorDlg::ID_VIEW_LOG));
        Click(box);
        EXPECT_FALSE(box->GetValue());
        Click(Button(dialog, CErrorDlg::ID_OK));
    });
    Installer().Log("A line & one more = that\n");
    // The call answers true after OK with the report unticked, and no message box follows, so no
    // report was attempted.
    EXPECT_TRUE(Wizard().ShowErrorDialog("The loader could not be installed & checked.", true, false, 3));

    // "View Log" opened a copy of the log.
    ASSERT_EQ(1u, opener.opened.size());
    // View Log opened a .txt copy whose content equals the installer's log file.
    EXPECT_TRUE(opener.opened[0].first.EndsWith(".txt"));
    EXPECT_EQ(tessaly_test::ReadFile(Installer().GetLogPath()),
              tessaly_test::ReadFile(opener.opened[0].first.ToStdString()));
    EXPECT_TRUE(boxes.shown.empty());

    // Later errors offer nothing, with or without a retry.
    const struct {
        bool pressCancel;
        bool cancelled;
    } retries[] = {{false, false}, {true, true}};
    // Two later errors follow. The one answered with Retry returns false, and the one answered
    // with Cancel returns true.
    for (const auto& retry : retries) {
        script.Then<CErrorDlg>([&](CErrorDlg& dialog) {
            if (!retry.pressCancel)
                Screenshot("error-dialog-retry");
            EXPECT_FALSE(dialog.FindWindow(CErrorDlg::ID_SEND_REPORT)->IsShown());
            EXPECT_FALSE(dialog.FindWindow(CErrorDlg::ID_VIEW_LOG)->IsShown());
            EXPECT_EQ("Retry", Button(dialog, CErrorDlg::ID_OK)->GetLabel());
            EXPECT_TRUE(dialog.FindWindow(CErrorDlg::ID_CANCEL)->IsShown());
            // Scans the static texts for the report question, which must be gone once the offer
            // has been made.
            bool hasQuestion = false;
            for (wxWindow* child : dialog.GetChildren()) {
                auto* text = dynamic_cast<wxStaticText*>(child);
                if (text && text->GetLabelText().Contains("Would you like to send a log"))
                    hasQuestion = true;
            }
            EXPECT_FALSE(hasQuestion);
            Click(Button(dialog, retry.pressCancel ? CErrorDlg::ID_CANCEL : CErrorDlg::ID_OK));
        });
        EXPECT_EQ(retry.cancelled, Wizard().ShowErrorDialog("The upload failed.", true, true, 0));
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ReportingDialogsTest, EscapeLeavesEveryDialogWithoutGoingOn)
{
    MessageBoxes boxes;
    ModalScript script;
    // Escape goes to the focused control if it belongs to this dialog, otherwise to the dialog
    // itself, as a user's key would.
    auto escape = [](wxDialog& dialog) {
        wxWindow* focus = wxWindow::FindFocus();
        Key(focus && wxGetTopLevelParent(focus) == &dialog ? focus : &dialog, WXK_ESCAPE);
    };

    script.Then<CErrorDlg>(escape);
    // Escape answers the error dialog as Cancel did on the retry dialog above: the call returns
    // true.
    EXPECT_TRUE(Wizard().ShowErrorDialog("Waiting for an answer.", false, true, 0));

    script.Then<CContactDetailsDlg>(escape);
    CContactDetailsDlg contact(&Wizard(), CContactDetailsDlg::ID_DIALOG, "Contact");
    EXPECT_EQ(wxID_CANCEL, contact.ShowModal());

    script.Then<CHTTPAuthDlg>(escape);
    CHTTPAuthDlg login(&Wizard(), &Installer(), &Wizard().GetDescriptor(), CHTTPAuthDlg::MODE_WEB_LOGIN);
    EXPECT_EQ(wxID_CANCEL, login.ShowModal());

    script.Then<Package_Folder_Dialog>(escape);
    Package_Folder_Dialog folder("demo-notes", &Wizard());
    EXPECT_EQ(wxID_CANCEL, folder.ShowModal());

    script.Then<wxDialog>([&](wxDialog& dialog) {
        Screenshot("trust-certificate");
        escape(dialog);
    });
    // The certificate question is a plain wxDialog; Escape answers it as not trusted.
    EXPECT_FALSE(
        AskTrustCertificate(&Wizard(), "127.0.0.2", "SSL certificate problem: self-signed certificate"));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ReportingDialogsTest, HostKeyQuestionShowsTheKeyAndDefaultsToNo)
{
    const wxString fingerprint = "SHA256:VuWRnWm3lRoTPMM5Jql+psl5/iAFC1HpXaJ9Q3Acni0";
    ModalScript script;
    script.Then<wxDialog>([&](wxDialog& dialog) {
        Screenshot("trust-host-key");
        ExpectFieldsLabelled(&dialog);
        // The read-only fields show host and port, key type and fingerprint, in that order.
        const std::vector<wxString> facts = ShownFacts(dialog);
        EXPECT_EQ((std::vector<wxString>{"127.0.0.2:2222", "ssh-ed25519", fingerprint}), facts);
        // No is both the default and the focused button, so Enter alone refuses the key.
        EXPECT_EQ(dialog.FindWindow(wxID_NO), dialog.GetDefaultItem());
        EXPECT_EQ(dialog.FindWindow(wxID_NO), wxWindow::FindFocus());
        Key(dialog.FindWindow(wxID_NO), WXK_RETURN);
    });
    EXPECT_FALSE(AskTrustHostKey(&Wizard(), "127.0.0.2:2222", "ssh-ed25519", fingerprint));

    // Clicking Yes is the only way to a true answer here.
    script.Then<wxDialog>([](wxDialog& dialog) { Click(dialog.FindWindow(wxID_YES)); });
    EXPECT_TRUE(AskTrustHostKey(&Wizard(), "127.0.0.2:2222", "ssh-ed25519", fingerprint));
}

TEST_F(ReportingDialogsTest, LoginPromptShowsTheKeptLoginAndEnterInThePasswordIsOK)
{
    // As the web server page asks: through the wizard's answer to the session.
    CQuestion question;
    question.kind = CQuestion::WEB_LOGIN;
    ModalScript script;
    script.Then<CHTTPAuthDlg>([](CHTTPAuthDlg& dialog) {
        Screenshot("login-prompt");
        ExpectFieldsLabelled(&dialog);
        EXPECT_EQ("Demo Notes Setup", dialog.GetTitle());
        EXPECT_TRUE(Field(dialog, CHTTPAuthDlg::ID_PASSWORD)->HasFlag(wxTE_PASSWORD));
        // The user field starts empty on the first prompt.
        EXPECT_EQ("", Field(dialog, CHTTPAuthDlg::ID_USER)->GetValue());
        Type(Field(dialog, CHTTPAuthDlg::ID_USER), "webuser");
        Type(Field(dialog, CHTTPAuthDlg::ID_PASSWORD), "S3cret-web");
        Key(Field(dialog, CHTTPAuthDlg::ID_PASSWORD), WXK_RETURN);
    });
    CAnswer answer = Wizard().Ask(question);
    EXPECT_TRUE(answer.yes);
    EXPECT_EQ("webuser", answer.userName);
    EXPECT_EQ("S3cret-web", answer.password);
    // The answer is stored on the installer, which is where the second prompt takes its starting
    // values from.
    Installer().SetWebUserName(answer.userName);
    Installer().SetWebPassword(answer.password);

    // Asked again, it shows what was kept; Cancel gives nothing.
    script.Then<CHTTPAuthDlg>([](CHTTPAuthDlg& dialog) {
        EXPECT_EQ("webuser", Field(dialog, CHTTPAuthDlg::ID_USER)->GetValue());
        EXPECT_EQ("S3cret-web", Field(dialog, CHTTPAuthDlg::ID_PASSWORD)->GetValue());
        Click(Button(dialog, CHTTPAuthDlg::ID_CANCEL));
    });
    // Cancel answers with yes false, even though the fields were filled.
    EXPECT_FALSE(Wizard().Ask(question).yes);
}

TEST_F(ReportingDialogsTest, FtpPasswordModeReturnsTheUserItDoesNotLetChange)
{
    // In FTP password mode the user field is read-only and holds the installer's web user name,
    // which comes back unchanged in m_user.
    Installer().SetWebUserName("tessaly-web");
    ModalScript script;
    script.Then<CHTTPAuthDlg>([](CHTTPAuthDlg& dialog) {
        Screenshot("login-prompt-ftp");
        wxTextCtrl* user = Field(dialog, CHTTPAuthDlg::ID_USER);
        EXPECT_FALSE(user->IsEditable());
        Type(Field(dialog, CHTTPAuthDlg::ID_PASSWORD), "ftp-pass-2");
        Click(Button(dialog, CHTTPAuthDlg::ID_OK));
    });
    CHTTPAuthDlg dialog(&Wizard(), &Installer(), &Wizard().GetDescriptor(), CHTTPAuthDlg::MODE_FTP_PASSWORD);
    ASSERT_EQ(wxID_OK, dialog.ShowModal());
    EXPECT_EQ("tessaly-web", dialog.m_user);
    EXPECT_EQ("ftp-pass-2", dialog.m_password);
}

// --- The error report ---

TEST_F(ReportingDialogsTest, ReportArrivesWithTheContactAndTheMaskedLog)
{
    // Needs the hosting stack; the test skips when its variables are absent or its data path does
    // not exist.
    const auto hosting = tessaly_test::HostingEnv::Get().Variables();
    struct stat info;
    if (hosting.empty() || stat(hosting.at("TESSALY_DOUBLES_DATA").c_str(), &info) != 0)
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    // The double's https site is signed by the stack's CA, trusted here as the maker's.
    SetReportHosts("127.0.0.4", "127.0.0.9:9");
    // The stack's CA is written to the maker CA path, so the report endpoint's certificate is
    // accepted.
    ASSERT_TRUE(tessaly_test::WriteFile(GetMakerCertificateAuthorityPath(),
                                        tessaly_test::ReadFile(hosting.at("TESSALY_TEST_CA"))));

    const std::string password = "ftp-Pa55-word";
    // The password goes into both the account record and the log, so the report can be checked for
    // masking.
    GetAccountRecord().password = password;
    Installer().Log("Connecting as tessaly-web with " + password + "\n");
    // Process id and time make the marker unique, so only this run's report is found among the
    // stored ones.
    const std::string marker = "report-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    const wxString message = marker + " could not be installed: a=b&c";

    RecordingOpener opener;
    MessageBoxes boxes;
    ModalScript script;
    script.Then<CErrorDlg>([](CErrorDlg& dialog) { Click(Button(dialog, CErrorDlg::ID_OK)); });
    script.Then<CContactDetailsDlg>([](CContactDetailsDlg& dialog) {
        ExpectFieldsLabelled(&dialog);
        // A name with surrounding spaces and a blank telephone number check the trimming: the
        // report holds the trimmed name and an empty tel.
        Type(Field(dialog, CContactDetailsDlg::ID_NAME), "  Ann Example  ");
        Type(Field(dialog, CContactDetailsDlg::ID_EMAIL), "ann@example.org");
        Type(Field(dialog, CContactDetailsDlg::ID_TELEPHONE), "   ");
        Screenshot("contact-details");
        Click(Button(dialog, CContactDetailsDlg::ID_SEND));
    });
    EXPECT_TRUE(Wizard().ShowErrorDialog(message, true, false, 0));

    // The only box is the success message, and the opener is never used.
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ("The report was sent successfully.", boxes.shown[0].message);
    EXPECT_EQ("Demo Notes", boxes.shown[0].caption);
    EXPECT_TRUE(opener.opened.empty());
    const auto reports = tessaly_test::StoredReportsWith(marker);
    ASSERT_EQ(1u, reports.size());
    const std::string& report = reports[0];
    // The password appears nowhere; the log line carries asterisks in its place instead.
    EXPECT_EQ(std::string::npos, report.find(password)) << report;
    EXPECT_NE(std::string::npos, report.find("\"name\": \"Ann Example\"")) << report;
    EXPECT_NE(std::string::npos, report.find("\"email\": \"ann@example.org\""));
    EXPECT_NE(std::string::npos, report.find("\"tel\": \"\""));
    // The message as the worker gave it, without the question.
    EXPECT_NE(std::string::npos, report.find("\"msg\": \"" + marker + " could not be installed: a=b&c\""));
    EXPECT_NE(std::string::npos, report.find("Connecting as tessaly-web with ********"));
    EXPECT_NE(std::string::npos, report.find("\"package-name\": \"Demo Notes\""));
}

TEST_F(ReportingDialogsTest, ReportNobodyTakesEndsWithTheLogFolderAndACancelledOneSendsNothing)
{
    // Both report hosts name ports where nothing answers, so the send fails.
    SetReportHosts("127.0.0.9:9", "127.0.0.9:10");
    RecordingOpener opener;
    MessageBoxes boxes;
    ModalScript script;
    script.Then<CErrorDlg>([](CErrorDlg& dialog) { Click(Button(dialog, CErrorDlg::ID_OK)); });
    script.Then<CContactDetailsDlg>(
        [](CContactDetailsDlg& dialog) { Click(Button(dialog, CContactDetailsDlg::ID_SEND)); });
    EXPECT_TRUE(Wizard().ShowErrorDialog("The loader failed.", true, false, 0));

    ASSERT_EQ(1u, boxes.shown.size());
    const wxString logName = wxFileName(Installer().GetLogPath()).GetFullName();
    // The message names the primary host's URL, the log file's name and the support address from
    // the configuration.
    EXPECT_EQ("There was a problem sending the error report to https://127.0.0.9:9/kdr/mailer.php\n\n"
              "This application will now open Explorer to show the folder containing the log file '" +
                  logName + "'\n\nPlease email this file to help@example.net",
              boxes.shown[0].message);
    EXPECT_TRUE(boxes.shown[0].style & wxICON_EXCLAMATION);
    ASSERT_EQ(1u, opener.opened.size());
    // After the message the log folder is opened with SHELL_OPEN.
    EXPECT_EQ(wxString(Installer().GetLogFolder()), opener.opened[0].first);
    EXPECT_EQ(SHELL_OPEN, opener.opened[0].second);

    // Cancelling the contact details of a report sends and shows nothing.
    boxes.shown.clear();
    script.Then<CContactDetailsDlg>(
        [](CContactDetailsDlg& dialog) { Click(Button(dialog, CContactDetailsDlg::ID_CANCEL)); });
    // Cancelling the contact details returns false, shows no box and leaves the opener's count at
    // one.
    EXPECT_FALSE(Wizard().SubmitErrorReport("The loader failed again."));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(1u, opener.opened.size());
}

// An endpoint that takes the connection and holds it for a while before it
// hangs up, as a slow network would.
class StallingEndpoint
{
  public:
    // Binds to loopback port 0 so the system picks a free port, which getsockname reads back.
    explicit StallingEndpoint(int holdMs)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 4);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread accepts one connection, sets holding for holdMs, then closes it without
        // replying.
        m_thread = std::thread([this, holdMs] {
            const int connection = accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                return;
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            holding = false;
            close(connection);
        });
    }
    ~StallingEndpoint()
    {
        // The listening socket is shut down before joining the thread, which may still be waiting
        // in accept.
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
    }
    int Port() const { return m_port; }
    // Atomic because the thread writes it while the timer on the main thread reads it.
    std::atomic<bool> holding{false};

  private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST_F(ReportingDialogsTest, WindowsStayAliveWhileTheReportIsOnItsWay)
{
    // The primary host stalls for 1500 ms; the fallback host is unreachable.
    StallingEndpoint endpoint(1500);
    SetReportHosts("127.0.0.1:" + std::to_string(endpoint.Port()), "127.0.0.9:9");
    RecordingOpener opener;
    MessageBoxes boxes;
    ModalScript script;
    script.Then<CErrorDlg>([](CErrorDlg& dialog) { Click(Button(dialog, CErrorDlg::ID_OK)); });
    script.Then<CContactDetailsDlg>(
        [](CContactDetailsDlg& dialog) { Click(Button(dialog, CContactDetailsDlg::ID_SEND)); });
    // Ticks of a timer on this thread while the endpoint holds the connection.
    int ticks = 0;
    wxTimer timer;
    // Ticks are counted only while the endpoint holds the connection, so each tick shows the main
    // thread's event loop ran during the send.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!endpoint.holding)
            return;
        if (++ticks == 5)
            Screenshot("sending-report");
    });
    timer.Start(50);
    EXPECT_TRUE(Wizard().ShowErrorDialog("The loader failed.", true, false, 0));
    timer.Stop();
    // A 1500 ms hold at 50 ms per tick allows up to 30 ticks; at least 10 means the loop kept
    // running for about half a second of it.
    EXPECT_GE(ticks, 10);
    ASSERT_EQ(1u, boxes.shown.size());
    // After the hang-up the send fails on both hosts, and the failure box names the stalling
    // endpoint's host.
    EXPECT_TRUE(boxes.shown[0].message.StartsWith(
        "There was a problem sending the error report to https://127.0.0.1:"));
}

} // namespace

// The account page's decisions around task 2: the account as typed, its
// validation, the advice for a failed test, when the previous test's files
// are removed first, the time limit of the web address search, the
// overwrite question, and the local folder's checks.
#include "engine/flows/AccountTestFlow.h"
#include "FlowTestSupport.h"
#include "TestTaskContext.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "support/ScopedEnv.h"
#include "transfer/InstallerListener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using namespace engine_test;
using Calls = std::vector<std::string>;

class ScriptedAccountFrontEnd : public CAccountTestFrontEnd
{
  public:
    void ShowStatus(const wxString& text) override { status = text; }
    bool AskOverwrite(const wxString& question) override
    {
        questions.push_back(question);
        return overwrite;
    }
    bool AskCreateFolder(const wxString& question) override
    {
        questions.push_back(question);
        return createFolder;
    }
    void ShowWarning(const wxString& text) override { warnings.push_back(text); }
    void StartTimer(int milliseconds) override { timer = milliseconds; }
    void StopTimer() override { timer = 0; }
    void SetBusy(bool on) override { busy = on; }
    void OnAccountAccepted() override { ++accepted; }
    void OnAccountRejected(const wxString& reason) override { rejected.push_back(reason); }

    wxString status;
    std::vector<wxString> questions;
    std::vector<wxString> warnings;
    std::vector<wxString> rejected;
    bool overwrite = false;
    bool createFolder = true;
    int timer = 0;
    bool busy = false;
    int accepted = 0;
};

class AccountTestFlowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        installation.AddTypicalDescriptor("demo-notes");
        installation.Build();
        GetAccountRecord() = CAccountRecord();
        GetAccountRecord().packageFolderName = "demo-notes";
        flow = std::make_unique<CAccountTestFlow>(installation.Installer(), starter, frontEnd, nullptr,
                                                  nullptr, &listener);
    }
    void TearDown() override { GetAccountRecord() = CAccountRecord(); }

    void EnterAccount(const wxString& password = "secret-1")
    {
        CAccountFields fields;
        fields.host = "127.0.0.2";
        fields.userName = "web";
        fields.password = password;
        fields.folder = "public_html";
        CAccountTestFlow::StoreAccount(fields, GetAccountRecord());
    }

    // Next, the removal of leftovers, and the test started.
    void StartTest()
    {
        EnterAccount();
        EXPECT_FALSE(flow->Next());
        EXPECT_EQ(Calls{"delete"}, starter.Take());
        flow->OnUndoResult(true);
        EXPECT_EQ(Calls{"account-test"}, starter.Take());
    }

    TestInstallation installation;
    RecordingStarter starter;
    ScriptedAccountFrontEnd frontEnd;
    RecordingListener listener;
    std::unique_ptr<CAccountTestFlow> flow;
};

TEST_F(AccountTestFlowTest, FieldsAreStoredAsTheTestNeedsThem)
{
    struct Case {
        bool sftp;
        const char* port;
        const char* folder;
        int storedPort;
        const char* storedFolder;
    } cases[] = {
        {false, "", "public_html", 21, "public_html/"},
        {true, "", "", 22, ""},
        {false, " 2121 ", "sub\\dir", 2121, "sub/dir/"},
        {true, "abc", "www/", 22, "www/"},
        {false, "0", " a/b ", 21, "a/b/"},
    };
    for (const Case& c : cases) {
        CAccountFields fields;
        fields.sftp = c.sftp;
        fields.host = " 127.0.0.2 ";
        fields.userName = " web ";
        fields.password = " pw ";
        fields.port = c.port;
        fields.folder = c.folder;
        CAccountRecord account;
        CAccountTestFlow::StoreAccount(fields, account);
        EXPECT_EQ(c.storedPort, account.port) << c.port;
        EXPECT_EQ(c.storedFolder, account.remoteFolder) << c.folder;
        EXPECT_EQ("127.0.0.2", account.host);
        EXPECT_EQ("web", account.userName);
        EXPECT_EQ("pw", account.password);
        EXPECT_EQ(c.sftp ? PROTOCOL_SFTP : PROTOCOL_FTP, account.protocol);
    }
}

TEST_F(AccountTestFlowTest, ValidationNamesWhatIsMissing)
{
    struct Case {
        const char* user;
        const char* host;
        const char* folder;
        int protocol;
        const char* start; // of the message; empty when valid
    } cases[] = {
        {"", "h", "", PROTOCOL_FTP, "Please enter a username and password"},
        {"u", "", "", PROTOCOL_FTP, "Please enter the address of an FTP server"},
        {"u", "", "", PROTOCOL_SFTP, "Please enter the address of an SFTP server"},
        {"u", "h", "/var/www/", PROTOCOL_FTP, "You have entered an absolute path"},
        {"u", "h", "C:/www/", PROTOCOL_FTP, "You have entered an absolute path"},
        {"u", "h", "", PROTOCOL_FTP, ""},
        {"u", "h", "public_html/", PROTOCOL_SFTP, ""},
    };
    for (const Case& c : cases) {
        CAccountRecord account;
        account.userName = c.user;
        account.host = c.host;
        account.remoteFolder = c.folder;
        account.protocol = c.protocol;
        wxString message = CAccountTestFlow::ValidateAccount(account);
        if (*c.start)
            EXPECT_TRUE(message.StartsWith(c.start)) << message;
        else
            EXPECT_TRUE(message.empty()) << message;
    }
}

TEST_F(AccountTestFlowTest, FailedTestExplainedByWhatWorked)
{
    CServerCapabilities& found = installation.Installer().GetServerCapabilities();
    struct Case {
        bool folder, upload, remove, removeFolder;
        int code;
        bool sftp;
        const char* message;
        const char* start;
        bool tail;
    } cases[] = {
        {false, false, false, false, 9, false, "CAPS:550 denied",
         "Unable to create a folder on the FTP server.", true},
        {false, false, false, false, 9, false, "CAPS:Code: 0", "Unable to create a folder on the FTP server.",
         false},
        {true, false, false, false, 7, false, "CAPS:x", "The connection failed while trying", false},
        {true, false, false, false, 25, true, "CAPS:x",
         "the installer was unable to upload a file to the SFTP", true},
        {true, true, false, false, 21, false, "CAPS:x", "Unable to delete a temporary file", true},
        {true, true, true, false, 21, false, "CAPS:x", "Unable to delete a temporary folder", true},
        {true, true, true, true, 21, false, "CAPS:x", "CAPS:x", false},
        {false, false, false, false, 67, false, "Login denied", "Access denied. Check the username", false},
        {false, false, false, false, 0, false, "no helper script", "no helper script", false},
        {false, false, false, false, 0, false, "CAPS:CLASH", "CAPS:CLASH", false},
    };
    for (const Case& c : cases) {
        found.folderCreationWorks = c.folder;
        found.uploadWorks = c.upload;
        found.fileRemovalWorks = c.remove;
        found.folderRemovalWorks = c.removeFolder;
        GetAccountRecord().protocol = c.sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
        wxString text = flow->BuildTestErrorText(c.code, c.message);
        EXPECT_TRUE(text.StartsWith(c.start)) << c.message << " -> " << text;
        EXPECT_EQ(c.tail, text.Contains(c.sftp ? "Last response from SFTP server:\n"
                                               : "Last response from FTP server:\n"))
            << text;
    }
}

TEST_F(AccountTestFlowTest, ChangedSettingsRemoveLeftoversBeforeTheTest)
{
    flow->Reset();
    installation.Installer().SetStep(STEP_PACKAGE_UPLOADED, true);
    installation.Installer().SetVerified(VERIFIED_REMOTE_ACCOUNT, true);
    const wxString workFolder = installation.Installer().GetWorkFolderName();
    StartTest();
    EXPECT_FALSE(installation.Installer().GetStep(STEP_PACKAGE_UPLOADED));
    EXPECT_NE(workFolder, installation.Installer().GetWorkFolderName());
    EXPECT_EQ(7000, frontEnd.timer);
    EXPECT_TRUE(frontEnd.busy);

    // The test passes and finds the web address.
    flow->OnDetectionStatus(85);
    EXPECT_EQ("Please wait: Checking ability to create folders", frontEnd.status);
    flow->OnDetectionDone();
    flow->OnDetectionResult(1);
    EXPECT_EQ(1, frontEnd.accepted);
    EXPECT_EQ(0, frontEnd.timer);
    EXPECT_EQ(1, flow->DetectionValue());

    // Next again with the same settings leaves at once.
    EXPECT_TRUE(flow->Next());
    EXPECT_TRUE(starter.Take().empty());

    // Only the password changed: everything again, leftovers first.
    EnterAccount("secret-2");
    EXPECT_FALSE(flow->Next());
    EXPECT_EQ(Calls{"delete"}, starter.Take());
    EXPECT_FALSE(installation.Installer().IsVerified(VERIFIED_REMOTE_ACCOUNT));
}

TEST_F(AccountTestFlowTest, WebAddressSearchGetsAtLeastFiveSecondsAfterTheChecks)
{
    flow->Reset();
    StartTest();
    // The account checks still run: the time limit waits for them.
    flow->OnTimer();
    EXPECT_EQ(5000, frontEnd.timer);
    EXPECT_EQ(0, frontEnd.accepted);
    flow->OnDetectionDone();
    flow->OnTimer();
    EXPECT_TRUE(flow->TimedOut());
    EXPECT_EQ(Calls{"stop"}, starter.Take());
    EXPECT_EQ(1, frontEnd.accepted);
    EXPECT_NE(std::string::npos, installation.LogText().find("HTTP settings detection timed out.\n"));
    // What the stopped search reports afterwards changes nothing.
    flow->OnDetectionResult(0);
    flow->OnDetectionError(0, 28, "late");
    EXPECT_EQ(1, frontEnd.accepted);
    EXPECT_TRUE(frontEnd.rejected.empty());
}

TEST_F(AccountTestFlowTest, ClashAsksBeforeOverwriting)
{
    flow->Reset();
    StartTest();
    frontEnd.overwrite = true;
    flow->OnDetectionError(0, 0, "CAPS:CLASH");
    ASSERT_EQ(1u, frontEnd.questions.size());
    EXPECT_EQ(
        "Replace existing target?\n\nThe folder 'demo-notes' already exists on the server.\nFiles of the "
        "same name are replaced by this installation's; other files stay as they are.\nInstall over it?",
        frontEnd.questions[0]);
    EXPECT_TRUE(installation.Installer().IsVerified(VERIFIED_OVERWRITE_ACCEPTED));
    EXPECT_EQ(Calls{"account-test"}, starter.Take());
    EXPECT_EQ(5000, frontEnd.timer);

    frontEnd.overwrite = false;
    flow->OnDetectionError(0, 0, "CAPS:CLASH");
    EXPECT_EQ(1u, frontEnd.rejected.size());
    EXPECT_TRUE(starter.Take().empty());
    EXPECT_FALSE(frontEnd.busy);
}

// This user's saved installations show what the folder holds: another
// product's is named in the question, this product's own is not.
TEST_F(AccountTestFlowTest, ClashQuestionNamesAnotherProductSavedThere)
{
    tessaly_test::TempFolder config;
    tessaly_test::ScopedEnv home("XDG_CONFIG_HOME", config.Path());
    tessaly_test::ScopedEnv system("XDG_CONFIG_DIRS", config.Path() + "/none");
    flow->Reset();
    EnterAccount();
    installation.Installer().SetRemote(true);
    CSavedPackageInfo other;
    other.packageId = 77;
    other.productName = "Other Shop";
    ASSERT_TRUE(CInstallConfig(installation.Installer(), other).Save());
    CSavedPackageInfo own;
    own.packageId = installation.Installer().GetDescriptor().GetPackageId();
    own.productName = wxString::FromUTF8(installation.Installer().GetDescriptor().GetProductName().c_str());
    ASSERT_TRUE(CInstallConfig(installation.Installer(), own).Save());
    // Another product elsewhere says nothing about this folder.
    installation.Installer().SetPackageFolderName("elsewhere");
    other.productName = "Elsewhere Blog";
    ASSERT_TRUE(CInstallConfig(installation.Installer(), other).Save());
    installation.Installer().SetPackageFolderName("demo-notes");

    StartTest();
    flow->OnDetectionError(0, 0, "CAPS:CLASH");
    ASSERT_EQ(1u, frontEnd.questions.size());
    EXPECT_EQ(
        "Replace existing target?\n\nThe folder 'demo-notes' already exists on the server.\nIt holds an "
        "installation of Other Shop, another product.\nFiles of the same name are replaced by this "
        "installation's; other files stay as they are.\nInstall over it?",
        frontEnd.questions[0]);
}

// Texts for an SFTP account speak of the SFTP server; a refused host key is
// explained by the worker's own text alone.
TEST_F(AccountTestFlowTest, SftpFailuresSpeakOfTheSftpServer)
{
    EnterAccount();
    GetAccountRecord().protocol = PROTOCOL_SFTP;
    CServerCapabilities& found = installation.Installer().GetServerCapabilities();
    struct Case {
        bool folders, upload, removeFile;
        int transferCode;
    } cases[] = {{false, false, false, 0},
                 {true, false, false, 0},
                 {true, false, false, 7},
                 {true, true, false, 0},
                 {true, true, true, 0}};
    for (const Case& c : cases) {
        found.folderCreationWorks = c.folders;
        found.uploadWorks = c.upload;
        found.fileRemovalWorks = c.removeFile;
        found.folderRemovalWorks = false;
        const wxString text = flow->BuildTestErrorText(c.transferCode, "CAPS:Permission denied");
        EXPECT_NE(wxNOT_FOUND, text.Find("SFTP")) << text;
        EXPECT_EQ(wxNOT_FOUND, text.Find(" FTP")) << text;
        EXPECT_EQ(wxNOT_FOUND, text.Find("\nFTP")) << text;
    }
    const wxString refusal = "The host key of the SFTP server 127.0.0.2 (port 2222) has changed: ...";
    EXPECT_EQ(refusal, flow->BuildTestErrorText(60, refusal));
    EXPECT_NE(wxNOT_FOUND, CAccountTestFlow::ValidateAccount([] {
                               CAccountRecord account;
                               account.protocol = PROTOCOL_SFTP;
                               account.userName = "web";
                               account.host = "h";
                               account.remoteFolder = "/abs/";
                               return account;
                           }())
                               .Find("sftp account"));
}

TEST_F(AccountTestFlowTest, FailureShowsAdviceAndNextTestsAgainWithoutCleaning)
{
    flow->Reset();
    StartTest();
    flow->OnDetectionError(530, 67, "Login incorrect.");
    ASSERT_EQ(1u, frontEnd.warnings.size());
    EXPECT_TRUE(frontEnd.warnings[0].StartsWith("Connection problem\n\nAccess denied."));
    EXPECT_TRUE(frontEnd.warnings[0].EndsWith("Please check settings then click Next to try again."));
    EXPECT_EQ(1u, frontEnd.rejected.size());
    EXPECT_FALSE(flow->Next());
    EXPECT_EQ(Calls{"account-test"}, starter.Take());
}

TEST_F(AccountTestFlowTest, InvalidAccountStartsNothing)
{
    flow->Reset();
    GetAccountRecord().userName.clear();
    EXPECT_FALSE(flow->Next());
    EXPECT_TRUE(starter.Take().empty());
    EXPECT_EQ(1u, frontEnd.warnings.size());
}

TEST_F(AccountTestFlowTest, LocalFolderIsCheckedAndCreatedAndNothingRemovedBeforeTheTest)
{
    tessaly_test::TempFolder root;
    installation.Installer().SetPackageFolderName("demo-notes");
    flow->Reset();

    EXPECT_FALSE(flow->NextLocal("relative/folder"));
    EXPECT_EQ("Please enter an absolute path.", frontEnd.warnings.back());
    EXPECT_TRUE(starter.Take().empty());

    frontEnd.createFolder = false;
    EXPECT_FALSE(flow->NextLocal(root.Path() + "/a/b"));
    EXPECT_FALSE(tessaly_test::FileExists(root.Path() + "/a"));
    EXPECT_TRUE(starter.Take().empty());

    // Nothing is removed here, before the account test: that test removes
    // the work folders of earlier runs (by exact name and content, after
    // the question); a link named like one is never followed.
    const std::string site = root.Path() + "/a/b/";
    ASSERT_EQ(0, system(("mkdir -p '" + site + "demo-notes/kdr-work-dir-111/tmp' '" + site +
                         "demo-notes/keep' '" + root.Path() + "/outside'")
                            .c_str()));
    tessaly_test::WriteFile(site + "demo-notes/kdr-work-dir-111/tmp/x", "x");
    tessaly_test::WriteFile(root.Path() + "/outside/y", "y");
    ASSERT_EQ(0, symlink((root.Path() + "/outside").c_str(), (site + "demo-notes/kdr-work-dir-222").c_str()));
    const std::string current =
        site + "demo-notes/" + std::string(installation.Installer().GetWorkFolderName().utf8_str());
    ASSERT_EQ(0, mkdir(current.c_str(), 0755));

    frontEnd.createFolder = true;
    frontEnd.overwrite = true;
    EXPECT_FALSE(flow->NextLocal(root.Path() + "/a/b"));
    EXPECT_EQ(Calls{"account-test"}, starter.Take());
    EXPECT_TRUE(frontEnd.questions.back().StartsWith("Replace existing target?"));
    EXPECT_EQ(site, installation.Installer().GetLocalFolder());
    EXPECT_TRUE(tessaly_test::FileExists(site + "demo-notes/kdr-work-dir-111/tmp/x"));
    EXPECT_TRUE(tessaly_test::FileExists(site + "demo-notes/keep"));
    EXPECT_TRUE(tessaly_test::FileExists(current));
    EXPECT_TRUE(tessaly_test::FileExists(root.Path() + "/outside/y"));
    struct stat info;
    EXPECT_EQ(0, lstat((site + "demo-notes/kdr-work-dir-222").c_str(), &info));

    flow->OnDetectionResult(0);
    EXPECT_EQ(1, frontEnd.accepted);

    // A missing folder is created level by level when the user agrees.
    flow->Reset();
    EXPECT_FALSE(flow->NextLocal(root.Path() + "/c/d/"));
    EXPECT_TRUE(tessaly_test::FileExists(root.Path() + "/c/d"));
    EXPECT_EQ(Calls{"account-test"}, starter.Take());
}

// What already lies in the local target decides whether the user is asked;
// the package's own work folders are no installation.
TEST_F(AccountTestFlowTest, LocalTargetWithAnInstallationAsksBeforeReplacingIt)
{
    struct Case {
        const char* packageFolder;
        std::vector<std::string> present;
        const char* question; // empty: not asked
    };
    const Case cases[] = {
        {"demo-notes", {}, ""},
        {"demo-notes", {"demo-notes/"}, ""},
        {"demo-notes", {"demo-notes/kdr-work-dir-123456789012/"}, ""},
        {"demo-notes", {"other-site/", "notes.txt"}, ""},
        {"demo-notes", {"demo-notes/index.php"}, "Replace existing target?"},
        {"demo-notes", {"demo-notes/data/"}, "Replace existing target?"},
        {"", {}, ""},
        {"", {"kdr-work-dir-123456789012/"}, ""},
        {"", {"index.php"}, "The upload folder is not empty."},
        {"", {"other-site/"}, "The upload folder is not empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.packageFolder) + " " + (c.present.empty() ? "" : c.present[0]));
        tessaly_test::TempFolder root;
        for (const std::string& item : c.present) {
            const std::string path = root.Path() + "/" + item;
            const std::string folder = path.substr(0, path.rfind('/'));
            ASSERT_EQ(0, system(("mkdir -p '" + folder + "'").c_str()));
            if (item.back() != '/')
                tessaly_test::WriteFile(path, "x");
        }
        installation.Installer().SetPackageFolderName(c.packageFolder);
        installation.Installer().SetVerified(VERIFIED_OVERWRITE_ACCEPTED, false);
        for (bool yes : {false, true}) {
            frontEnd = ScriptedAccountFrontEnd();
            frontEnd.overwrite = yes;
            flow->Reset();
            EXPECT_FALSE(flow->NextLocal(root.Path()));
            if (*c.question == 0) {
                EXPECT_TRUE(frontEnd.questions.empty());
                EXPECT_EQ(Calls{"account-test"}, starter.Take());
                break;
            }
            ASSERT_EQ(1u, frontEnd.questions.size());
            EXPECT_TRUE(frontEnd.questions[0].StartsWith(c.question));
            if (!yes) {
                EXPECT_TRUE(starter.Take().empty());
                EXPECT_EQ(frontEnd.questions, frontEnd.rejected);
                continue;
            }
            EXPECT_EQ(Calls{"account-test"}, starter.Take());
            EXPECT_TRUE(installation.Installer().IsTargetFolderNotEmpty());
            // Visiting the page again with the same folder does not ask twice.
            frontEnd = ScriptedAccountFrontEnd();
            flow->Reset();
            EXPECT_FALSE(flow->NextLocal(root.Path()));
            EXPECT_TRUE(frontEnd.questions.empty());
            EXPECT_EQ(Calls{"account-test"}, starter.Take());
        }
    }
}

TEST_F(AccountTestFlowTest, LocalCheckErrorResetsThePage)
{
    tessaly_test::TempFolder root;
    flow->Reset();
    EXPECT_FALSE(flow->NextLocal(root.Path()));
    starter.Take();
    flow->OnDetectionError(
        0, 0, "The following error occurred while trying to create the package folder:\nPermission denied");
    ASSERT_EQ(1u, frontEnd.warnings.size());
    EXPECT_TRUE(frontEnd.warnings[0].EndsWith("\n\nPlease check settings then click Next to try again."));
    EXPECT_FALSE(flow->NextLocal(root.Path()));
    EXPECT_EQ(Calls{"account-test"}, starter.Take());
}

} // namespace

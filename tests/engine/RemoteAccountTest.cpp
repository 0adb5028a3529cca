// The remote-account test (task 2) against the hosting stack's vsftpd, sshd
// and Apache, and against a private fault FTP server: what it reports, what
// it leaves on the server and what it records.
#include "TestTaskContext.h"

#include "core/WorkFolderName.h"
#include "engine/workers/DetectionCallbacks.h"
#include "engine/workers/Tasks.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TransferErrorText.h"

#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace engine_test;
using namespace transfer_test;

// What the page would receive, in order.
class RecordingDetection : public CHTTPDetectionCallback
{
  public:
    // Each override appends in arrival order, so tests compare whole sequences rather than single
    // values.
    void OnDetectionStatus(int code) override { statuses.push_back(code); }
    void OnDetectionResult(int value) override { results.push_back(value); }
    void OnDetectionError(int responseCode, int transferCode, const std::string& message) override
    {
        errors.push_back({responseCode, transferCode, message});
    }
    void OnDetectionDone() override { ++done; }

    // One reported failure: the response code, the transfer code and the message text, as
    // received.
    struct Error {
        int response;
        int transfer;
        std::string message;
    };
    std::vector<int> statuses;
    std::vector<int> results;
    std::vector<Error> errors;
    // Counts OnDetectionDone calls; the failing and stopped runs here expect it to stay 0.
    int done = 0;
};

// stat follows symbolic links, so a link to a folder counts as a folder here.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Matches only items flagged temporary, the ones the installer recorded to clean up later.
bool HasCreated(const std::vector<CCreatedItem>& items, const wxString& path)
{
    return std::any_of(items.begin(), items.end(),
                       [&](const CCreatedItem& item) { return item.path == path && item.temporary; });
}

// The modes of the permission commands vsftpd logged for a path whose name
// ends with suffix, in order.
std::vector<int> LoggedChmodModes(const std::string& suffix)
{
    // Reads the vsftpd log named by the hosting environment; if that log cannot be opened, no
    // lines are read and the list comes back empty.
    std::ifstream in(HostingEnv::Get()["TESSALY_FTP_LOG"]);
    std::vector<int> modes;
    std::string line;
    while (std::getline(in, line)) {
        std::string upper = line;
        // The upper-cased copy is used only to find the markers, so the casing of the logged
        // command does not matter; the text is taken from the original line.
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        const size_t at = upper.find("FTP COMMAND: ");
        const size_t command = upper.find("\"SITE CHMOD ", at);
        // A marker missing from either search skips the line; a failed first search also makes the
        // second one fail, since it starts at npos.
        if (at == std::string::npos || command == std::string::npos)
            continue;
        // Skips the 12 characters of the opening quote plus "SITE CHMOD " and drops the closing
        // quote. For "SITE CHMOD 755 dir/tmp", rest is "755 dir/tmp", and strtol with base 8 stops
        // at the space and gives 0755.
        std::string rest = line.substr(command + 12);
        rest.erase(rest.find_last_not_of("\"") + 1);
        if (rest.size() >= suffix.size() &&
            rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0)
            modes.push_back(static_cast<int>(strtol(rest.c_str(), nullptr, 8)));
    }
    return modes;
}

class RemoteAccountTest : public ::testing::Test
{
  protected:
    // Each test gets its own upload folder name. The curl manager's passive/active mode and path
    // quoting persist between tests and are changed by some of them, so both are reset here and in
    // TearDown.
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_folder = UniqueName("account");
        CCurlManager::SetActiveMode(false);
        CCurlManager::SetQuotePaths(true);
    }
    void TearDown() override
    {
        // Removes the test's folder only when the hosting environment was loaded, since WebRoot
        // reads from it.
        if (!m_folder.empty() && HostingEnv::Get().Loaded())
            RemoveTree(WebRoot() + "/" + m_folder);
        CCurlManager::SetActiveMode(false);
        CCurlManager::SetQuotePaths(true);
    }

    static std::string WebRoot() { return HostingEnv::Get()["TESSALY_WEB_ROOT"]; }
    // The test's upload folder on the web server's disk.
    std::string Served(const std::string& relative = std::string()) const
    {
        // With m_folder "account-x" and relative "demo-app", this gives the web root followed by
        // "/account-x/demo-app"; an empty relative gives the test's folder itself.
        return WebRoot() + "/" + m_folder + (relative.empty() ? "" : "/" + relative);
    }

    // Builds the fixture's single installation as a remote one with a fresh work folder name,
    // mirrors the package folder into the account record and clears its web address, so a run's
    // search result can be checked from empty. relayLoaders adds the item that lets an old
    // .htaccess be removed.
    CInstaller& Build(bool relayLoaders = false)
    {
        m_install.AddTypicalDescriptor("demo-app");
        if (relayLoaders)
            m_install.Package().AddInt(ITEM_RELAY_LOADERS, 1);
        CInstaller& installer = m_install.Build();
        installer.SetRemote(true);
        installer.SetPackageFolderName("demo-app");
        installer.NewWorkFolderName();
        GetAccountRecord().packageFolderName = "demo-app";
        GetAccountRecord().webAddress.clear();
        return installer;
    }

    // Each run gets a new task context; the recorded callbacks are returned by value for the test
    // to inspect.
    RecordingDetection Run()
    {
        TestTaskContext context(m_install.Installer());
        RecordingDetection detection;
        TestRemoteAccount(context, detection);
        return detection;
    }

    // Callers join this to the upload folder, so the path it returns already includes the package
    // folder.
    std::string WorkFolder() { return ToAnsi(m_install.Installer().GetWorkFolderPath(false)); }

    // Everything a passing test leaves: the work folder with the key file
    // and the ping script (the unpack script, which nothing calls, is not
    // placed), "tmp" and "modetestdir", recorded for the clean-up.
    void ExpectWorkFolderPlaced()
    {
        CInstaller& installer = m_install.Installer();
        // These checks cover the files, the two folders and every item recorded for clean-up, all
        // marked temporary, plus the work folder's tmp verification.
        const std::string work = Served(WorkFolder());
        EXPECT_TRUE(IsFolder(work + "/tmp"));
        EXPECT_TRUE(IsFolder(work + "/modetestdir"));
        EXPECT_EQ(ReadFile(work + "/kdr-ping.php"), ServerScript("ping.php"));
        EXPECT_FALSE(tessaly_test::FileExists(work + "/kdr-unpack.php"));
        EXPECT_EQ(ReadFile(work + "/tessaly-key.php"), HelperKeyFileText(installer.GetHelperKey()));
        const wxString workPath = installer.GetWorkFolderPath(false);
        EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), "demo-app"));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), workPath));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), workPath + "/tmp"));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), workPath + "/modetestdir"));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFiles(), workPath + "/kdr-ping.php"));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFiles(), workPath + "/tessaly-key.php"));
        EXPECT_TRUE(installer.IsVerified(VERIFIED_WORK_TMP_FOLDER));
    }

    void ExpectEveryAbility()
    {
        const CServerCapabilities& caps = m_install.Installer().GetServerCapabilities();
        EXPECT_TRUE(caps.folderCreationWorks);
        EXPECT_TRUE(caps.uploadWorks);
        EXPECT_TRUE(caps.uploadsMayOverwrite);
        EXPECT_TRUE(caps.fileRemovalWorks);
        EXPECT_TRUE(caps.folderRemovalWorks);
        EXPECT_TRUE(caps.permissionTestDone);
        EXPECT_TRUE(caps.permissionsCanBeSet);
    }

    static void MakeFolders(const std::string& path)
    {
        // Uses the shell's mkdir -p so missing parents are made too; the path is single-quoted for
        // the shell.
        EXPECT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0);
    }
    // What a run that crashed after the capability test leaves in the
    // package folder, owned by the account; and beside it what only looks
    // like such a folder. Answers the stale folder's path.
    std::string PlaceEarlierRun(const std::string& base)
    {
        // The stale folder has the work-folder name form; list entries that end in '/' are only
        // made as folders, while the others are written as files with a placeholder body.
        const std::string package = base + "/demo-app";
        const std::string stale = package + "/kdr-work-dir-000000000017";
        for (const char* file : {"tessaly-key.php", "kdr-ping.php", "kdr-config.php", "loader-test.php",
                                 "kdr-enc1.php", "tmp/downloads.quarvel.com.tmp", "modetestdir/"}) {
            const std::string path = stale + "/" + file;
            MakeFolders(path.substr(0, path.rfind('/')));
            if (path.back() != '/')
                EXPECT_TRUE(WriteFile(path, "<?php // earlier run"));
        }
        // The decoys: a folder whose name only resembles the form, and a link in that form
        // pointing at a folder outside the package folder. Each holds a keep.txt that must
        // survive.
        MakeFolders(package + "/kdr-work-dir-17");
        MakeFolders(base + "/outside");
        EXPECT_TRUE(WriteFile(package + "/kdr-work-dir-17/keep.txt", "not the form"));
        EXPECT_TRUE(WriteFile(base + "/outside/keep.txt", "behind a link"));
        EXPECT_EQ(symlink((base + "/outside").c_str(), (package + "/kdr-work-dir-000000000018").c_str()), 0);
        const std::string user = HostingEnv::Get()["TESSALY_WEB_USER"];
        // chown -h changes the link itself rather than its target, and -R gives the whole base to
        // the web user, so the files look as if the account made them.
        EXPECT_EQ(system(("chown -hR " + user + ": " + base).c_str()), 0);
        return stale;
    }
    void ExpectOnlyTheEarlierRunRemoved(const std::string& base, const std::string& stale)
    {
        // The stale folder must be gone while both decoys' files remain, including the one reached
        // through the link; the current run's work folder must exist, and the log must record the
        // removal.
        EXPECT_FALSE(IsFolder(stale)) << m_install.LogText();
        EXPECT_TRUE(IsFile(base + "/demo-app/kdr-work-dir-17/keep.txt"));
        EXPECT_TRUE(IsFile(base + "/outside/keep.txt"));
        EXPECT_TRUE(IsFile(base + "/demo-app/kdr-work-dir-000000000018/keep.txt"));
        EXPECT_TRUE(IsFolder(base + "/" + WorkFolder()));
        EXPECT_NE(m_install.LogText().find("Removing the work folder of an earlier run"), std::string::npos);
    }

    std::string m_folder;
    TestInstallation m_install;
};

// The statuses a full remote run reports, in the order they must arrive.
const std::vector<int> kRemoteStatuses = {80, 85, 86, 89, 87, 88, 81, 82, 83, 84};

TEST_F(RemoteAccountTest, FtpAccountPassesAndFindsTheWebAddress)
{
    const HostingEnv& env = HostingEnv::Get();
    UseFtpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
    CInstaller& installer = Build();

    RecordingDetection detection = Run();

    EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
    EXPECT_EQ(detection.statuses, kRemoteStatuses);
    EXPECT_EQ(detection.done, 1);
    ASSERT_EQ(detection.results, std::vector<int>{1});
    // The web root is public_html: the search drops it from the folder.
    const wxString expected = wxString::FromUTF8(env["TESSALY_HTTP_URL"] + "/" + m_folder + "/");
    EXPECT_EQ(GetAccountRecord().webAddress, expected);
    EXPECT_EQ(installer.GetWebAddress(), expected);

    ExpectWorkFolderPlaced();
    ExpectEveryAbility();
    // vsftpd takes the quotes of "SITE chmod" for part of the name.
    EXPECT_FALSE(installer.GetServerCapabilities().quotePaths);
    EXPECT_FALSE(CCurlManager::GetQuotePaths());
    // Open to PHP only while the loader transfer needs it.
    EXPECT_EQ(ModeOf(Served(WorkFolder() + "/tmp")), 0755);
    // vsftpd drops the sticky bit of a mode, so no mode it is sent for "tmp"
    // opens the folder to others; the test still changes the mode.
    const std::vector<int> modes = LoggedChmodModes(WorkFolder() + "/tmp");
    // Every mode sent for tmp must leave the others-write bit clear, and the first must differ
    // from 0755, which shows the mode was actually changed.
    ASSERT_FALSE(modes.empty());
    for (int mode : modes)
        EXPECT_EQ(mode & 0002, 0) << std::oct << mode;
    EXPECT_NE(modes.front(), 0755);
    EXPECT_FALSE(installer.IsTargetFolderNotEmpty());

    const std::string log = m_install.LogText();
    EXPECT_NE(log.find("CHMOD successful - not using quotes for path."), std::string::npos) << log;
    EXPECT_NE(log.find("Deleting tmp folder"), std::string::npos);
    // The account's password must never appear in the log.
    EXPECT_EQ(log.find(env["TESSALY_FTP_PASS"]), std::string::npos);
}

TEST_F(RemoteAccountTest, SftpAccountPassesAndFindsTheWebAddress)
{
    const HostingEnv& env = HostingEnv::Get();
    UseSftpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
    CInstaller& installer = Build();

    RecordingDetection detection = Run();

    EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
    EXPECT_EQ(detection.statuses, kRemoteStatuses);
    ASSERT_EQ(detection.results, std::vector<int>{1});
    EXPECT_EQ(GetAccountRecord().webAddress,
              wxString::FromUTF8(env["TESSALY_HTTP_URL"] + "/" + m_folder + "/"));
    ExpectWorkFolderPlaced();
    ExpectEveryAbility();
    EXPECT_TRUE(installer.GetServerCapabilities().quotePaths);
    // Open to PHP only while the loader transfer needs it.
    EXPECT_EQ(ModeOf(Served(WorkFolder() + "/tmp")), 0755);
}

TEST_F(RemoteAccountTest, SecondTestKeepsTheFirstPermissionFinding)
{
    const HostingEnv& env = HostingEnv::Get();
    UseFtpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
    CInstaller& installer = Build();
    // The first run must pass before the second one means anything.
    ASSERT_TRUE(Run().errors.empty());

    // The package folder is the test's own now; the user accepted that.
    installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, true);
    RecordingDetection again = Run();
    EXPECT_TRUE(again.errors.empty());
    EXPECT_EQ(again.results, std::vector<int>{1});
    const std::string log = m_install.LogText();
    // find and rfind agree only when the permission success line appears once, so the second run
    // reused the first finding and did not test permissions again.
    EXPECT_EQ(log.find("CHMOD successful"), log.rfind("CHMOD successful")) << log;
    EXPECT_FALSE(installer.GetServerCapabilities().quotePaths);
}

TEST_F(RemoteAccountTest, WrongPasswordIsALoginError)
{
    const HostingEnv& env = HostingEnv::Get();
    // The installer is built only in the first round; the second reuses it with the SFTP account
    // and the wrong password.
    for (bool sftp : {false, true}) {
        SCOPED_TRACE(sftp ? "SFTP" : "FTP");
        if (sftp)
            UseSftpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
        else
            UseFtpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
        GetAccountRecord().password = "not-the-password";
        if (!m_install.Built())
            Build();

        RecordingDetection detection = Run();

        // Login is refused right after the first status: no result, no done callback, one login
        // error with its standard text, and the upload folder never made.
        EXPECT_EQ(detection.statuses, std::vector<int>{80});
        EXPECT_EQ(detection.done, 0);
        EXPECT_TRUE(detection.results.empty());
        ASSERT_EQ(detection.errors.size(), 1u);
        EXPECT_EQ(detection.errors[0].transfer, CURLE_LOGIN_DENIED);
        EXPECT_EQ(detection.errors[0].message, ToAnsi(TransferErrorText(CURLE_LOGIN_DENIED)));
        EXPECT_FALSE(IsFolder(Served()));
    }
}

TEST_F(RemoteAccountTest, FolderWithoutWritePermissionFailsFolderCreation)
{
    const HostingEnv& env = HostingEnv::Get();
    // Made by root: the account may read it but not write in it.
    ASSERT_EQ(mkdir(Served().c_str(), 0755), 0);
    // mkdir's mode is reduced by the umask, so chmod sets 0755 exactly.
    ASSERT_EQ(chmod(Served().c_str(), 0755), 0);
    UseFtpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
    CInstaller& installer = Build();

    RecordingDetection detection = Run();

    // Folder creation fails after the second status, and the message is "CAPS:" followed by the
    // FTP text for reply 550.
    EXPECT_EQ(detection.statuses, (std::vector<int>{80, 85}));
    ASSERT_EQ(detection.errors.size(), 1u);
    // The page explains "CAPS:" messages from the recorded abilities.
    EXPECT_EQ(detection.errors[0].message.rfind("CAPS:", 0), 0u) << detection.errors[0].message;
    EXPECT_EQ(detection.errors[0].message, "CAPS:" + ToAnsi(RemoteErrorTextFor(PROTOCOL_FTP, 550)));
    EXPECT_FALSE(installer.GetServerCapabilities().folderCreationWorks);
    EXPECT_TRUE(detection.results.empty());
    EXPECT_NE(m_install.LogText().find("FTP Test : mkdir FAILED"), std::string::npos);
}

TEST_F(RemoteAccountTest, EarlierInstallationIsAClashUntilAccepted)
{
    const HostingEnv& env = HostingEnv::Get();
    // An earlier installation with its own .htaccess, owned by the account.
    const std::string previous = Served("demo-app");
    ASSERT_EQ(mkdir(Served().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(previous.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(previous + "/.htaccess", "Deny from all\n"));
    ASSERT_TRUE(WriteFile(previous + "/index.php", "<?php echo 'old';"));
    const std::string user = env["TESSALY_WEB_USER"];
    // The earlier installation must belong to the account, as if it had made it.
    ASSERT_EQ(system(("chown -R " + user + ": " + Served()).c_str()), 0);
    UseFtpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
    CInstaller& installer = Build(true);

    // Before acceptance the run stops after its first status with a "CAPS:CLASH" error, flags the
    // target as not empty and touches nothing in it.
    RecordingDetection clash = Run();
    ASSERT_EQ(clash.errors.size(), 1u);
    EXPECT_EQ(clash.errors[0].message, "CAPS:CLASH");
    EXPECT_EQ(clash.statuses, std::vector<int>{80});
    EXPECT_TRUE(installer.IsTargetFolderNotEmpty());
    EXPECT_TRUE(IsFile(previous + "/.htaccess"));

    // The user accepted overwriting: no clash check, and the old .htaccess
    // of a package that relays its loaders goes.
    installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, true);
    RecordingDetection accepted = Run();
    EXPECT_TRUE(accepted.errors.empty()) << accepted.errors.front().message;
    EXPECT_EQ(accepted.results, std::vector<int>{1});
    // Only the .htaccess goes; the old index.php stays, and the target is still flagged as not
    // empty.
    EXPECT_FALSE(IsFile(previous + "/.htaccess"));
    EXPECT_TRUE(IsFile(previous + "/index.php"));
    EXPECT_TRUE(installer.IsTargetFolderNotEmpty());
    EXPECT_NE(m_install.LogText().find("Removing previous .htaccess"), std::string::npos);
}

TEST_F(RemoteAccountTest, WebAddressSearchGivesUpQuietly)
{
    // A folder outside the web root: the site answers, the ping never does.
    UseFtpAccount(m_folder + "-outside/");
    Build();
    RecordingDetection detection = Run();
    // Teardown cleans only under the web root, so the outside folder under the home folder is
    // removed here.
    RemoveTree(HostingEnv::Get()["TESSALY_HOME"] + "/" + m_folder + "-outside");
    EXPECT_TRUE(detection.errors.empty());
    EXPECT_EQ(detection.done, 1);
    // A result of 0 with no error and one done callback is the quiet give-up, and no web address
    // is recorded.
    EXPECT_EQ(detection.results, std::vector<int>{0});
    EXPECT_TRUE(GetAccountRecord().webAddress.empty());
}

TEST_F(RemoteAccountTest, StoppedTestReportsNothing)
{
    const HostingEnv& env = HostingEnv::Get();
    UseFtpAccount(env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/");
    Build();
    TestTaskContext context(m_install.Installer());
    // Stopped before it starts, the test must report no error and no result, and never call done.
    context.Stop();
    RecordingDetection detection;
    TestRemoteAccount(context, detection);
    EXPECT_TRUE(detection.errors.empty());
    EXPECT_TRUE(detection.results.empty());
    EXPECT_EQ(detection.done, 0);
}

TEST_F(RemoteAccountTest, LocalInstallationOnlyPlacesTheWorkFolder)
{
    tessaly_test::TempFolder local;
    CInstaller& installer = Build();
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(local.Path() + "/"));
    GetAccountRecord().protocol = PROTOCOL_LOCAL;

    // A local run has no login or remote checks: it reports three statuses, places the work folder
    // and gives result 0, with no web address found.
    RecordingDetection detection = Run();

    EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
    EXPECT_EQ(detection.statuses, (std::vector<int>{81, 82, 83}));
    EXPECT_EQ(detection.done, 1);
    EXPECT_EQ(detection.results, std::vector<int>{0});
    const std::string work = local.Path() + "/" + WorkFolder();
    EXPECT_TRUE(IsFolder(work + "/tmp"));
    EXPECT_EQ(ReadFile(work + "/kdr-ping.php"), ServerScript("ping.php"));
    EXPECT_FALSE(tessaly_test::FileExists(work + "/kdr-unpack.php"));
    EXPECT_EQ(ReadFile(work + "/tessaly-key.php"), HelperKeyFileText(installer.GetHelperKey()));
    EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), "demo-app"));
    EXPECT_TRUE(
        HasCreated(installer.GetCreatedFiles(), installer.GetWorkFolderPath(false) + "/kdr-ping.php"));
}

TEST_F(RemoteAccountTest, PackageFolderNameMustStayInTheUploadFolder)
{
    tessaly_test::TempFolder local;
    CInstaller& installer = Build();
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(local.Path() + "/inner/"));
    ASSERT_EQ(mkdir((local.Path() + "/inner").c_str(), 0755), 0);
    // "../escaped" would leave the inner upload folder; the run must fail naming it and create
    // nothing outside.
    installer.SetPackageFolderName("../escaped");
    GetAccountRecord().protocol = PROTOCOL_LOCAL;

    RecordingDetection detection = Run();

    ASSERT_EQ(detection.errors.size(), 1u);
    EXPECT_NE(detection.errors[0].message.find("../escaped"), std::string::npos);
    EXPECT_FALSE(IsFolder(local.Path() + "/escaped"));
    EXPECT_EQ(detection.done, 0);
}

// A server that takes one session at a time: the test needs no more than
// one, and a second login while one is open is a connection error.
TEST_F(RemoteAccountTest, ConnectionLimitOfTheFaultServer)
{
    // The fault server accepts one connection at a time, so the first run passing shows the test
    // never holds two sessions at once.
    FaultServer server({"--max-conns", "1"});
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "site/");
    AllowPlainFtp(server.Port());
    Build();

    RecordingDetection detection = Run();
    EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
    EXPECT_EQ(detection.done, 1);
    EXPECT_TRUE(IsFile(server.Root() + "/site/" + WorkFolder() + "/kdr-ping.php"));
    // No web server answers on the fault server's address.
    EXPECT_EQ(detection.results, std::vector<int>{0});

    // Another session holds the only connection.
    CCurlManager holder(true);
    wxString listing;
    ASSERT_EQ(holder.Fetch(CCurlManager::GetFolderUrl(true), listing, -1, true), 0);
    RecordingDetection refused = Run();
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_NE(refused.errors[0].transfer, 0);
    EXPECT_EQ(refused.errors[0].message, ToAnsi(TransferErrorText(refused.errors[0].transfer)));
    EXPECT_EQ(refused.statuses, std::vector<int>{80});
}

// A server whose passive uploads fail: the test switches to active mode after
// the first attempt and keeps it for the rest of the installation.
TEST_F(RemoteAccountTest, PassiveUploadFailureSwitchesToActiveMode)
{
    // The fault server refuses STOR of kdr-ping.php with 425 three times; the test must switch to
    // active mode without raising the timeout, and the server must see PORT or EPRT.
    FaultServer server({"--refuse", "STOR:kdr-ping.php:425:times=3"});
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "site/");
    Build();

    RecordingDetection detection = Run();

    EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
    EXPECT_EQ(detection.done, 1);
    EXPECT_TRUE(CCurlManager::IsActiveMode());
    EXPECT_TRUE(m_install.Installer().GetServerCapabilities().uploadWorks);
    const std::string log = m_install.LogText();
    EXPECT_NE(log.find("Unable to connect. Firewall problem? Switching mode"), std::string::npos);
    EXPECT_EQ(log.find("Increasing timeout"), std::string::npos);
    EXPECT_GT(server.CountCommands("PORT") + server.CountCommands("EPRT"), 0);
}

// The test stores a file each way into the work folder: the quickest way
// the server takes names the upload's files from then on; a method brought
// by a saved installation is checked alone. The test file does not stay.
TEST_F(RemoteAccountTest, UploadMethodIsTheQuickestTheServerTakes)
{
    // refusals are fault-server rules, remembered is the upload method set before the run, chosen
    // the method expected afterwards, and logged the log line naming it.
    struct Case {
        std::vector<std::string> refusals;
        long remembered;
        long chosen;
        const char* logged;
    };
    // With no refusals, storing with a path wins. Refusing STOR of a name containing a slash falls
    // back to one CWD, and also refusing such a CWD falls back to one CWD per folder. A remembered
    // one-CWD method is checked alone and kept.
    const Case cases[] = {
        {{}, CURLFTPMETHOD_MULTICWD, CURLFTPMETHOD_NOCWD, "FTP upload method: path with STOR\n"},
        {{"STOR:?*/?*:553"}, CURLFTPMETHOD_MULTICWD, CURLFTPMETHOD_SINGLECWD, "FTP upload method: one CWD\n"},
        {{"STOR:?*/?*:553", "CWD:?*/?*:550"},
         CURLFTPMETHOD_MULTICWD,
         CURLFTPMETHOD_MULTICWD,
         "FTP upload method: one CWD per folder\n"},
        {{}, CURLFTPMETHOD_SINGLECWD, CURLFTPMETHOD_SINGLECWD, "FTP upload method: one CWD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        std::vector<std::string> arguments;
        for (const std::string& rule : c.refusals) {
            arguments.push_back("--refuse");
            arguments.push_back(rule);
        }
        FaultServer server(arguments);
        ASSERT_TRUE(server.Running());
        UseFaultAccount(server.Port(), "site/");
        // Each case uses its own installation, separate from the fixture's, so cases do not share
        // installer state.
        TestInstallation install;
        install.AddTypicalDescriptor("demo-app");
        CInstaller& installer = install.Build();
        installer.SetRemote(true);
        installer.SetPackageFolderName("demo-app");
        installer.NewWorkFolderName();
        GetAccountRecord().packageFolderName = "demo-app";
        CCurlManager::SetUploadFileMethod(c.remembered);
        TestTaskContext context(installer);
        RecordingDetection detection;

        TestRemoteAccount(context, detection);
        const long chosen = CCurlManager::GetUploadFileMethod();
        // The method is process-wide, so it is reset right after being read, before the next case
        // starts.
        CCurlManager::SetUploadFileMethod(CURLFTPMETHOD_MULTICWD);

        EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
        EXPECT_EQ(c.chosen, chosen);
        EXPECT_NE(std::string::npos, install.LogText().find(c.logged));
        const std::string work = server.Root() + "/site/" + ToAnsi(installer.GetWorkFolderPath(false));
        EXPECT_TRUE(IsFile(work + "/kdr-ping.php"));
        // The file written to test the upload methods must not stay behind.
        EXPECT_FALSE(IsFile(work + "/kdr-upload-method-test.txt"));
    }
}

// A run that crashed could not remove its work folder; the next run against
// the same target removes it with everything in it, and only folders of the
// work folder's form, never through a link.
TEST_F(RemoteAccountTest, EarlierRunsWorkFolderIsRemovedOverFtpAndSftp)
{
    const HostingEnv& env = HostingEnv::Get();
    for (const bool sftp : {false, true}) {
        SCOPED_TRACE(sftp ? "SFTP" : "FTP");
        // FTP and SFTP each get their own base folder under the test's folder and their own
        // earlier run to remove.
        const std::string base = Served(sftp ? "sftp" : "ftp");
        const std::string stale = PlaceEarlierRun(base);
        const std::string folder =
            env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + (sftp ? "/sftp/" : "/ftp/");
        if (sftp)
            UseSftpAccount(folder);
        else
            UseFtpAccount(folder);
        // The installation is built once: the second round takes a new work folder name and clears
        // the verified flags and created-item lists, so its checks cannot pass on the first
        // round's records.
        CInstaller& installer = m_install.Built() ? m_install.Installer() : Build();
        installer.NewWorkFolderName();
        installer.ClearVerified();
        installer.GetCreatedFiles().clear();
        installer.GetCreatedFolders().clear();
        // The package folder is there: the user accepted installing over it.
        installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, true);

        RecordingDetection detection = Run();

        EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
        ExpectOnlyTheEarlierRunRemoved(base, stale);
    }
}

TEST_F(RemoteAccountTest, EarlierRunsWorkFolderIsRemovedLocally)
{
    // The same earlier-run layout, removed by a local installation whose upload folder is the base
    // itself.
    const std::string base = Served("local");
    const std::string stale = PlaceEarlierRun(base);
    CInstaller& installer = Build();
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(base + "/"));
    GetAccountRecord().protocol = PROTOCOL_LOCAL;

    RecordingDetection detection = Run();

    EXPECT_TRUE(detection.errors.empty()) << detection.errors.front().message;
    ExpectOnlyTheEarlierRunRemoved(base, stale);
}

} // namespace

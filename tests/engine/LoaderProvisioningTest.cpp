// Loader provisioning (task 4) against the hosting stack: the account test
// places the work folder, the real configuration script of server/ runs
// under Apache, and the download site double on 127.0.0.3 (https, signed by
// the stack's test CA) serves the loader archive and its faulty variants.
#include "TestTaskContext.h"

#include "core/MakerSites.h"
#include "engine/loader/LoaderProvisioning.h"
#include "engine/loader/LoaderTransferCallback.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/workers/DetectionCallbacks.h"
#include "engine/workers/Tasks.h"
#include "package/TGZArchive.h"
#include "platform/Encoding.h"
#include "platform/ShellOpener.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "support/ScopedEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace engine_test;
using namespace transfer_test;

// Captures the account test's outcome: the last result value and the last error message, ignoring
// status and done notifications. The result starts at -1 so a caller can tell no result arrived;
// Prepare expects 1 and an empty error.
class SilentDetection : public CHTTPDetectionCallback
{
  public:
    void OnDetectionStatus(int) override {}
    void OnDetectionResult(int value) override { result = value; }
    void OnDetectionError(int, int, const std::string& message) override { error = message; }
    void OnDetectionDone() override {}
    int result = -1;
    std::string error;
};

// Takes the shell opener's place so nothing is actually launched: every target is appended in call
// order and Open reports success, letting tests count and compare the pages provisioning opened.
// SetUp installs it and TearDown removes it, so it must outlive each test's installer work.
class RecordingOpener : public CShellOpener
{
  public:
    bool Open(const wxString& target, EShellVerb) override
    {
        opened.push_back(target);
        return true;
    }
    std::vector<wxString> opened;
};

bool Exists(const std::string& path)
{
    struct stat info;
    // lstat rather than stat, so a symbolic link counts as present even when its target is
    // missing, and a link is never followed out of the folder being checked.
    return lstat(path.c_str(), &info) == 0;
}

bool HasCreated(const std::vector<CCreatedItem>& items, const wxString& path, bool temporary)
{
    // Both the path and the temporary flag must match, so a temporary download record and a kept
    // file record for the same path are told apart.
    return std::any_of(items.begin(), items.end(), [&](const CCreatedItem& item) {
        return item.path == path && item.temporary == temporary;
    });
}

// The modes "tmp" of the work folder passes through while the configuration
// script downloads into it, seen on the server's disk.
std::set<int> TmpModesDuringTransfer(const std::function<void()>& transfer, const std::string& tmp)
{
    // Written only by the watcher thread and read only after join, so no lock is needed.
    std::set<int> modes;
    std::atomic<bool> done{false};
    // Polls every 500 microseconds on a separate thread while the transfer runs on the calling
    // one; a mode that lasts less than one poll can go unseen, so the set holds what was observed,
    // not every mode the folder had.
    std::thread watcher([&] {
        while (!done) {
            struct stat info;
            // A failing stat, before tmp is made or after it is removed, adds nothing; masking
            // with 07777 keeps the sticky, setuid and setgid bits along with the permissions.
            if (stat(tmp.c_str(), &info) == 0)
                modes.insert(static_cast<int>(info.st_mode & 07777));
            usleep(500);
        }
    });
    transfer();
    // Set only once the transfer returns; EXPECT failures inside it do not throw, so the flag is
    // always reached. Joining before returning keeps modes from being read while the watcher may
    // still insert.
    done = true;
    watcher.join();
    return modes;
}

// The digest and archive checks, without a network.
TEST(LoaderArchiveCheckTest, OnlyFilesAndFoldersBelowQuarvelPass)
{
    using tessaly_test::TestEntry;
    using tessaly_test::TestEntryType;
    // One archive to build, whether CheckLoaderArchive accepts it, and the entry name it must
    // report as refused, empty when accepted.
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        bool ok;
        const char* refused;
    } cases[] = {
        {"loader",
         {{"quarvel/", ""}, {"quarvel/loaders/x.so", "abc"}, {"quarvel/loader-wizard.php", "<?php"}},
         true,
         ""},
        {"outside", {{"quarvel/a", "1"}, {"elsewhere/b.php", "2"}}, false, "elsewhere/b.php"},
        {"parent", {{"quarvel/../b.php", "2"}}, false, "quarvel/../b.php"},
        {"absolute", {{"/tmp/b", "2"}}, false, "/tmp/b"},
        {"top file", {{"quarvel", "2"}}, false, "quarvel"},
        {"link", {{"quarvel/etc", "/etc", -1, TestEntryType::Symlink}}, false, "quarvel/etc"},
    };
    // One temporary folder serves every case; each case overwrites a.tar.gz.
    tessaly_test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("a.tar.gz");
        ASSERT_TRUE(tessaly_test::WriteFile(path, tessaly_test::MakeTarGz(c.entries)));
        CTGZArchive archive;
        ASSERT_TRUE(archive.OpenFile(path));
        long long total = 0;
        std::string refused;
        // The call both returns the verdict and fills total and refused; each faulty case holds
        // exactly one bad entry, so refused must name that entry.
        EXPECT_EQ(CheckLoaderArchive(archive, total, refused), c.ok);
        EXPECT_EQ(refused, c.refused);
        if (c.ok) {
            // Worked total: the three bytes of "abc" plus the five of "<?php"; the folder entry
            // adds nothing, giving 8.
            EXPECT_EQ(total, 8);
        }
        archive.Close();
    }
    // Pins Sha256Hex to a fixed lowercase hex digest of a three-byte input.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(LoaderTransferCallbackTest, LastProgressPairOfTheScriptsReply)
{
    // One reply text, whether a complete "(done/total)" pair is found, and the pair expected.
    struct Case {
        const char* text;
        bool found;
        int done;
        int total;
    } cases[] = {
        {"(0/1000)\n(65536/1000)\n", true, 65536, 1000},
        {"(0/0)\n(10/0)\nLOADERS INSTALLED - 3 files in quarvel", true, 10, 0},
        {"(5/9)\n(7/", true, 5, 9},
        {"INSTALLER-FAIL - no", false, 0, 0},
        {"", false, 0, 0},
    };
    // Cases show the last complete pair wins: "(7/" at the end is ignored so 5 and 9 are kept,
    // done may exceed total (65536 of 1000), total may be 0, and text without any pair, including
    // empty text, yields false.
    for (const Case& c : cases) {
        int done = 0;
        int total = 0;
        EXPECT_EQ(CLoaderTransferCallback::LastProgressPair(c.text, done, total), c.found) << c.text;
        // The outputs are checked only when a pair was found, since nothing is asserted about them
        // otherwise.
        if (c.found) {
            EXPECT_EQ(done, c.done) << c.text;
            EXPECT_EQ(total, c.total) << c.text;
        }
    }
}

class LoaderProvisioningTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_folder = UniqueName("loader");
        // XDG_CONFIG_HOME must be set in the test environment; its value is used directly to build
        // the configuration folder.
        m_config = std::string(getenv("XDG_CONFIG_HOME")) + "/tessaly";
        // The program trusts the stack's test CA for the maker's sites only.
        ASSERT_TRUE(
            WriteFile(GetMakerCertificateAuthorityPath(), ReadFile(HostingEnv::Get()["TESSALY_TEST_CA"])));
        // Both hosts point at the working site; tests needing another behaviour rewrite the file
        // with a path suffix before Prepare or before each run.
        UseDownloadHosts("127.0.0.3", "127.0.0.3");
        // Installed before any provisioning so every page the code opens lands in m_opener.
        SetShellOpener(&m_opener);
        // Process-wide transfer settings, set before any CCurlManager session in the test is
        // created.
        CCurlManager::SetActiveMode(false);
        CCurlManager::SetQuotePaths(true);
    }
    void TearDown() override
    {
        SetShellOpener(nullptr);
        // m_folder stays empty when SetUp ended before naming the folder, and then there is
        // nothing of this test's to remove.
        if (m_folder.empty())
            return;
        unlink((m_config + "/maker-sites.conf").c_str());
        unlink(GetMakerCertificateAuthorityPath().c_str());
        // Removes everything the test placed under the web root, including loaders, work folder
        // and temporary files.
        RemoveTree(Served());
    }

    void UseDownloadHosts(const std::string& primary, const std::string& fallback)
    {
        ASSERT_TRUE(
            WriteFile(m_config + "/maker-sites.conf",
                      "download_host = " + primary + "\ndownload_host_fallback = " + fallback + "\n"));
    }

    std::string Served(const std::string& relative = std::string()) const
    {
        // Path on the server's disk under the web root; an empty relative yields the test's folder
        // itself, otherwise "/relative" is appended, e.g. Served("escaped.php") is <web
        // root>/<m_folder>/escaped.php.
        return HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_folder +
               (relative.empty() ? "" : "/" + relative);
    }
    std::string Quarvel(const std::string& name = std::string()) const
    {
        // The loader folder inside the package folder: Quarvel() is Served("demo-app/quarvel"),
        // Quarvel("README.txt") a file in it.
        return Served("demo-app/quarvel" + (name.empty() ? "" : "/" + name));
    }

    // An installation whose account test has run and whose capability test
    // left the configuration script (allowed to fetch from 127.0.0.3) and
    // loader-test.php in the work folder.
    CInstaller& Prepare(bool sftp = false, bool relayFlag = false)
    {
        const HostingEnv& env = HostingEnv::Get();
        m_install.AddTypicalDescriptor("demo-app");
        m_install.Package().AddInt(ITEM_ENCODED_FILES, 1);
        // Only the relay tests pass relayFlag, adding ITEM_RELAY_LOADERS to the package before
        // Build.
        if (relayFlag)
            m_install.Package().AddInt(ITEM_RELAY_LOADERS, 1);
        CInstaller& installer = m_install.Build();
        installer.SetRemote(true);
        installer.SetWebServer(true);
        installer.SetPackageFolderName("demo-app");
        installer.NewWorkFolderName();
        // The account's folder is the same m_folder the web root serves, so everything uploaded
        // over FTP or SFTP shows up under Served().
        const std::string folder = env["TESSALY_FTP_WEB_FOLDER"] + "/" + m_folder + "/";
        if (sftp)
            UseSftpAccount(folder);
        else
            UseFtpAccount(folder);
        GetAccountRecord().packageFolderName = "demo-app";
        GetAccountRecord().webAddress.clear();

        TestTaskContext context(installer);
        SilentDetection detection;
        // The account test must pass for the rest to make sense; EXPECT rather than ASSERT, since
        // Prepare returns a reference and cannot stop early.
        TestRemoteAccount(context, detection);
        EXPECT_EQ(detection.error, "");
        EXPECT_EQ(detection.result, 1);

        // Trailing slash so file names can be appended to form upload URLs.
        const wxString work = CCurlManager::GetFolderUrl(true) + installer.GetWorkFolderPath(true) + "/";
        CCurlManager session;
        EXPECT_EQ(session.UploadBuffer(work + "kdr-config.php", ServerScript("config-test.php")), 0);
        const std::string local = "<?php\nreturn ['download_hosts' => ['127.0.0.3'], 'download_cafile' => '" +
                                  env["TESSALY_TEST_CA"] + "'];\n";
        EXPECT_EQ(session.UploadBuffer(work + "config-test.local.php", local), 0);
        // Recorded as a temporary created file so the installation's clean-up knows to remove it.
        installer.AddCreatedFile(installer.GetWorkFolderPath(false) + "/kdr-config.php", true);
        wxString reply;
        // The helper key must be on the session before the request; a reply of "1" to can-write
        // shows PHP can write into the work folder.
        UseHelperKey(session, installer);
        EXPECT_EQ(session.HttpRequest(CTarget(installer).GetConfigTestUrl() + "?cmd=can-write", reply, false),
                  0);
        EXPECT_EQ(reply, "1");

        // The capabilities are set directly instead of by a capability test: writable, URL opening
        // allowed, Linux, matching the Linux x86-64 loader the fake archive holds.
        CServerCapabilities& caps = installer.GetServerCapabilities();
        caps.canWrite = true;
        caps.urlOpen = true;
        caps.operatingSystem = "Linux";
        // Attached last, so reports from the account test and the script upload are not recorded
        // and tests count only provisioning's own.
        installer.AttachListener(&m_listener);
        return installer;
    }

    bool RunLoaders(TestTaskContext& context)
    {
        // The installer's own download progress object is passed, so the run updates the same
        // progress state the installer holds.
        return InstallLoaders(context, m_install.Installer().GetDownloadProgress());
    }

    void ExpectLoaderInstalled()
    {
        // Checks contents only the fake archive carries, then that the quarvel folder ends at mode
        // 0755.
        EXPECT_NE(ReadFile(Quarvel("loader-wizard.php")).find("extension_loaded('quarvel_loader')"),
                  std::string::npos);
        EXPECT_NE(ReadFile(Quarvel("loaders/quarvel_loader_lin_x86-64.so")).find("Fake Quarvel loader"),
                  std::string::npos);
        EXPECT_TRUE(Exists(Quarvel("README.txt")));
        // Set to 755 once the loaders are in.
        EXPECT_EQ(ModeOf(Quarvel()), 0755);
    }

    void ExpectNothingUnpacked()
    {
        // The places faulty archives aim at: inside quarvel, beside it in demo-app, and the served
        // folder's root.
        EXPECT_FALSE(Exists(Quarvel("loader-wizard.php")));
        EXPECT_FALSE(Exists(Quarvel("loaders")));
        EXPECT_FALSE(Exists(Served("demo-app/escaped.php")));
        EXPECT_FALSE(Exists(Served("demo-app/elsewhere")));
        EXPECT_FALSE(Exists(Served("escaped.php")));
    }

    void ExpectRelaySucceeds(bool sftp)
    {
        // The package asks for relayed loaders.
        CInstaller& installer = Prepare(sftp, true);
        TestTaskContext context(installer);

        EXPECT_TRUE(RunLoaders(context));

        // The streamed front() runs only when the check fails, that is when at least one error
        // exists, so it never reads an empty vector.
        EXPECT_TRUE(m_listener.Errors().empty()) << ErrorTexts().front();
        // The relay run must report the start of each of these steps and never 129, which the
        // server-to-server test expects instead.
        for (int step : {5, 128, 15, 130, 131})
            EXPECT_TRUE(m_listener.HasStart(step)) << step;
        EXPECT_FALSE(m_listener.HasStart(129));
        ExpectLoaderInstalled();
        EXPECT_TRUE(HasCreated(installer.GetCreatedFiles(), "demo-app/quarvel/loader-wizard.php", false));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFiles(),
                               "demo-app/quarvel/loaders/quarvel_loader_lin_x86-64.so", false));
        EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), "demo-app/quarvel/loaders", false));
        EXPECT_GT(m_listener.Count(Report::PROGRESS, 5), 0);
        const std::string log = m_install.LogText();
        // The site received this server's own description.
        EXPECT_NE(log.find("\"format\":\"tessaly-system-data-1\""), std::string::npos) << log;
        EXPECT_NE(log.find("[server --> client --> server]"), std::string::npos);
        // Exactly one page opens, since no loader was present before.
        EXPECT_EQ(m_opener.opened.size(), 1u);
    }

    void ExpectTmpOpenOnlyWithTheStickyBit(bool sftp)
    {
        // The slow site keeps the download going long enough for the watcher to sample tmp's
        // modes.
        UseDownloadHosts("127.0.0.3/mode-slow", "127.0.0.3/mode-slow");
        CInstaller& installer = Prepare(sftp);
        const std::string tmp = Served(ToAnsi(installer.GetWorkFolderPath(false)) + "/tmp");
        TestTaskContext context(installer);

        const std::set<int> modes = TmpModesDuringTransfer([&] { EXPECT_TRUE(RunLoaders(context)); }, tmp);

        EXPECT_TRUE(m_listener.Errors().empty()) << ErrorTexts().front();
        ExpectLoaderInstalled();
        // Every observed mode is either not writable by others or carries the sticky bit; printed
        // in octal on failure.
        for (int mode : modes)
            EXPECT_TRUE((mode & 0002) == 0 || (mode & 01000) != 0) << std::oct << mode;
        // 01777 shows up only over SFTP; over FTP the sticky bit is not kept, so tmp is never
        // opened and the log says why.
        EXPECT_EQ(modes.count(01777), sftp ? 1u : 0u) << m_install.LogText();
        EXPECT_EQ(m_install.LogText().find("does not keep the sticky bit") != std::string::npos, !sftp);
        // After the run tmp is back at 0755 whichever protocol was used.
        EXPECT_EQ(ModeOf(tmp), 0755);
    }

    std::vector<wxString> ErrorTexts() const
    {
        std::vector<wxString> texts;
        for (const Report& report : m_listener.Errors())
            texts.push_back(report.text);
        return texts;
    }

    // Unique per test; names both the folder under the web root and the account's folder.
    std::string m_folder;
    std::string m_config;
    TestInstallation m_install;
    // Receives provisioning reports once Prepare attaches it; tests clear it between runs within
    // one test.
    RecordingListener m_listener;
    RecordingOpener m_opener;
};

TEST_F(LoaderProvisioningTest, ServerToServerTransferUnpacksIntoQuarvel)
{
    CInstaller& installer = Prepare();
    TestTaskContext context(installer);

    EXPECT_TRUE(RunLoaders(context));

    EXPECT_TRUE(m_listener.Errors().empty()) << ErrorTexts().front();
    for (int step : {5, 128, 15, 129})
        EXPECT_TRUE(m_listener.HasStart(step)) << step;
    // The server-to-server path never starts step 130, which the relay and local paths expect.
    EXPECT_FALSE(m_listener.HasStart(130));
    ExpectLoaderInstalled();
    EXPECT_FALSE(installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED));
    // 0 because quarvel did not exist before; the test that creates it first expects 1.
    EXPECT_EQ(installer.GetLoaderFolderExisted(), 0);
    EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), "demo-app/quarvel", false));
    // The script's download is gone, and so is its record.
    const wxString download = installer.GetWorkFolderPath(false) + "/tmp/127.0.0.3.tmp";
    // The script's temporary download is removed on success, and its temporary record with it.
    EXPECT_FALSE(HasCreated(installer.GetCreatedFiles(), download, true));
    EXPECT_FALSE(Exists(Served(ToAnsi(download))));
    // The host that succeeded is kept as the progress host with its "/kdr" path.
    EXPECT_EQ(installer.GetLoaderProgressHost(), "127.0.0.3/kdr");

    // No loader was there before: the Loader Wizard page opens in the browser.
    ASSERT_EQ(m_opener.opened.size(), 1u);
    // The page's URL is the stack's HTTP address, the test folder and the wizard's path within the
    // package folder.
    EXPECT_EQ(m_opener.opened[0], wxString::FromUTF8(HostingEnv::Get()["TESSALY_HTTP_URL"] + "/" + m_folder +
                                                     "/demo-app/quarvel/loader-wizard.php"));
    // One prompt only: the completion message, which mentions the package's notes.
    const auto shown = context.prompt.History();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Loader Install Complete");
    EXPECT_NE(shown[0].text.Find("Demo Notes"), wxNOT_FOUND);

    const std::string log = m_install.LogText();
    EXPECT_NE(log.find("[server --> server]"), std::string::npos);
    EXPECT_NE(log.find("SERVER TO SERVER TRANSFER REPORT, attempt 0::"), std::string::npos);
    EXPECT_NE(log.find("LOADERS INSTALLED"), std::string::npos);
    EXPECT_NE(log.find("Loader transfer successful from domain 127.0.0.3/kdr"), std::string::npos);
    EXPECT_NE(log.find("Set 755 permissions on Loader directory."), std::string::npos);
}

// PHP may run as another user than the account, so "tmp" is opened to
// everybody for the transfer, but never without the sticky bit, which keeps
// others from replacing PHP's download. OpenSSH keeps the bit; vsftpd drops
// it while answering yes, so there "tmp" stays closed (PHP runs as the
// account on the stack and writes there all the same).
TEST_F(LoaderProvisioningTest, TmpIsOpenToOthersOnlyWithTheStickyBitOverFtp)
{
    ExpectTmpOpenOnlyWithTheStickyBit(false);
}

TEST_F(LoaderProvisioningTest, TmpIsOpenToOthersOnlyWithTheStickyBitOverSftp)
{
    ExpectTmpOpenOnlyWithTheStickyBit(true);
}

TEST_F(LoaderProvisioningTest, UnknownPlatformIsReported)
{
    UseDownloadHosts("127.0.0.3/mode-no-platform", "127.0.0.3/mode-no-platform");
    CInstaller& installer = Prepare();
    TestTaskContext context(installer);

    EXPECT_FALSE(RunLoaders(context));

    const std::vector<wxString> errors = ErrorTexts();
    // A single error, at step 5, offering a report.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to locate Loaders compatible with the \nLinux server configuration.\n");
    EXPECT_TRUE(m_listener.Errors()[0].offerReport);
    EXPECT_EQ(m_listener.Errors()[0].step, 5);
    // Relaying would not help: the next attempt may stay server to server.
    EXPECT_FALSE(installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED));
    // Nothing from any archive was written anywhere.
    ExpectNothingUnpacked();
    EXPECT_NE(m_install.LogText().find("No Loader available for this platform."), std::string::npos);
}

TEST_F(LoaderProvisioningTest, ServerToServerRefusesAWrongDigest)
{
    UseDownloadHosts("127.0.0.3/mode-bad-digest", "127.0.0.3/mode-bad-digest");
    CInstaller& installer = Prepare();
    TestTaskContext context(installer);

    EXPECT_FALSE(RunLoaders(context));

    const std::vector<wxString> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    // The script's error line is passed on, and it names the SHA-256 mismatch.
    EXPECT_NE(errors[0].Find("ERROR:"), wxNOT_FOUND);
    EXPECT_NE(errors[0].Find("SHA-256"), wxNOT_FOUND) << errors[0];
    ExpectNothingUnpacked();
    // The script's emptied download stays recorded for the clean-up.
    EXPECT_TRUE(HasCreated(installer.GetCreatedFiles(),
                           installer.GetWorkFolderPath(false) + "/tmp/127.0.0.3.tmp", true));
}

TEST_F(LoaderProvisioningTest, RelayedTransferUploadsTheCheckedArchiveOverFtp)
{
    ExpectRelaySucceeds(false);
}

TEST_F(LoaderProvisioningTest, RelayedTransferUploadsTheCheckedArchiveOverSftp)
{
    ExpectRelaySucceeds(true);
}

// Another user who may write in $TMPDIR tries to put an archive of their own
// in place of the downloaded one right before it is read for the upload.
class PlantingListener : public RecordingListener
{
  public:
    // tmp is the folder the program's temporary files go to, planted the replacement archive to
    // copy in.
    PlantingListener(const std::string& tmp, const std::string& planted) : m_tmp(tmp), m_planted(planted) {}
    // Records the step as usual, then at step 131 lists tmp and tries, as the user nobody, to swap
    // every archive it can reach for the planted one.
    void OnStepStart(int step) override
    {
        RecordingListener::OnStepStart(step);
        if (step != 131)
            return;
        // What the other user could see there.
        DIR* folder = opendir(m_tmp.c_str());
        // lstat so a link is described rather than followed; "." and ".." are skipped so seen
        // holds only real entries.
        for (struct dirent* entry = folder ? readdir(folder) : nullptr; entry; entry = readdir(folder)) {
            struct stat info;
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && lstat((m_tmp + "/" + name).c_str(), &info) == 0)
                seen.push_back({name, static_cast<int>(info.st_mode & 07777), S_ISDIR(info.st_mode)});
        }
        if (folder)
            closedir(folder);
        // Looks one and two levels deep for archives; copies the planted file under a hidden name,
        // then renames it over the target, printing "replaced" for each swap that succeeds.
        const std::string script =
            "for f in \"$1\"/*.tar.gz \"$1\"/*/*.tar.gz; do [ -f \"$f\" ] || continue; "
            "cp \"$2\" \"$1/.planted\" && mv -f \"$1/.planted\" \"$f\" && echo replaced; done";
        // setpriv drops to nobody and nogroup with no extra groups, giving the shell only the
        // rights any other user has; this needs root, and stderr is discarded so refused attempts
        // leave no output.
        const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- /bin/sh -c '" +
                                    script + "' sh '" + m_tmp + "' '" + m_planted + "' 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        char line[64];
        // Any line of output means at least one swap succeeded.
        while (out && fgets(line, sizeof line, out))
            replaced = true;
        if (out)
            pclose(out);
    }

    // What was seen of one entry in tmp: its name, permission bits and whether it is a folder.
    struct Entry {
        std::string name;
        int mode;
        bool folder;
    };
    std::vector<Entry> seen;
    bool replaced = false;

  private:
    std::string m_tmp;
    std::string m_planted;
};

TEST_F(LoaderProvisioningTest, RelayUploadsTheArchiveItChecked)
{
    // Becoming nobody through setpriv needs root, so without it the test cannot run.
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    tessaly_test::TempFolder scratch;
    // The scratch folder must be enterable by nobody so the shell can reach tmp.
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    const std::string tmp = scratch.File("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    // chmod after mkdir since the umask may narrow mkdir's mode; with no sticky bit, any user may
    // rename over files in tmp.
    ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);
    const std::string planted = scratch.File("planted.tar.gz");
    ASSERT_TRUE(tessaly_test::WriteFile(
        planted,
        tessaly_test::MakeTarGz({{"quarvel/", ""}, {"quarvel/planted.php", "<?php echo 'planted';"}})));
    // Readable by nobody so the shell can copy it.
    ASSERT_EQ(chmod(planted.c_str(), 0644), 0);
    // For this scope the program's temporary files go into tmp.
    const tessaly_test::ScopedEnv useTmp("TMPDIR", tmp);
    CInstaller& installer = Prepare(false, true);
    PlantingListener planter(tmp, planted);
    installer.AttachListener(&planter);
    TestTaskContext context(installer);

    EXPECT_TRUE(RunLoaders(context));

    // Detached before planter goes out of scope, as the installer lives on in m_install.
    installer.AttachListener(nullptr);
    EXPECT_FALSE(planter.replaced);
    EXPECT_FALSE(Exists(Quarvel("planted.php")));
    ExpectLoaderInstalled();
    // The archive waited in a folder of its own that only this user may
    // enter, and both are gone afterwards.
    ASSERT_EQ(planter.seen.size(), 1u);
    EXPECT_TRUE(planter.seen[0].folder) << planter.seen[0].name;
    EXPECT_EQ(planter.seen[0].mode, 0700);
    // Counts what is left in tmp besides "." and ".."; none may remain.
    DIR* left = opendir(tmp.c_str());
    int entries = 0;
    for (struct dirent* entry = left ? readdir(left) : nullptr; entry; entry = readdir(left))
        entries += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
    if (left)
        closedir(left);
    EXPECT_EQ(entries, 0);
}

TEST_F(LoaderProvisioningTest, RelayAfterAServerFailureEmptiesTheLoaderFolderFirst)
{
    CInstaller& installer = Prepare();
    // An earlier server-to-server attempt failed and left a file behind.
    installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
    const wxString stale = CCurlManager::GetFolderUrl(true) + "demo-app/quarvel/stale.txt";
    CCurlManager session;
    // Creates quarvel and a stale file in it over the account, so the run finds a loader folder
    // already there.
    ASSERT_EQ(session.MakeDirectory(CCurlManager::GetFolderUrl(true), "demo-app/quarvel"), 0);
    ASSERT_EQ(session.UploadBuffer(stale, std::string("old")), 0);
    TestTaskContext context(installer);

    EXPECT_TRUE(RunLoaders(context));

    EXPECT_TRUE(m_listener.HasStart(131));
    EXPECT_FALSE(Exists(Quarvel("stale.txt")));
    ExpectLoaderInstalled();
    // A successful relay clears the flag, and the folder is recorded as having existed.
    EXPECT_FALSE(installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED));
    EXPECT_EQ(installer.GetLoaderFolderExisted(), 1);
    EXPECT_NE(m_install.LogText().find("Deleting old loaders... response:LOADER FOLDER EMPTIED"),
              std::string::npos);
}

// Downloaded code is never used unchecked: a wrong or missing digest, or an
// archive reaching outside "quarvel", uploads nothing.
TEST_F(LoaderProvisioningTest, RelayRefusesArchivesThatFailTheirChecks)
{
    // The download site variant, a text the single error must contain, and whether step 131
    // starts.
    struct Case {
        const char* mode;
        const char* says;
        bool downloaded; // the archive passed the digest check and was opened
    } cases[] = {
        {"bad-digest", "does not match its checksum", false},
        {"no-digest", "without its checksum", false},
        {"no-platform", "ERROR: LOADERS NOT AVAILABLE", false},
        {"traversal", "does not belong in the folder quarvel", true},
        {"outside", "elsewhere/escaped.php", true},
        {"symlink", "quarvel/etc", true},
        {"absolute", "/tmp/tessaly-escaped.txt", true},
        {"not-gzip", "Unable to open Loaders temporary file for reading.", true},
    };
    // One installer serves every case; hosts are rewritten and the listener cleared per case so
    // each case's reports stand alone.
    CInstaller& installer = Prepare(false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        UseDownloadHosts(std::string("127.0.0.3/mode-") + c.mode, std::string("127.0.0.3/mode-") + c.mode);
        m_listener.Clear();
        TestTaskContext context(installer);

        EXPECT_FALSE(RunLoaders(context));

        const std::vector<wxString> errors = ErrorTexts();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].Find(c.says), wxNOT_FOUND) << errors[0];
        // Step 131 starts only when the archive passed its digest check and was opened.
        EXPECT_EQ(m_listener.HasStart(131), c.downloaded);
        ExpectNothingUnpacked();
        // The absolute-path case aims outside the web root; that file must never appear.
        EXPECT_FALSE(Exists("/tmp/tessaly-escaped.txt"));
    }
    // No case opens a page, since none installs a loader.
    EXPECT_TRUE(m_opener.opened.empty());
}

TEST_F(LoaderProvisioningTest, FallbackSiteAndUnreachableSites)
{
    CInstaller& installer = Prepare();
    // Nothing listens there.
    UseDownloadHosts("127.0.0.1:9", "127.0.0.3");
    {
        TestTaskContext context(installer);
        EXPECT_TRUE(RunLoaders(context));
        // Step 128 starts once per host tried: the failing primary, then the fallback.
        EXPECT_EQ(m_listener.Count(Report::START, 128), 2);
        EXPECT_EQ(installer.GetLoaderProgressHost(), "127.0.0.3/kdr");
        const std::string log = m_install.LogText();
        EXPECT_NE(log.find("Attempting to transfer Loaders from domain 127.0.0.3/kdr"), std::string::npos);
        // Only the host that worked appears in the log as a transfer domain.
        EXPECT_EQ(log.find("domain 127.0.0.1:9"), std::string::npos);
    }

    // Neither answers: the user is asked to retry; a retry tests both again,
    // Cancel ends the step.
    UseDownloadHosts("127.0.0.1:9", "127.0.0.1:9");
    m_listener.Clear();
    TestTaskContext context(installer);
    // First answer leads to a retry, second ends the step, as the comment above says.
    context.QueueAnswer(0);
    context.QueueAnswer(2);
    EXPECT_FALSE(RunLoaders(context));
    // Two hosts tried in each of two rounds give four starts, and one error per round.
    EXPECT_EQ(m_listener.Count(Report::START, 128), 4);
    const std::vector<Report> errors = m_listener.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].waitForAnswer);
    EXPECT_FALSE(errors[0].offerReport);
    EXPECT_NE(
        errors[0].text.Find("A temporary problem has prevented a connection to the Quarvel download site."),
        wxNOT_FOUND);
}

TEST_F(LoaderProvisioningTest, LoaderAlreadyPresent)
{
    CInstaller& installer = Prepare();
    CServerCapabilities& caps = installer.GetServerCapabilities();
    caps.loadersPresent = true;

    // 2.4 or later: asked; No keeps it and fetches nothing.
    caps.loaderVersion[0] = 2;
    caps.loaderVersion[1] = 4;
    {
        TestTaskContext context(installer);
        // Answering no keeps the present loader: no step 5, and no quarvel folder appears.
        context.prompt.QueueAnswer(false);
        EXPECT_TRUE(RunLoaders(context));
        const auto shown = context.prompt.History();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Loader Detected");
        EXPECT_FALSE(m_listener.HasStart(5));
        EXPECT_FALSE(Exists(Quarvel()));
    }
    // Yes: fetched, and the user is told to swap the loader file.
    {
        TestTaskContext context(installer);
        context.prompt.QueueAnswer(true);
        EXPECT_TRUE(RunLoaders(context));
        ExpectLoaderInstalled();
        const auto shown = context.prompt.History();
        // The earlier question plus "Loader Downloaded"; no page opens since a loader was already
        // present.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].caption, "Loader Downloaded");
        EXPECT_TRUE(m_opener.opened.empty());
    }
    // 2.3 is too old: no question.
    caps.loaderVersion[1] = 3;
    // Listener cleared so step 129 below comes from this run only.
    m_listener.Clear();
    TestTaskContext context(installer);
    EXPECT_TRUE(RunLoaders(context));
    EXPECT_TRUE(m_listener.HasStart(129));
    // A new context, so its history holds only this run's prompt, the completion message.
    EXPECT_EQ(context.prompt.History().size(), 1u);
    EXPECT_EQ(context.prompt.History()[0].caption, "Loader Install Complete");
}

TEST_F(LoaderProvisioningTest, NothingToDoWithoutEncodedFilesOrWebServer)
{
    CInstaller& installer = Prepare();
    installer.SetWebServer(false);
    TestTaskContext context(installer);
    EXPECT_TRUE(RunLoaders(context));
    // Without a web server no reports at all, only a log line.
    EXPECT_TRUE(m_listener.Reports().empty());
    EXPECT_NE(m_install.LogText().find("HTTP not enabled"), std::string::npos);
    EXPECT_FALSE(Exists(Quarvel()));
}

// Every token of a transfer-loader reply, from a stand-in configuration
// script that answers what the test wrote beside it.
TEST_F(LoaderProvisioningTest, ServerToServerReplyTokensDecide)
{
    struct Case {
        // The configured reply, whether the transfer-failed flag ends up set, and the error texts
        // expected in order.
        const char* reply; // empty: the script is missing (the web server's 404 page)
        bool methodFailed; // the next attempt relays
        std::vector<std::string> reported;
    } cases[] = {
        {"(0/10)\nERROR: the download site refused", false, {"ERROR: the download site refused"}},
        {"TAR ERROR - a member is refused", true, {"An unexpected error occurred during extraction"}},
        {"INSTALLER-FAIL OPEN-URL-READ - PHP may not open https addresses", true, {"SKIP"}},
        {"INSTALLER-FAIL - no connection", true, {"A problem occurred during Loader installation."}},
        {"", true, {"PHP setup script not found on the remote server.", "SKIP"}},
    };
    CInstaller& installer = Prepare();
    const wxString work = CCurlManager::GetFolderUrl(true) + installer.GetWorkFolderPath(true) + "/";
    const std::string standIn = "<?php\nif (($_GET['cmd'] ?? '') === 'transfer-loader') {\n"
                                "    echo file_get_contents(__DIR__ . '/reply.txt');\n}\n";
    CCurlManager session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // An empty reply means delete the script, so the request gets the web server's 404 page
        // instead.
        if (*c.reply) {
            ASSERT_EQ(session.UploadBuffer(work + "kdr-config.php", standIn), 0);
            ASSERT_EQ(session.UploadBuffer(work + "reply.txt", std::string(c.reply)), 0);
        } else {
            session.DeleteFile(work, "kdr-config.php");
        }
        // Reset before each run, so the flag afterwards reflects this case alone.
        installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, false);
        m_listener.Clear();
        TestTaskContext context(installer);

        EXPECT_FALSE(RunLoaders(context));

        // Only an "ERROR:" line leaves the method usable; every other failure marks it so the next
        // attempt relays.
        EXPECT_EQ(installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED), c.methodFailed);
        const std::vector<wxString> errors = ErrorTexts();
        ASSERT_EQ(errors.size(), c.reported.size());
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].Find(c.reported[i]), wxNOT_FOUND) << errors[i];
        // Only the missing script asks; Cancel (the test's default) is "SKIP".
        EXPECT_EQ(context.UnansweredQuestions(), *c.reply ? 0 : 1);
    }
}

TEST_F(LoaderProvisioningTest, PackageFolderOutsideTheUploadFolderIsRefused)
{
    CInstaller& installer = Prepare();
    // The package folder name reaches outside the upload folder.
    installer.SetPackageFolderName("../elsewhere");
    TestTaskContext context(installer);
    EXPECT_FALSE(RunLoaders(context));
    ASSERT_EQ(m_listener.Errors().size(), 1u);
    EXPECT_NE(m_listener.Errors()[0].text.Find("../elsewhere"), wxNOT_FOUND);
    // Refused before any download host is tried, and nothing is created beside the test folder.
    EXPECT_FALSE(m_listener.HasStart(128));
    EXPECT_FALSE(Exists(Served("../elsewhere")));
}

TEST_F(LoaderProvisioningTest, StoppedServerTransferEndsWithoutReport)
{
    UseDownloadHosts("127.0.0.3/mode-slow", "127.0.0.3/mode-slow");
    CInstaller& installer = Prepare();
    TestTaskContext context(installer);
    // The checks before the request pass; the transfer's progress hook stops it.
    context.StopAfter(3);
    EXPECT_FALSE(RunLoaders(context));
    EXPECT_TRUE(m_listener.Errors().empty()) << ErrorTexts().front();
    EXPECT_TRUE(m_listener.HasStart(129));
}

// A local installation whose folder the stack's web server serves: the
// loaders are downloaded here, checked and written into the package folder.
TEST_F(LoaderProvisioningTest, LocalInstallationWritesTheLoadersIntoItsFolder)
{
    const HostingEnv& env = HostingEnv::Get();
    // No FTP account creates the folder here, so it is made directly on disk.
    ASSERT_EQ(mkdir(Served().c_str(), 0755), 0);
    m_install.AddTypicalDescriptor("demo-app");
    m_install.Package().AddInt(ITEM_ENCODED_FILES, 1);
    CInstaller& installer = m_install.Build();
    installer.SetRemote(false);
    installer.SetWebServer(true);
    installer.SetPackageFolderName("demo-app");
    installer.NewWorkFolderName();
    installer.SetLocalFolder(wxString::FromUTF8(Served() + "/"));
    CAccountRecord& account = GetAccountRecord();
    // Local protocol, with the web address set to the folder's HTTP URL so the web server's PHP
    // can be reached.
    account.protocol = PROTOCOL_LOCAL;
    account.packageFolderName = "demo-app";
    account.webAddress = wxString::FromUTF8(env["TESSALY_HTTP_URL"] + "/" + m_folder + "/");
    installer.SetWebAddress(account.webAddress);
    {
        TestTaskContext context(installer);
        SilentDetection detection;
        TestRemoteAccount(context, detection);
        ASSERT_EQ(detection.error, "");
    }
    const std::string work = Served(ToAnsi(installer.GetWorkFolderPath(false)));
    // The configuration script is written straight to disk rather than uploaded.
    ASSERT_TRUE(WriteFile(work + "/kdr-config.php", ServerScript("config-test.php")));
    // PHP runs as the account's user, as a local web server runs as the user.
    ASSERT_EQ(system(("chown -R " + env["TESSALY_WEB_USER"] + ": " + Served()).c_str()), 0);
    CCurlManager session;
    wxString reply;
    UseHelperKey(session, installer);
    ASSERT_EQ(session.HttpRequest(CTarget(installer).GetConfigTestUrl() + "?cmd=can-write", reply, false), 0);
    ASSERT_EQ(reply, "1");
    installer.AttachListener(&m_listener);
    TestTaskContext context(installer);

    EXPECT_TRUE(RunLoaders(context));

    EXPECT_TRUE(m_listener.Errors().empty()) << ErrorTexts().front();
    // Like the relay path, step 130 starts and 129 never does.
    for (int step : {5, 128, 15, 130})
        EXPECT_TRUE(m_listener.HasStart(step)) << step;
    EXPECT_FALSE(m_listener.HasStart(129));
    EXPECT_NE(ReadFile(Quarvel("loaders/quarvel_loader_lin_x86-64.so")).find("Fake Quarvel loader"),
              std::string::npos);
    EXPECT_TRUE(Exists(Quarvel("loader-wizard.php")));
    EXPECT_EQ(installer.GetLoaderFolderExisted(), 0);
    EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), "demo-app/quarvel", false));
    EXPECT_TRUE(HasCreated(installer.GetCreatedFolders(), "demo-app/quarvel/loaders", false));
    EXPECT_TRUE(HasCreated(installer.GetCreatedFiles(), "demo-app/quarvel/loader-wizard.php", false));
    // One page opens, since no loader was present.
    EXPECT_EQ(m_opener.opened.size(), 1u);
    EXPECT_NE(m_install.LogText().find("Loaders Uploaded."), std::string::npos);
}

} // namespace

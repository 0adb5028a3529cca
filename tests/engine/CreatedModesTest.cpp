// Permissions the server gave at creation are not set again: after an
// upload every item has exactly the mode it had before that saving, on
// vsftpd, sshd and the fault server with two umasks, with and without the
// server's modes known from a web server; and the listing lines the modes
// are read from.
#include "RemoteInstallSupport.h"

#include "engine/package/CreatedModes.h"
#include "engine/workers/Tasks.h"
#include "state/AccountRecord.h"
#include "state/ServerCapabilities.h"
#include "transfer/CurlManager.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace engine_test;
using namespace transfer_test;

TEST(CreatedModes, ListingLines)
{
    struct Case {
        const char* line;
        bool read;
        const char* name;
        bool folder;
        int mode;
    };
    const Case cases[] = {
        // vsftpd, pyftpdlib, OpenSSH's sftp-server
        {"-rw-r--r--    1 1000     1000           19 Dec 13 20:55 index.php", true, "index.php", false, 0644},
        {"drwxr-x---   2 tessaly  tessaly      4096 Dec 13 20:55 bin", true, "bin", true, 0750},
        {"-rw-------    1 tessaly-web tessaly-web 12 Jan  2  2025 my file.txt\r", true, "my file.txt", false,
         0600},
        {"drwxrwsr-t    2 0 0 4096 Dec 13 20:55 shared", true, "shared", true, 03775},
        {"-rwSr--r--+   1 a b 1 Dec 13 20:55 odd", true, "odd", false, 04644},
        {"lrwxrwxrwx    1 a b 7 Dec 13 20:55 link -> target", false, "", false, 0},
        {"drwxr-xr-x    2 a b 4096 Dec 13 20:55 ..", false, "", false, 0},
        {"-rw-r--r--    1 a b 4096 Dec 13", false, "", false, 0},
        {"12-13-26  08:55PM       <DIR>          folder", false, "", false, 0},
        {"-rwxq-xr-x    1 a b 1 Dec 13 20:55 bad", false, "", false, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        bool folder = false;
        int mode = 0;
        ASSERT_EQ(c.read, CCreatedModes::ParseModeLine(c.line, name, folder, mode)) << c.line;
        if (!c.read)
            continue;
        EXPECT_EQ(c.name, name) << c.line;
        EXPECT_EQ(c.folder, folder) << c.line;
        EXPECT_EQ(c.mode, mode) << c.line;
    }
}

// Items asked for alike that came out differently, or no sight of a kind:
// nothing is taken for granted.
TEST(CreatedModes, OnlyUniformEvidenceSparesACommand)
{
    CCreatedModes modes;
    CUploadWorkItem file;
    file.path = "shop/a/x.php";
    CUploadWorkItem folder;
    folder.path = "shop/a/b/";
    for (const char* path : {"shop/a/", "shop/a/x.php", "shop/a/y.php", "shop/a/b/"})
        modes.NoteCreated(path, -1);
    modes.LearnFromListing("shop/a/", "-rw-r--r-- 1 u g 1 Dec 13 20:55 x.php\n"
                                      "-rw-r--r-- 1 u g 1 Dec 13 20:55 y.php\n");
    EXPECT_TRUE(modes.AlreadyHas(file, "644"));
    EXPECT_FALSE(modes.AlreadyHas(file, "640"));
    EXPECT_FALSE(modes.AlreadyHas(folder, "755"));
    modes.LearnFromListing("shop/a/", "-rw-rw-r-- 1 u g 1 Dec 13 20:55 y.php\n");
    EXPECT_FALSE(modes.AlreadyHas(file, "644"));
    CUploadWorkItem old;
    old.path = "shop/old.php";
    EXPECT_FALSE(modes.AlreadyHas(old, "644"));
}

enum class Server { Vsftpd, Sshd, Fault022, Fault077 };

struct ModesCase {
    Server server;
    bool webServer; // the server's modes known and the package uses them
};

std::string CaseName(const ::testing::TestParamInfo<ModesCase>& info)
{
    static const char* const names[] = {"Vsftpd", "Sshd", "FaultUmask022", "FaultUmask077"};
    return std::string(names[static_cast<int>(info.param.server)]) +
           (info.param.webServer ? "WithWebServer" : "WithoutWebServer");
}

class CreatedModesInstallTest : public RemoteInstallTest, public ::testing::WithParamInterface<ModesCase>
{
  protected:
    bool IsFault() const
    {
        return GetParam().server == Server::Fault022 || GetParam().server == Server::Fault077;
    }
    int Umask() const { return GetParam().server == Server::Fault077 ? 077 : 022; }

    CInstaller& BuildCase(const std::vector<tessaly_test::TestEntry>& payload)
    {
        const ModesCase& c = GetParam();
        if (c.webServer) {
            m_install.Package().AddInt(ITEM_USE_SERVER_PERMISSIONS, 1);
            m_install.Package().AddStringList(ITEM_PERMISSION_PATHS, {"data/", "config/settings.php"});
            m_install.Package().AddStringList(ITEM_PERMISSION_MODES, {"777", "640"});
        }
        if (!IsFault()) {
            CInstaller& installer = Build(c.server == Server::Sshd ? Protocol::Sftp : Protocol::Ftp, payload);
            if (c.webServer)
                GetServerDefaultPermissions() = CServerDefaultPermissions{"644", "755"};
            return installer;
        }
        m_fault.reset(new FaultServer({"--umask", Umask() == 077 ? "077" : "022"}));
        EXPECT_TRUE(m_fault->Running());
        CInstaller& installer = Build(Protocol::Ftp, payload);
        UseFaultAccount(m_fault->Port(), "");
        if (c.webServer) {
            const int file = 0666 & ~Umask();
            const int folder = 0777 & ~Umask();
            GetServerDefaultPermissions() = CServerDefaultPermissions{
                wxString::Format("%03o", file).ToStdString(), wxString::Format("%03o", folder).ToStdString()};
        }
        return installer;
    }

    std::string Root() const { return IsFault() ? m_fault->Root() + "/shop" : Served("shop"); }

    std::unique_ptr<FaultServer> m_fault;
};

TEST_P(CreatedModesInstallTest, EveryItemHasTheModeItHadBefore)
{
    const std::vector<tessaly_test::TestEntry> payload = SamplePayload();
    CInstaller& installer = BuildCase(payload);
    StoppableTaskContext context(installer);

    ASSERT_TRUE(Upload(context));
    EXPECT_TRUE(m_listener.Errors().empty());

    // What the permission step made of each entry before: with the server's
    // modes in use only the listed entries and the package folder change,
    // the rest keep what the server gave them at creation (libcurl asks
    // SFTP for 0644 and 0755, FTP servers take 0666 and 0777).
    const bool sftp = GetParam().server == Server::Sshd;
    for (const tessaly_test::TestEntry& entry : payload) {
        const std::string relative = entry.name.substr(std::string("app/").size());
        const bool folder = entry.name.back() == '/';
        int expected = entry.mode;
        if (GetParam().webServer) {
            if (relative == "data/")
                expected = 0777;
            else if (relative == "config/settings.php")
                expected = 0640;
            else if (relative.empty())
                expected = 0755;
            else
                expected = (folder ? (sftp ? 0755 : 0777) : (sftp ? 0644 : 0666)) & ~Umask();
        }
        EXPECT_EQ(expected, ModeOf(Root() + "/" + relative) & 07777) << entry.name;
    }
    if (IsFault() && !GetParam().webServer) {
        const int chmods = m_fault->CountCommands("SITE");
        // The umask 022 gives index.php, big.bin and lib/deep/er/ their modes.
        if (Umask() == 022)
            EXPECT_EQ(static_cast<int>(payload.size()) - 3, chmods);
        EXPECT_NE(std::string::npos, m_install.LogText().find("Modes of new items: files "));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CreatedModesInstallTest,
                         ::testing::Values(ModesCase{Server::Vsftpd, false}, ModesCase{Server::Vsftpd, true},
                                           ModesCase{Server::Sshd, false}, ModesCase{Server::Sshd, true},
                                           ModesCase{Server::Fault022, false},
                                           ModesCase{Server::Fault077, false},
                                           ModesCase{Server::Fault077, true}),
                         CaseName);

// With the path sent with STOR the upload changes folders only for its
// commands, and the files still land where they belong.
TEST_F(RemoteInstallTest, UploadWithThePathInStorSendsFewCwds)
{
    FaultServer server;
    ASSERT_TRUE(server.Running());
    const std::vector<tessaly_test::TestEntry> payload = SamplePayload(20);
    CInstaller& installer = Build(Protocol::Ftp, payload);
    UseFaultAccount(server.Port(), "");
    installer.GetServerCapabilities().permissionsCanBeSet = false;
    CCurlManager::SetUploadFileMethod(CURLFTPMETHOD_NOCWD);
    StoppableTaskContext context(installer);

    const bool uploaded = Upload(context);
    CCurlManager::SetUploadFileMethod(CURLFTPMETHOD_MULTICWD);

    ASSERT_TRUE(uploaded);
    ExpectSameTree(TarReference(m_scratch, payload), server.Root() + "/shop", false);
    int withPath = 0;
    for (const std::string& line : server.Log()) {
        if (line.find("> STOR shop/") != std::string::npos)
            ++withPath;
    }
    EXPECT_EQ(installer.GetPackageFileCount(), withPath);
    EXPECT_LT(server.CountCommands("CWD"), installer.GetPackageFileCount());
}

} // namespace

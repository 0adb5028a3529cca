// Saved installations on the settings store, in temporary XDG folders.
#include "state/InstallConfig.h"
#include "package/PackageDescriptor.h"
#include "platform/SettingsStore.h"
#include "state/AccountRecord.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/TestPackage.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{

using tessaly_test::ScopedEnv;
using tessaly_test::TempFolder;

// The installer core's side, as plain values.
class Choices : public CInstallationChoices
{
  public:
    bool IsRemote() const override { return remote; }
    bool UsesWebServer() const override { return webServer; }
    wxString GetPackageFolderName() const override { return packageFolderName; }
    wxString GetWebAddress() const override { return webAddress; }
    wxString GetWebUserName() const override { return webUserName; }
    wxString GetWebPassword() const override { return webPassword; }
    wxString GetLocalFolder() const override { return localFolder; }
    // Ignores its flag and always builds the work folder inside the package folder name, e.g.
    // "shop/kdr-work-dir-000000000001".
    wxString GetWorkFolderPath(bool) const override
    {
        return packageFolderName + "/kdr-work-dir-000000000001";
    }
    wxString GetHelperScriptName() const override { return "helper.php"; }
    wxString GetConfigTestFileName() const override { return "config-test.php"; }

    void SetPackageFolderName(const wxString& name) override { packageFolderName = name; }
    void SetWebAddress(const wxString& address) override { webAddress = address; }
    void SetLocalFolder(const wxString& folder) override { localFolder = folder; }
    void SetRemote(bool value) override { remote = value; }
    void SetWebServer(bool value) override { webServer = value; }
    CStepRecord& GetSteps() override { return steps; }
    const CStepRecord& GetSteps() const override { return steps; }
    bool IsFtpActiveMode() const override { return activeMode; }
    void SetFtpActiveMode(bool active) override { activeMode = active; }
    long GetFtpUploadMethod() const override { return uploadMethod; }
    void SetFtpUploadMethod(long method) override { uploadMethod = method; }
    bool IsSftpPipelineEnabled() const override { return sftpPipeline; }
    void SetSftpPipelineEnabled(bool enabled) override { sftpPipeline = enabled; }

    // The defaults describe a remote installation with a web server in folder "shop". Tests change
    // one field, such as packageFolderName = "other", to get a second target with a different key.
    bool remote = true;
    bool webServer = true;
    wxString packageFolderName = "shop";
    wxString webAddress = "http://example.com/";
    wxString webUserName = "webuser";
    wxString webPassword = "web-secret";
    wxString localFolder;
    CStepRecord steps{};
    bool activeMode = false;
    long uploadMethod = 1;
    bool sftpPipeline = true;
};

using tessaly_test::ReadFile;

// Creates the parent folder with a shell "mkdir -p" on the quoted path, then writes the text
// unchanged. The path must contain a '/' and no single quote. A failed mkdir ends the helper
// before anything is written and fails the test.
void WriteWholeFile(const std::string& path, const std::string& text)
{
    // Everything before the last '/': for ".../4711/Demo Shop.conf" this is ".../4711". The quotes
    // below keep the spaces in "Package Tessaly" inside one argument.
    std::string folder = path.substr(0, path.rfind('/'));
    std::string command = "mkdir -p '" + folder + "'";
    ASSERT_EQ(0, system(command.c_str()));
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Points XDG_CONFIG_HOME and XDG_CONFIG_DIRS at two fresh temporary folders, so saves never touch
// the real configuration. It also replaces the global account record with an FTP account on port
// 2121 and puts the old one back afterwards.
class InstallConfigTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Taken before the record is overwritten below, so TearDown can restore exactly what other
        // tests had.
        m_savedAccount = GetAccountRecord();
        m_package.packageId = 4711;
        m_package.productName = "Demo Shop";
        m_package.productVersion = "2.5";
        m_package.packagerVersion = "4.1 build 7";

        CAccountRecord& account = GetAccountRecord();
        account = CAccountRecord();
        account.protocol = PROTOCOL_FTP;
        account.host = "ftp.example.com";
        account.userName = "alice";
        account.password = "ftp-secret";
        account.remoteFolder = "public_html/";
        account.port = 2121;
    }

    void TearDown() override { GetAccountRecord() = m_savedAccount; }

    // The user file lies under XDG_CONFIG_HOME at Quarvel/Package Tessaly/<package id>/<product
    // name>.conf. The system file has the same layout under XDG_CONFIG_DIRS.
    std::string UserFile() const { return m_user.File("Quarvel/Package Tessaly/4711/Demo Shop.conf"); }
    std::string SystemFile() const { return m_system.File("Quarvel/Package Tessaly/4711/Demo Shop.conf"); }

    TempFolder m_user;
    TempFolder m_system;
    // Declared after the two folders because members are built in order and these read the
    // folders' paths. They are restored when the fixture is destroyed.
    ScopedEnv m_userConfig{"XDG_CONFIG_HOME", m_user.Path()};
    ScopedEnv m_systemConfig{"XDG_CONFIG_DIRS", m_system.Path()};
    CSavedPackageInfo m_package;
    CAccountRecord m_savedAccount;
};

// Saves one installation, then reads it back with a second set of choices whose fields all differ.
// This checks the list, ReadTarget, ReadSteps, the product version and Load.
TEST_F(InstallConfigTest, SaveListReadAndLoadRoundTrip)
{
    Choices installer;
    installer.steps = {true, true, false, true, false};
    installer.activeMode = true;
    installer.uploadMethod = 2; // the path with the command
    installer.sftpPipeline = false;
    // The key is computed from the choices before saving. It names the group in the file and is
    // what ListSavedInstallations reports.
    wxString key = CTarget(installer).GetKey();
    {
        // Each config lives in its own scope, so it is gone before the next one reads the file
        // that Save wrote.
        CInstallConfig config(installer, m_package);
        EXPECT_EQ(UserFile(), config.GetUserFilePath().ToStdString());
        ASSERT_TRUE(config.Save());
    }
    ASSERT_TRUE(Exists(UserFile()));

    // Every field the saved installation holds is set differently here, so each assertion after
    // Load shows a value that Load overwrote.
    Choices fresh;
    fresh.packageFolderName = "";
    fresh.webAddress = "";
    fresh.localFolder = "/old";
    fresh.remote = false;
    fresh.webServer = false;
    CInstallConfig config(fresh, m_package);
    std::vector<wxString> names;
    ASSERT_TRUE(config.ListSavedInstallations(names));
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(key, names[0]);

    CTarget target;
    ASSERT_TRUE(config.ReadTarget(key, target));
    EXPECT_TRUE(target.IsRemote());
    EXPECT_TRUE(target.UsesWebServer());
    EXPECT_EQ("ftp.example.com", target.GetHost());
    EXPECT_EQ("alice", target.GetUserName());
    EXPECT_EQ(2121, target.GetPort());
    EXPECT_EQ("public_html/", target.GetRemoteFolder());
    EXPECT_EQ("http://example.com/", target.GetWebAddress());
    EXPECT_EQ("shop", target.GetPackageFolderName());
    // The account password is not written to the file, so the target read back has none.
    EXPECT_TRUE(target.GetPassword().empty());
    EXPECT_EQ(key, target.GetKey());

    CStepRecord steps;
    ASSERT_TRUE(config.ReadSteps(key, steps));
    // Only indexes 0 and 3 come back true. The true value set at index 2 in the saved steps is not
    // among what is read back.
    CStepRecord expected = {true, false, false, true, false};
    EXPECT_EQ(expected, steps);
    EXPECT_EQ("2.5", config.ReadProductVersion(key));

    ASSERT_TRUE(config.Load(key));
    EXPECT_EQ("shop", fresh.packageFolderName);
    EXPECT_EQ("http://example.com/", fresh.webAddress);
    EXPECT_EQ("", fresh.localFolder);
    EXPECT_TRUE(fresh.remote);
    EXPECT_TRUE(fresh.webServer);
    EXPECT_EQ(expected, fresh.steps);
    EXPECT_TRUE(fresh.activeMode);
    EXPECT_EQ(2, fresh.uploadMethod);
    EXPECT_FALSE(fresh.sftpPipeline);
    // Load also fills the account values, which the config's own getters report: host, user, port,
    // folder and protocol.
    EXPECT_EQ("ftp.example.com", config.GetHost());
    EXPECT_EQ("alice", config.GetUserName());
    EXPECT_EQ(2121, config.GetPort());
    EXPECT_EQ("public_html/", config.GetRemoteFolder());
    EXPECT_EQ(PROTOCOL_FTP, config.GetProtocol());
}

TEST_F(InstallConfigTest, FileHoldsTheNamedValuesAndNoPassword)
{
    Choices installer;
    ASSERT_TRUE(CInstallConfig(installer, m_package).Save());
    std::string text = ReadFile(UserFile());
    // Both test passwords end in "secret", so one search covers the FTP and the web password.
    EXPECT_EQ(std::string::npos, text.find("secret"));
    // The group holds exactly these values, read back by name from the file
    // alone.
    std::set<wxString> expected = {"tessaly_version",
                                   "product_version",
                                   "FTP passive mode",
                                   "FTP upload method",
                                   "FTP require TLS",
                                   "SFTP pipeline",
                                   "step: package_uploaded",
                                   "step: product_verified",
                                   "step: post_install_script",
                                   "step: product_configured",
                                   "mode",
                                   "ftp_host",
                                   "ftp_dir",
                                   "ftp_user",
                                   "ftp_port",
                                   "sftp_host",
                                   "sftp_dir",
                                   "sftp_user",
                                   "sftp_port",
                                   "package_folder_name",
                                   "http_url",
                                   "local_dir",
                                   "install_type"};
    // Opens the file directly rather than through CInstallConfig, so the names are checked as they
    // stand on disk.
    wxFileConfig file(wxEmptyString, wxEmptyString, UserFile(), wxEmptyString,
                      wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    file.SetPath("/" + CTarget(installer).GetKey());
    std::set<wxString> found;
    wxString name;
    long cookie = 0;
    // GetFirstEntry and GetNextEntry walk only the value names of the current group, never its
    // subgroups.
    for (bool more = file.GetFirstEntry(name, cookie); more; more = file.GetNextEntry(name, cookie))
        found.insert(name);
    EXPECT_EQ(expected, found);
    EXPECT_NE(std::string::npos, text.find("4.1 build 7"));

    struct stat info;
    ASSERT_EQ(0, stat(UserFile().c_str(), &info));
    // Only the owner's permission bits are set: read and write, mode 0600.
    EXPECT_EQ(0600u, info.st_mode & 0777);
}

// A local installation without a web server must come back local, with no web address and the
// folder text exactly as saved.
TEST_F(InstallConfigTest, LocalInstallationWithoutWebServer)
{
    Choices installer;
    installer.remote = false;
    installer.webServer = false;
    installer.localFolder = "$HOME/sites";
    ASSERT_TRUE(CInstallConfig(installer, m_package).Save());

    Choices fresh;
    CInstallConfig config(fresh, m_package);
    ASSERT_TRUE(config.Load(CTarget(installer).GetKey()));
    EXPECT_FALSE(fresh.remote);
    // The web address is saved only when the web server is used.
    EXPECT_FALSE(fresh.webServer);
    EXPECT_EQ("", fresh.webAddress);
    // Stored as written: no environment expansion.
    EXPECT_EQ("$HOME/sites", fresh.localFolder);
    EXPECT_FALSE(fresh.activeMode);
}

// Group OLD has no "mode", so the SFTP values are used, with port 22 when no SFTP port is stored.
// Group FTP has mode=0 and no port, so it gets the FTP host and port 21. "install_type=local"
// makes a target not remote.
TEST_F(InstallConfigTest, GroupWithoutModeReadsTheSftpValues)
{
    WriteWholeFile(UserFile(), "[OLD]\n"
                               "ftp_host=ftp.example.com\n"
                               "ftp_user=ftpuser\n"
                               "ftp_port=2121\n"
                               "ftp_dir=ftpdir/\n"
                               "sftp_host=ssh.example.com\n"
                               "sftp_user=sshuser\n"
                               "sftp_dir=sshdir/\n"
                               "install_type=remote\n"
                               "[FTP]\n"
                               "mode=0\n"
                               "ftp_host=ftp.example.com\n"
                               "install_type=local\n");
    Choices installer;
    CInstallConfig config(installer, m_package);

    CTarget old;
    ASSERT_TRUE(config.ReadTarget("OLD", old));
    EXPECT_EQ("ssh.example.com", old.GetHost());
    EXPECT_EQ("sshuser", old.GetUserName());
    EXPECT_EQ("sshdir/", old.GetRemoteFolder());
    EXPECT_EQ(22, old.GetPort());
    EXPECT_TRUE(old.IsRemote());

    CTarget ftp;
    ASSERT_TRUE(config.ReadTarget("FTP", ftp));
    EXPECT_EQ("ftp.example.com", ftp.GetHost());
    EXPECT_EQ(21, ftp.GetPort());
    EXPECT_FALSE(ftp.IsRemote());

    // Set to false before Load, so the true seen afterwards must come from Load's default for a
    // missing value.
    installer.sftpPipeline = false;
    ASSERT_TRUE(config.Load("OLD"));
    EXPECT_EQ(21, config.GetProtocol());
    // Steps missing: all false; FTP mode missing: passive; the SFTP
    // pipeline's switch missing: on, as it was before the switch existed.
    EXPECT_EQ(CStepRecord{}, installer.steps);
    EXPECT_FALSE(installer.activeMode);
    EXPECT_TRUE(installer.sftpPipeline);
}

// The system file supplies groups and values the user file lacks. Listing and reading merge both
// files, while Save and Delete affect only the user file.
TEST_F(InstallConfigTest, SystemFileIsTheFallbackAndNeverWritten)
{
    const std::string systemText = "[SYSTEMONLY]\n"
                                   "mode=1\n"
                                   "sftp_host=system.example.com\n"
                                   "product_version=1.0\n"
                                   "install_type=remote\n"
                                   "[SHARED]\n"
                                   "product_version=from-system\n"
                                   "local_dir=/srv/system\n";
    WriteWholeFile(SystemFile(), systemText);
    WriteWholeFile(UserFile(), "[SHARED]\nlocal_dir=/srv/user\n");

    Choices installer;
    {
        CInstallConfig config(installer, m_package);
        std::vector<wxString> names;
        ASSERT_TRUE(config.ListSavedInstallations(names));
        // Two names although SHARED appears in both files: each group is listed once.
        EXPECT_EQ(2u, names.size());
        CTarget systemOnly;
        ASSERT_TRUE(config.ReadTarget("SYSTEMONLY", systemOnly));
        EXPECT_EQ("system.example.com", systemOnly.GetHost());
        EXPECT_EQ("1.0", config.ReadProductVersion("SYSTEMONLY"));
        // The user's value wins; what the user file lacks comes from the
        // system file.
        CTarget shared;
        ASSERT_TRUE(config.ReadTarget("SHARED", shared));
        EXPECT_EQ("/srv/user", shared.GetLocalFolder());
        EXPECT_EQ("from-system", config.ReadProductVersion("SHARED"));

        // A group of the system file alone cannot be deleted by the user.
        EXPECT_FALSE(config.DeleteSavedInstallation("SYSTEMONLY"));
        ASSERT_TRUE(config.Save());
    }
    // The system file is byte for byte what was written before, even after Save.
    EXPECT_EQ(systemText, ReadFile(SystemFile()));
    std::string userText = ReadFile(UserFile());
    EXPECT_NE(std::string::npos, userText.find(CTarget(installer).GetKey().ToStdString()));
    EXPECT_EQ(std::string::npos, userText.find("system.example.com"));

    CInstallConfig again(installer, m_package);
    std::vector<wxString> names;
    ASSERT_TRUE(again.ListSavedInstallations(names));
    // The two groups from before, plus the one Save just added for the installer's key.
    EXPECT_EQ(3u, names.size());
}

// Two installations are saved, then the first is deleted. The second delete of the same key
// reports false, and the key's text no longer appears anywhere in the user file.
TEST_F(InstallConfigTest, DeleteRemovesTheGroupForGood)
{
    Choices first;
    Choices second;
    second.packageFolderName = "other";
    ASSERT_TRUE(CInstallConfig(first, m_package).Save());
    ASSERT_TRUE(CInstallConfig(second, m_package).Save());
    wxString firstKey = CTarget(first).GetKey();
    wxString secondKey = CTarget(second).GetKey();
    {
        CInstallConfig config(first, m_package);
        ASSERT_TRUE(config.DeleteSavedInstallation(firstKey));
        EXPECT_FALSE(config.DeleteSavedInstallation(firstKey));
    }
    CInstallConfig config(first, m_package);
    std::vector<wxString> names;
    ASSERT_TRUE(config.ListSavedInstallations(names));
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(secondKey, names[0]);
    EXPECT_EQ(std::string::npos, ReadFile(UserFile()).find(firstKey.ToStdString()));
}

// intro is opened before done saves. If intro's delete rewrote the file from its older view,
// done's group would vanish; the list must still show it.
TEST_F(InstallConfigTest, OpenConfigsDoNotUndoEachOthersWrites)
{
    Choices first;
    Choices second;
    second.packageFolderName = "other";
    ASSERT_TRUE(CInstallConfig(first, m_package).Save());

    // One page keeps its config open while another saves.
    CInstallConfig intro(first, m_package);
    CInstallConfig done(second, m_package);
    ASSERT_TRUE(done.Save());
    ASSERT_TRUE(intro.DeleteSavedInstallation(CTarget(first).GetKey()));

    std::vector<wxString> names;
    ASSERT_TRUE(CInstallConfig(first, m_package).ListSavedInstallations(names));
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(CTarget(second).GetKey(), names[0]);
}

// A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config. XDG_CONFIG_DIRS is split on
// ':', dropping relative and empty entries and keeping a trailing slash. When it is unset,
// "/etc/xdg" is the only folder.
TEST(SettingsStore, FoldersFollowTheXdgVariables)
{
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        EXPECT_EQ("/home/tester/.config", CSettingsStore::UserConfigFolder());
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/tmp/config");
        EXPECT_EQ("/tmp/config", CSettingsStore::UserConfigFolder());
    }
    {
        ScopedEnv dirs("XDG_CONFIG_DIRS", "relative:/a::/b/");
        std::vector<wxString> folders = CSettingsStore::SystemConfigFolders();
        ASSERT_EQ(2u, folders.size());
        EXPECT_EQ("/a", folders[0]);
        EXPECT_EQ("/b/", folders[1]);
    }
    // A null value unsets the variable for this scope.
    ScopedEnv noDirs("XDG_CONFIG_DIRS", nullptr);
    std::vector<wxString> folders = CSettingsStore::SystemConfigFolders();
    ASSERT_EQ(1u, folders.size());
    EXPECT_EQ("/etc/xdg", folders[0]);
}

// None of these keys names a group: one is absent, and the others are empty, "..", contain a
// slash, or are just "/". Every call must fail, leave its output untouched and leave the file
// unchanged.
TEST_F(InstallConfigTest, UnknownOrMalformedKeysChangeNothing)
{
    Choices installer;
    ASSERT_TRUE(CInstallConfig(installer, m_package).Save());
    std::string before = ReadFile(UserFile());

    Choices untouched;
    untouched.packageFolderName = "keep";
    CInstallConfig config(untouched, m_package);
    std::vector<wxString> names;
    const char* keys[] = {"MISSING", "", "..", "a/b", "/"};
    for (const char* key : keys) {
        CTarget target;
        target.SetHost("kept");
        EXPECT_FALSE(config.ReadTarget(key, target)) << key;
        EXPECT_EQ("kept", target.GetHost());
        CStepRecord steps;
        EXPECT_FALSE(config.ReadSteps(key, steps)) << key;
        EXPECT_EQ("", config.ReadProductVersion(key));
        EXPECT_FALSE(config.Load(key)) << key;
        EXPECT_FALSE(config.DeleteSavedInstallation(key)) << key;
    }
    EXPECT_EQ("keep", untouched.packageFolderName);
    ASSERT_TRUE(config.ListSavedInstallations(names));
    EXPECT_EQ(1u, names.size());
    EXPECT_EQ(before, ReadFile(UserFile()));
}

// A default descriptor gives package id 0 and an empty product name, which escapes to "%" in the
// file name.
TEST_F(InstallConfigTest, DescriptorNamesTheSettingsFile)
{
    // A descriptor that was never loaded: package 0 without a product name.
    CPackageDescriptor descriptor;
    Choices installer;
    CInstallConfig config(installer, descriptor);
    EXPECT_EQ(m_user.File("Quarvel/Package Tessaly/0/%.conf"), config.GetUserFilePath().ToStdString());
}

// With no file at all, listing reports false and leaves the vector empty.
TEST_F(InstallConfigTest, NoSavedInstallationListsNothing)
{
    Choices installer;
    CInstallConfig config(installer, m_package);
    std::vector<wxString> names;
    EXPECT_FALSE(config.ListSavedInstallations(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(InstallConfigTest, SaveReportsAnUnwritableFolder)
{
    // A plain file where the configuration folder should be.
    WriteWholeFile(m_user.File("blocker"), "not a folder");
    // Overrides the fixture's XDG_CONFIG_HOME for this test only. The configuration folder cannot
    // be created under a plain file, so Save must report false.
    ScopedEnv blocked("XDG_CONFIG_HOME", m_user.File("blocker"));
    Choices installer;
    CInstallConfig config(installer, m_package);
    EXPECT_FALSE(config.Save());
}

// For each product name, Save must work and the file must lie directly in the 4711 folder. That
// means no further '/' after it and a name that does not start with '.', so escaping cannot reach
// elsewhere or hide the file.
TEST_F(InstallConfigTest, ProductNamesStayInsideTheSettingsFolder)
{
    const char* products[] = {"../../../escaped", "a/b", ".hidden", "..", "", "C:\\x\\..\\y"};
    Choices installer;
    for (const char* product : products) {
        CSavedPackageInfo package = m_package;
        package.productName = product;
        CInstallConfig config(installer, package);
        ASSERT_TRUE(config.Save()) << product;
        std::string path = config.GetUserFilePath().ToStdString();
        std::string folder = m_user.File("Quarvel/Package Tessaly/4711/");
        ASSERT_EQ(0u, path.find(folder)) << path;
        EXPECT_EQ(std::string::npos, path.find('/', folder.size())) << path;
        EXPECT_NE('.', path[folder.size()]) << path;
        EXPECT_TRUE(Exists(path)) << path;
    }
    // Checks the two places the first product name would land if its ".." parts were followed.
    EXPECT_FALSE(Exists(m_user.File("escaped.conf")));
    EXPECT_FALSE(Exists(m_user.File("Quarvel/escaped.conf")));
}

TEST(SettingsStore, PathComponentsAreEscaped)
{
    struct Case {
        wxString text;
        const char* escaped;
    };
    // '%' becomes %25, so escapes can be told from text. A leading '.' becomes %2E, but only the
    // first dot of "..". '/', '\\', NUL and tab become hex escapes, non-ASCII text is escaped byte
    // by byte in UTF-8, and the empty string becomes "%".
    const Case cases[] = {
        {"Package Tessaly", "Package Tessaly"},
        {"My Shop 2.0 (beta)", "My Shop 2.0 (beta)"},
        {"", "%"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"100%", "100%25"},
        {wxString("a\0b", 3), "a%00b"},
        {"tab\there", "tab%09here"},
        {wxString::FromUTF8("Caf\xC3\xA9"), "Caf%C3%A9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.escaped, CSettingsStore::EscapePathComponent(c.text)) << c.text;
    // The vendor and the escaped parts are joined with '/', and ".conf" is added to the last part.
    // "../x" becomes "%2E.%2Fx".
    EXPECT_EQ("Quarvel/Package Tessaly/12/%2E.%2Fx.conf",
              CSettingsStore::RelativeFilePath("Quarvel", {"Package Tessaly", "12", "../x"}));
    // 500 slashes would escape to 1500 characters, but the result is capped at 200.
    EXPECT_LE(CSettingsStore::EscapePathComponent(wxString('/', 500)).length(), 200u);
}

} // namespace

// The capability test against the PHP of the hosting stack: with the real
// helper scripts of server/ (the record must say what PHP itself says on the
// same machine), and with a scripted configuration script whose replies
// exercise the reading rules.
#include "state/ServerCapabilities.h"
#include "TestSite.h"
#include "TestTaskContext.h"
#include "engine/webserver/ServerCapabilityTest.h"
#include "engine/workers/Tasks.h"
#include "transfer/CurlManager.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>

namespace
{

using namespace engine_test;

// What the PHP command line of this machine answers to code.
std::string Php(const std::string& code)
{
    // The code is put between single quotes on the shell line, so every caller writes PHP strings
    // with double quotes; stderr is dropped so only PHP's output is compared.
    const std::string command = "php -r '" + code + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // When the pipe cannot be opened the answer is empty, which then fails the comparisons that
    // use it.
    if (!pipe)
        return std::string();
    std::string out;
    char buffer[256];
    size_t got;
    // Reads until fread returns 0 and keeps the output untrimmed, which is why callers echo
    // without a newline.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

// A configuration script that answers each command from a table.
std::string ScriptedConfigScript(const std::map<std::string, std::string>& replies)
{
    // Builds a PHP array of command => reply and echoes the reply for the cmd query parameter. A
    // missing parameter or an unknown command gives an empty answer. For example, {"e", "Linux x"}
    // makes ?cmd=e print Linux x. Keys and replies go between single quotes unescaped, so none may
    // contain one.
    std::string script = "<?php\n$replies = [\n";
    for (const auto& reply : replies)
        script += "  '" + reply.first + "' => '" + reply.second + "',\n";
    script += "];\necho $replies[$_GET['cmd'] ?? ''] ?? '';\n";
    return script;
}

std::vector<int> SubSteps(const RecordingListener& listener)
{
    // Only START reports count, giving sub-steps in the order they began; a step started twice
    // appears twice.
    std::vector<int> steps;
    for (const Report& report : listener.Reports()) {
        if (report.kind == Report::START)
            steps.push_back(report.step);
    }
    return steps;
}

class ServerCapabilitiesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_site = std::make_unique<TestSite>("caps");
        // The global defaults are saved because several tests overwrite them and TearDown restores
        // them.
        m_savedDefaults = GetServerDefaultPermissions();
    }
    void TearDown() override
    {
        // m_listener is declared after m_installation and is destroyed first, so the installer
        // must drop its pointer before then.
        if (m_installation.Built())
            m_installation.Installer().AttachListener(nullptr);
        GetServerDefaultPermissions() = m_savedDefaults;
    }
    // A package whose helper files are the given scripts.
    CInstaller& Build(const std::string& configScript, const std::string& version1,
                      const std::string& version2)
    {
        // The helper items are grouped documents named after the files uploaded to the work
        // folder. The payload is just an empty app folder, since the install itself is not run.
        tessaly_test::TestPackage& package = m_installation.Package();
        package.AddString(ITEM_PRODUCT_NAME, "Caps");
        package.AddString(ITEM_PACKAGE_FOLDER_NAME, "demo-app");
        package.AddGroupedDocument(ITEM_HELPER_SCRIPT, "kdr-ping.php", ServerScript("ping.php"));
        package.AddGroupedDocument(ITEM_CONFIG_TEST_FILE, "kdr-config.php", configScript);
        package.AddGroupedDocument(ITEM_ENCODED_TEST_FILE, "kdr-enc1.php", version1);
        package.AddGroupedDocument(ITEM_ENCODED_TEST_FILE_2, "kdr-enc2.php", version2);
        package.SetPayloadTarGz({{"app/", ""}});
        CInstaller& installer = m_installation.Build();
        // The listener is attached right after Build so SubSteps sees every report of the
        // capability test; UseFtp then points the installer at the site's FTP account.
        installer.AttachListener(&m_listener);
        m_site->UseFtp(installer);
        return installer;
    }
    CInstaller& BuildScripted(const std::map<std::string, std::string>& replies, const std::string& version1,
                              const std::string& version2)
    {
        // Each version file just echoes the given text; for example, 3.4 becomes <?php echo
        // '3.4';.
        return Build(ScriptedConfigScript(replies), "<?php echo '" + version1 + "';",
                     "<?php echo '" + version2 + "';");
    }
    bool RunTest()
    {
        TestTaskContext context(m_installation.Installer());
        // The result may be false while no error was reported; the failing tests below rely on
        // that, since the error list must stay empty either way.
        const bool result = TestServerCapabilities(context);
        EXPECT_TRUE(context.Errors().empty());
        return result;
    }

    std::unique_ptr<TestSite> m_site;
    TestInstallation m_installation;
    RecordingListener m_listener;
    CServerDefaultPermissions m_savedDefaults;
};

TEST_F(ServerCapabilitiesTest, RecordMatchesTheRealPhp)
{
    CInstaller& installer = Build(ServerScript("config-test.php"), ServerScript("encoded-test-1.php"),
                                  ServerScript("encoded-test-2.php"));
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    // Set true so the run includes the permission sub-step whose presence and 644/755 results are
    // checked below.
    installer.GetServerCapabilities().permissionsCanBeSet = true;
    ASSERT_TRUE(RunTest()) << m_installation.LogText();

    const CServerCapabilities& caps = installer.GetServerCapabilities();
    // The OS is the text before the first space of php_uname, and the machine is the first four
    // characters after the last space; a uname ending in x86_64 gives x86_.
    const std::string uname = Php("echo php_uname();");
    EXPECT_EQ(uname, caps.systemDescription);
    EXPECT_EQ(uname.substr(0, uname.find(' ')), caps.operatingSystem);
    EXPECT_EQ(uname.substr(uname.rfind(' ') + 1, 4), caps.machine);
    EXPECT_EQ(Php("echo PHP_MAJOR_VERSION, \".\", PHP_MINOR_VERSION, \".\", PHP_RELEASE_VERSION;"),
              caps.phpVersionText);
    EXPECT_EQ(atoi(Php("echo PHP_MAJOR_VERSION;").c_str()), caps.phpVersion[0]);
    EXPECT_EQ(atoi(Php("echo PHP_MINOR_VERSION;").c_str()), caps.phpVersion[1]);
    EXPECT_EQ(atoi(Php("echo PHP_RELEASE_VERSION;").c_str()), caps.phpVersion[2]);
    EXPECT_EQ(Php("echo ini_get(\"extension_dir\");"), caps.extensionsFolder);
    // PHP echoes 1 or 0, and comparing with "1" turns that into the bool the record holds.
    EXPECT_EQ(Php("echo is_dir(ini_get(\"extension_dir\")) ? 1 : 0;") == "1", caps.extensionsFolderExists);
    EXPECT_EQ(Php("echo extension_loaded(\"zlib\") ? 1 : 0;") == "1", caps.gzip);
    EXPECT_EQ(Php("echo PHP_ZTS;") == "1", caps.threadSafe);
    EXPECT_EQ(Php("echo PHP_DEBUG;") == "1", caps.debug);
    EXPECT_EQ(
        Php("echo class_exists(\"ZipArchive\") || (class_exists(\"PharData\") && extension_loaded(\"zlib\")) "
            "? 1 : 0;") == "1",
        caps.unzip);
    // Apache runs PHP as a module, as the account's user, with URL opening on.
    EXPECT_EQ("Apache", caps.serverSoftware);
    EXPECT_FALSE(caps.cgi);
    EXPECT_TRUE(caps.canWrite);
    EXPECT_TRUE(caps.canAppend);
    EXPECT_TRUE(caps.urlOpen);
    EXPECT_FALSE(caps.safeMode);
    // No loader in this PHP: the encoded stand-ins answer no version.
    EXPECT_FALSE(caps.loadersPresent);
    EXPECT_FALSE(caps.loadersLoaded);
    // vsftpd's umask 022: uploads get 644, folders made over FTP 755.
    EXPECT_EQ("644", caps.filePermission);
    EXPECT_EQ("755", caps.folderPermission);
    EXPECT_EQ("644", GetServerDefaultPermissions().file);
    EXPECT_EQ("755", GetServerDefaultPermissions().folder);

    // Every sub-step once, in order; without loaders there is no 32.
    EXPECT_EQ((std::vector<int>{16, 17, 18, 19, 20, 48, 21, 22, 23, 24, 40,
                                25, 33, 34, 35, 41, 36, 49, 50, 37, 38, 39}),
              SubSteps(m_listener));

    // The three files are in the work folder and recorded for the clean-up.
    const std::string work = installer.GetWorkFolderPath(false).ToStdString();
    for (const char* name : {"kdr-enc1.php", "kdr-enc2.php", "kdr-config.php"})
        EXPECT_TRUE(tessaly_test::FileExists(m_site->Path(work + "/" + name))) << name;
    EXPECT_EQ(3u, installer.GetCreatedFiles().size());

    const std::string log = m_installation.LogText();
    // The trailing newline makes the match end at the file name, and the path joins host, the
    // site's FTP folder and the work folder.
    EXPECT_NE(std::string::npos, log.find("Uploading config test file to 127.0.0.2/" + m_site->FtpFolder() +
                                          "/" + work + "/kdr-config.php\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Loaders not present: response: \n\nNO LOADER\n\n"));
    EXPECT_NE(std::string::npos, log.find("Server caps id 23 : 1\n"));
    EXPECT_NE(std::string::npos, log.find("Server caps id 25 : Apache\n"));
    EXPECT_NE(std::string::npos,
              log.find("Version of PHP installed on server : " + caps.phpVersionText + "\n"));
}

TEST_F(ServerCapabilitiesTest, RepliesAreReadByTheirRules)
{
    // Each reply exercises one reading rule, per the expectations below. The OS is read from the
    // first word of e and the machine from its last field, while e-m is not used here. can-write
    // accepts ON, but can-append rejects 1. php_dbg,ixed sets both bad-extension flags. A server
    // string containing Apache reads as Apache despite the IIS in it. A gzip reply that is more
    // than 1 counts as failure.
    CInstaller& installer = BuildScripted({{"e", "Linux web1 5.10.0 x86_64"},
                                           {"testmode", "0:493"},
                                           {"e-m", "ignored"},
                                           {"extensions-dir", "/usr/lib/php/ext"},
                                           {"can-write", "ON"},
                                           {"can-append", "1"},
                                           {"get-bad-extensions", "php_dbg,ixed"},
                                           {"server-software", "Apache/2.4 IIS-compatible"},
                                           {"loaders-loaded", "yes"},
                                           {"test-gzip", "1 Warning: gzopen failed"},
                                           {"test-unzip", "NO UNZIP"},
                                           {"php-version", "7.4.33"}},
                                          "3.4", "4.1");
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    // A folder permission of 711, permissions marked not settable and server defaults of 600/700
    // are set before the run, so the checks show which of them the run leaves alone.
    CServerCapabilities& before = installer.GetServerCapabilities();
    before.folderPermission = "711";
    before.permissionsCanBeSet = false;
    GetServerDefaultPermissions() = {"600", "700"};
    ASSERT_TRUE(RunTest()) << m_installation.LogText();

    const CServerCapabilities& caps = installer.GetServerCapabilities();
    EXPECT_TRUE(caps.loadersPresent);
    // The first version file answers 3.4, which gives loaders present and version 3 and 4.
    EXPECT_EQ(3, caps.loaderVersion[0]);
    EXPECT_EQ(4, caps.loaderVersion[1]);
    EXPECT_TRUE(caps.loadersLoaded);
    EXPECT_EQ("Linux", caps.operatingSystem);
    EXPECT_EQ("x86_", caps.machine);
    // A 0 in the testmode reply: no usable file permission, the folder's
    // and the server defaults stay.
    EXPECT_EQ("", caps.filePermission);
    EXPECT_EQ("711", caps.folderPermission);
    EXPECT_EQ("600", GetServerDefaultPermissions().file);
    EXPECT_EQ("700", GetServerDefaultPermissions().folder);
    EXPECT_EQ("/usr/lib/php/ext", caps.extensionsFolder);
    EXPECT_TRUE(caps.canWrite);
    EXPECT_FALSE(caps.canAppend);
    EXPECT_TRUE(caps.badExtensionDbg);
    EXPECT_TRUE(caps.badExtensionIxed);
    EXPECT_EQ("Apache", caps.serverSoftware);
    EXPECT_FALSE(caps.gzip);
    EXPECT_FALSE(caps.unzip);
    EXPECT_FALSE(caps.threadSafe);
    EXPECT_EQ("7.4.33", caps.phpVersionText);
    EXPECT_EQ(33, caps.phpVersion[2]);
    // Permissions cannot be set: no 24; loaders present: 32.
    EXPECT_EQ((std::vector<int>{16, 17, 18, 19, 20, 48, 21, 22, 23, 40, 25,
                                32, 33, 34, 35, 41, 36, 49, 50, 37, 38, 39}),
              SubSteps(m_listener));
    const std::string log = m_installation.LogText();
    // The log confirms the version from the first file, records the whole gzip reply as an error
    // and writes the bad-extension reply unchanged under id 40.
    EXPECT_NE(std::string::npos, log.find("Loaders present - version 3.4\n"));
    EXPECT_NE(std::string::npos,
              log.find("Error testing GZip support : response: \n\n1 Warning: gzopen failed\n\n"));
    EXPECT_NE(std::string::npos, log.find("Server caps id 40 : php_dbg,ixed\n"));
}

TEST_F(ServerCapabilitiesTest, WindowsServerAndSecondVersionFile)
{
    // Here the machine is expected from the e-m reply AMD64, whereas the last field of e would
    // give AMD6. The first version file answers NO LOADER, so 4.1 from the second file is
    // expected. The testmode reply 420:493 is expected as 644 and 755, the octal digits of those
    // decimal numbers. The IIS server string reads as IIS, and can-append accepts true.
    CInstaller& installer = BuildScripted({{"e", "Windows NT WEB1 10.0 build 17763 AMD64"},
                                           {"e-m", "AMD64"},
                                           {"testmode", "420:493"},
                                           {"server-software", "Microsoft-IIS/10.0"},
                                           {"can-append", "true"}},
                                          "NO LOADER", "4.1");
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    installer.GetServerCapabilities().permissionsCanBeSet = true;
    ASSERT_TRUE(RunTest()) << m_installation.LogText();
    const CServerCapabilities& caps = installer.GetServerCapabilities();
    EXPECT_EQ("Windows", caps.operatingSystem);
    EXPECT_EQ("AMD64", caps.machine);
    EXPECT_EQ(4, caps.loaderVersion[0]);
    EXPECT_EQ(1, caps.loaderVersion[1]);
    EXPECT_EQ("644", caps.filePermission);
    EXPECT_EQ("755", caps.folderPermission);
    EXPECT_EQ("IIS", caps.serverSoftware);
    EXPECT_TRUE(caps.canAppend);
    // Loaders present and permissions settable: all 23 sub-steps.
    EXPECT_EQ(23u, SubSteps(m_listener).size());
}

TEST_F(ServerCapabilitiesTest, MissingConfigurationScriptLeavesTheRecord)
{
    CInstaller& installer = Build(ServerScript("config-test.php"), ServerScript("encoded-test-1.php"),
                                  ServerScript("encoded-test-2.php"));
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    // The web address misses the folder the files went to.
    installer.SetWebAddress(wxString::FromUTF8(m_site->WebUrl() + "elsewhere/"));
    // A marker set before the run; finding it afterwards shows the failed run left the record as
    // it was.
    installer.GetServerCapabilities().systemDescription = "before";
    EXPECT_FALSE(RunTest());
    EXPECT_EQ("before", installer.GetServerCapabilities().systemDescription);
    EXPECT_NE(std::string::npos,
              m_installation.LogText().find("PHP setup script not found on the remote server.\n"));
}

TEST_F(ServerCapabilitiesTest, NoWebServerEndsAfterTheVersionRequests)
{
    CInstaller& installer = BuildScripted({{"e", "Linux x"}}, "1.0", "1.0");
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    // Nothing answers at this address, so only the first four sub-steps start and the record keeps
    // its marker.
    installer.SetWebAddress(wxString("http://127.0.0.9:9/"));
    installer.GetServerCapabilities().systemDescription = "before";
    EXPECT_FALSE(RunTest());
    EXPECT_EQ("before", installer.GetServerCapabilities().systemDescription);
    EXPECT_NE(std::string::npos,
              m_installation.LogText().find("Error testing server caps - http://127.0.0.9:9/"));
    EXPECT_EQ((std::vector<int>{16, 17, 18, 19}), SubSteps(m_listener));
}

TEST_F(ServerCapabilitiesTest, HelperFileNameThatLeavesTheWorkFolderIsRefused)
{
    // Built without the fixture's Build, so no listener, ping script or product name is added. The
    // name with ../../ would reach outside the work folder; the run must fail with neither
    // escaped.php written nor any file recorded as created.
    tessaly_test::TestPackage& package = m_installation.Package();
    package.AddString(ITEM_PACKAGE_FOLDER_NAME, "demo-app");
    package.AddGroupedDocument(ITEM_CONFIG_TEST_FILE, "kdr-config.php", "<?php");
    package.AddGroupedDocument(ITEM_ENCODED_TEST_FILE, "../../escaped.php", "<?php echo 'x';");
    package.AddGroupedDocument(ITEM_ENCODED_TEST_FILE_2, "kdr-enc2.php", "<?php");
    package.SetPayloadTarGz({{"app/", ""}});
    CInstaller& installer = m_installation.Build();
    m_site->UseFtp(installer);
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    EXPECT_FALSE(RunTest());
    EXPECT_FALSE(tessaly_test::FileExists(m_site->Path("escaped.php")));
    EXPECT_FALSE(tessaly_test::FileExists(m_site->Path("demo-app/escaped.php")));
    EXPECT_TRUE(installer.GetCreatedFiles().empty());
    EXPECT_NE(std::string::npos, m_installation.LogText().find("Failed!\n"));
}

TEST_F(ServerCapabilitiesTest, LocalInstallationWritesTheFilesIntoTheFolder)
{
    CInstaller& installer = Build(ServerScript("config-test.php"), ServerScript("encoded-test-1.php"),
                                  ServerScript("encoded-test-2.php"));
    // In local mode the work folder is made on disk and the helper key placed by hand; the files
    // are then expected to be written straight into that folder.
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(m_site->Path()));
    const std::string work = installer.GetWorkFolderPath(false).ToStdString();
    ASSERT_TRUE(m_site->MakeFolder(work));
    ASSERT_TRUE(m_site->PlaceHelperKey(installer));
    ASSERT_TRUE(RunTest()) << m_installation.LogText();
    for (const char* name : {"kdr-enc1.php", "kdr-enc2.php", "kdr-config.php"})
        EXPECT_TRUE(tessaly_test::FileExists(m_site->Path(work + "/" + name))) << name;
    // Compared as text, so the record's major version turned back into a string must equal PHP's
    // echo.
    EXPECT_EQ(Php("echo PHP_MAJOR_VERSION;"),
              std::to_string(installer.GetServerCapabilities().phpVersion[0]));
    EXPECT_EQ("Apache", installer.GetServerCapabilities().serverSoftware);
}

TEST_F(ServerCapabilitiesTest, StopEndsTheTestWithoutTouchingTheRecord)
{
    CInstaller& installer = Build(ServerScript("config-test.php"), ServerScript("encoded-test-1.php"),
                                  ServerScript("encoded-test-2.php"));
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    installer.GetServerCapabilities().systemDescription = "before";
    TestTaskContext context(installer);
    // With the context told to StopAfter(1), the test must return false and leave the marker in
    // systemDescription.
    context.StopAfter(1);
    EXPECT_FALSE(TestServerCapabilities(context));
    EXPECT_EQ("before", installer.GetServerCapabilities().systemDescription);
}

} // namespace

// tessaly-install's command line and preset file, and its progress line.
#include "InstallOptions.h"
#include "ConsoleOutput.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

bool Parse(const std::vector<std::string>& args, CInstallOptions& options, std::string& error)
{
    options = CInstallOptions();
    error.clear();
    return ParseInstallOptions(args, options, error);
}

TEST(InstallOptions, CommandLineFillsTheOptions)
{
    CInstallOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--target",
                       "sftp",
                       "--host=example.net",
                       "--port",
                       "2222",
                       "--user",
                       "web",
                       "--folder",
                       "public_html",
                       "--package-folder=",
                       "--web-address",
                       "https://example.net/",
                       "--overwrite",
                       "yes",
                       "--trust-host-key",
                       "SHA256:abc",
                       "--retries",
                       "0",
                       "--connections",
                       "2",
                       "--no-web-server",
                       "--require-tls",
                       "setup.bin"},
                      options, error))
        << error;
    EXPECT_EQ(ETarget::SFTP, options.target);
    EXPECT_EQ("example.net", options.host);
    EXPECT_EQ(2222, options.port);
    EXPECT_EQ("web", options.user);
    EXPECT_EQ("public_html", options.folder);
    EXPECT_TRUE(options.packageFolderGiven);
    EXPECT_EQ("", options.packageFolder);
    EXPECT_EQ("https://example.net/", options.webAddress);
    EXPECT_EQ(EAnswer::YES, options.overwrite);
    EXPECT_EQ("SHA256:abc", options.hostKeyFingerprint);
    EXPECT_EQ(EAnswer::NO, options.trustHostKey);
    EXPECT_EQ(0, options.retries);
    EXPECT_EQ(2, options.connections);
    EXPECT_TRUE(options.noWebServer);
    EXPECT_TRUE(options.requireTls);
    EXPECT_EQ("setup.bin", options.installer);
    EXPECT_TRUE(CheckInstallOptions(options, error)) << error;
}

TEST(InstallOptions, WrongCommandLinesAreRefusedWithAReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--password", "secret", "setup.bin"}, "passwords are never given as options"},
        {{"--web-password=x", "setup.bin"}, "passwords are never given as options"},
        {{"--target", "ftps", "setup.bin"}, "--target must be local, ftp or sftp"},
        {{"--port", "70000", "setup.bin"}, "--port must be a number"},
        {{"--retries", "-1", "setup.bin"}, "--retries must be a number"},
        {{"--overwrite", "maybe", "setup.bin"}, "--overwrite must be yes, no or ask"},
        {{"--bogus", "x", "setup.bin"}, "unknown option --bogus"},
        {{"setup.bin", "--bogus"}, "unknown option --bogus"},
        {{"--host"}, "--host needs a value"},
        {{}, "no installation executable given"},
        {{"a.bin", "b.bin"}, "more than one installation executable given"},
        {{"--no-web-server=maybe", "a.bin"}, "--no-web-server takes no value"},
    };
    for (const Case& c : cases) {
        CInstallOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error)) << c.reason;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    }
}

TEST(InstallOptions, IncompleteTargetsAreNamed)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"setup.bin"}, "--target local, ftp or sftp is needed"},
        {{"--target", "local", "setup.bin"}, "needs --folder with an absolute path"},
        {{"--target", "local", "--folder", "site", "setup.bin"}, "needs --folder with an absolute path"},
        {{"--target", "ftp", "--user", "u", "setup.bin"}, "--host is needed"},
        {{"--target", "sftp", "--host", "h", "setup.bin"}, "--user is needed"},
    };
    for (const Case& c : cases) {
        CInstallOptions options;
        std::string error;
        ASSERT_TRUE(Parse(c.args, options, error)) << error;
        EXPECT_FALSE(CheckInstallOptions(options, error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    }
}

TEST(InstallOptions, PresetFileIsReadWhereItIsNamed)
{
    char path[] = "/tmp/tessaly-preset-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        out << "# account of the staging server\n"
               "target = ftp\n"
               "host = staging.example.net\n"
               "\n"
               "user=deploy\n"
               "folder = public_html/shop\n"
               "no-web-server\n"
               "retries = 5\n";
    }
    CInstallOptions options;
    std::string error;
    // Options after --preset override it; options before it are overridden.
    ASSERT_TRUE(Parse({"--retries", "1", "--preset", path, "--host", "live.example.net", "setup.bin"},
                      options, error))
        << error;
    EXPECT_EQ(ETarget::FTP, options.target);
    EXPECT_EQ("live.example.net", options.host);
    EXPECT_EQ("deploy", options.user);
    EXPECT_EQ("public_html/shop", options.folder);
    EXPECT_TRUE(options.noWebServer);
    EXPECT_EQ(5, options.retries);

    {
        std::ofstream out(path);
        out << "target = ftp\npassword = hunter22\n";
    }
    EXPECT_FALSE(Parse({"--preset", path, "setup.bin"}, options, error));
    EXPECT_NE(std::string::npos, error.find(":2: passwords are never given")) << error;
    {
        std::ofstream out(path);
        out << "host\n";
    }
    EXPECT_FALSE(Parse({"--preset", path, "setup.bin"}, options, error));
    EXPECT_NE(std::string::npos, error.find(":1: expected key = value")) << error;
    unlink(path);
    EXPECT_FALSE(Parse({"--preset", path, "setup.bin"}, options, error));
    EXPECT_NE(std::string::npos, error.find("cannot read the preset file")) << error;
}

TEST(ConsoleOutput, ProgressLineFitsTheTerminal)
{
    const std::string line = CConsoleOutput::FormatBar("Transferring Package", "File 12/1500: version.php",
                                                       425, "812.5KB/s", "remaining 00:42", 120);
    EXPECT_EQ(
        "[########............]  42% Transferring Package: File 12/1500: version.php  812.5KB/s  remaining "
        "00:42",
        line);
    const std::string cut = CConsoleOutput::FormatBar("Transferring Package", "File 12/1500: version.php",
                                                      425, "812.5KB/s", "remaining 00:42", 90);
    EXPECT_EQ("[########............]  42% Transferring Package: File 12/...  812.5KB/s  remaining 00:42",
              cut);

    const std::string narrow =
        CConsoleOutput::FormatBar("Transferring Package", "File 12/1500: a-very-long-name.php", 1000,
                                  "812.5KB/s", "remaining 00:42", 60);
    EXPECT_EQ(59u, narrow.size());
    EXPECT_EQ(0u, narrow.find("[####################] 100% Transferring"));
    EXPECT_EQ("...", narrow.substr(narrow.size() - 3)); // too narrow for speed and time

    // Without a gauge (a status line) only the text shows.
    EXPECT_EQ("Please wait: Checking network settings",
              CConsoleOutput::FormatBar("Please wait: Checking network settings", "", -1, "", "", 80));
}

} // namespace

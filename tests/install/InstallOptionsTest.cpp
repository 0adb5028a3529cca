// tessaly-install's command line and preset file, and its progress line.
#include "InstallOptions.h"
#include "CommandLineWording.h"
#include "ConsoleOutput.h"
#include "engine/flows/ActionsProgress.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// Resets both outputs first, so each case starts from default options and any text that find
// matches comes from this call alone.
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
    // Options come both as --key value and --key=value, and the one bare argument, setup.bin,
    // becomes the installer; the empty --package-folder= counts as given with an empty path.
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
    // A fingerprint given with --trust-host-key is stored while the trustHostKey answer stays NO.
    EXPECT_EQ(EAnswer::NO, options.trustHostKey);
    EXPECT_EQ(0, options.retries);
    EXPECT_EQ(2, options.connections);
    EXPECT_TRUE(options.noWebServer);
    EXPECT_TRUE(options.requireTls);
    EXPECT_EQ("setup.bin", options.installer);
    // Parsing and checking are separate steps: this complete sftp account also passes
    // CheckInstallOptions.
    EXPECT_TRUE(CheckInstallOptions(options, error)) << error;
}

TEST(InstallOptions, WrongCommandLinesAreRefusedWithAReason)
{
    // Each case must fail in the parser with an error containing the reason; find rather than
    // equality leaves room for text around it.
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
    // Out-of-range numbers share the not-a-number message, as port 70000 and retries -1 show;
    // options after the executable are still read, a trailing --host with nothing after it needs a
    // value, and a flag given =maybe is refused.
    for (const Case& c : cases) {
        CInstallOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error)) << c.reason;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    }
}

// These lines parse and fail only at CheckInstallOptions, which names what the target lacks; a
// local target needs an absolute --folder, so site is refused as well as none.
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
    // mkstemp replaces the XXXXXX with a unique name and creates the file; the descriptor is
    // closed at once and the file is rewritten through ofstream for each case.
    char path[] = "/tmp/tessaly-preset-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        // The preset format in use: # comment lines, blank lines, key = value with or without
        // spaces, and a bare key for a flag such as no-web-server.
        out << "# account of the staging server\n"
               "target = ftp\n"
               "host = staging.example.net\n"
               "\n"
               "user=deploy\n"
               "folder = public_html/shop\n"
               "no-web-server\n"
               "allow-plain-ftp = yes\n"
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
    EXPECT_TRUE(options.allowPlainFtp);
    // retries is 5 from the file, not the 1 given before --preset.
    EXPECT_EQ(5, options.retries);

    {
        std::ofstream out(path);
        out << "target = ftp\npassword = hunter22\n";
    }
    EXPECT_FALSE(Parse({"--preset", path, "setup.bin"}, options, error));
    // A password key in the file is refused like the option, and the error names its line, here 2.
    EXPECT_NE(std::string::npos, error.find(":2: passwords are never given")) << error;
    {
        std::ofstream out(path);
        out << "host\n";
    }
    EXPECT_FALSE(Parse({"--preset", path, "setup.bin"}, options, error));
    // host alone is not a known flag, so the line is refused as lacking key = value, while
    // no-web-server alone was accepted.
    EXPECT_NE(std::string::npos, error.find(":1: expected key = value")) << error;
    // The file is removed before the last parse, which both cleans up and makes the read fail.
    unlink(path);
    EXPECT_FALSE(Parse({"--preset", path, "setup.bin"}, options, error));
    EXPECT_NE(std::string::npos, error.find("cannot read the preset file")) << error;
}

TEST(ConsoleOutput, ProgressLineFitsTheTerminal)
{
    // Arguments are task, item text, permille done, speed, remaining time and terminal width; 425
    // permille shows as 42% and fills 8 of the 20 cells, and the whole line is 103 characters, so
    // at width 120 nothing is cut.
    const std::string line = CConsoleOutput::FormatBar("Transferring Package", "File 12/1500: version.php",
                                                       425, "812.5KB/s", "remaining 00:42", 120);
    EXPECT_EQ(
        "[########............]  42% Transferring Package: File 12/1500: version.php  812.5KB/s  remaining "
        "00:42",
        line);
    // At width 90 the item text is cut to File 12/... and the line becomes 89 characters, one less
    // than the width, while speed and time stay.
    const std::string cut = CConsoleOutput::FormatBar("Transferring Package", "File 12/1500: version.php",
                                                      425, "812.5KB/s", "remaining 00:42", 90);
    EXPECT_EQ("[########............]  42% Transferring Package: File 12/...  812.5KB/s  remaining 00:42",
              cut);

    const std::string narrow =
        CConsoleOutput::FormatBar("Transferring Package", "File 12/1500: a-very-long-name.php", 1000,
                                  "812.5KB/s", "remaining 00:42", 60);
    // At width 60 the line is again width minus one, 59 characters; 1000 permille fills all 20
    // cells and shows 100%.
    EXPECT_EQ(59u, narrow.size());
    EXPECT_EQ(0u, narrow.find("[####################] 100% Transferring"));
    EXPECT_EQ("...", narrow.substr(narrow.size() - 3)); // too narrow for speed and time

    // Without a gauge (a status line) only the text shows.
    EXPECT_EQ("Please wait: Checking network settings",
              CConsoleOutput::FormatBar("Please wait: Checking network settings", "", -1, "", "", 80));
}

// Nothing printed on the command line asks for a click; each piece of
// wizard advice becomes what works there, and other texts stay as they are.
TEST(CommandLineWording, AdviceSaysWhatWorksWithoutAWindow)
{
    // engine is the wizard's text and printed the command-line version; a null printed means the
    // text must come back unchanged.
    struct Case {
        const char* engine;
        const char* printed;
    } cases[] = {
        {"Connection problem\n\nAccess denied.\n\nPlease check settings then click Next to try again.",
         "Connection problem\n\nAccess denied.\n\nPlease check the settings, then run the command again."},
        {"A server error (code 500) was encountered\nwhile testing HTTP settings.\n\nPlease check settings, "
         "then "
         "click Next to try again.",
         "A server error (code 500) was encountered\nwhile testing HTTP settings.\n\nPlease check the "
         "settings, "
         "then run the command again."},
        {"Unable to connect to the host 'x'\nPlease check settings, check whether the server is available "
         "and "
         "click Next to try again.",
         "Unable to connect to the host 'x'\nPlease check the settings and whether the server is available, "
         "then "
         "run the command again."},
        {"Either the install location URL or the FTP upload directory is incorrect. Please correct the URL "
         "and "
         "click Next, or click Back to change the install folder.",
         "Either the install location URL or the FTP upload directory is incorrect. Please correct "
         "--web-address "
         "or --folder, then run the command again."},
        {"The installation of Demo is not complete: refused\nRun the installer again to complete the tasks.",
         "The installation of Demo is not complete: refused\nTo complete it, run the same command again with "
         "--earlier-run continue: it goes on from what this attempt finished."},
        {"Replace existing target?\n\nThe folder 'demo' already exists.\n", nullptr},
    };
    for (const Case& c : cases) {
        const wxString printed = CommandLineWording(wxString::FromUTF8(c.engine));
        // Every result, changed or not, must be free of click in any letter case.
        EXPECT_EQ(c.printed ? c.printed : c.engine, printed.utf8_string());
        EXPECT_EQ(wxNOT_FOUND, printed.Lower().Find("click"));
    }
}

// A plain log shows the step's last item even when the bytes reached 100%
// before it (empty files at the end), so the count ends at the total.
TEST(ConsoleOutput, PlainProgressEndsAtTheTotal)
{
    // LINES style writes plain text to standard output, which CaptureStdout collects for the
    // checks.
    CConsoleOutput output(EProgressStyle::LINES);
    output.Task("Writing package");
    CProgressView view;
    view.setGauges = true;
    view.showFileLabel = true;
    view.showFileName = true;
    // overallPermille is already 1000 when item 3 of 5 reports, so the bytes are at 100% before
    // the last items.
    view.overallPermille = 1000;
    testing::internal::CaptureStdout();
    // After the step and view come the item number and the item count, printed as (3/5).
    output.Progress(2, view, 3, 5);
    output.Progress(2, view, 4, 5);
    output.Progress(2, view, 5, 5);
    output.Progress(2, view, 5, 5);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Item 3 is printed at 100%, item 4 is skipped, item 5 is printed, and the repeated 5/5 call
    // adds nothing, as the first and last find of (5/5) agree.
    EXPECT_NE(std::string::npos, printed.find("100% (3/5)")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("(4/5)")) << printed;
    EXPECT_NE(std::string::npos, printed.find("100% (5/5)")) << printed;
    EXPECT_EQ(printed.find("(5/5)"), printed.rfind("(5/5)")) << printed;
}

} // namespace

#include "CoreFixture.h"

#include <ctime>
#include <regex>
#include <sstream>

namespace
{

const char kStamp[] = R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] )";

TEST_F(CoreTest, LogHeaderInTheParentOfTheProgramFolder)
{
    AddTypicalDescriptor();
    time_t before = time(nullptr);
    Build();
    time_t after = time(nullptr);

    std::vector<std::string> logs = LogFiles();
    ASSERT_EQ(1u, logs.size());
    long long started = 0;
    ASSERT_EQ(1, sscanf(logs[0].c_str(), "QuarvelInstallerLog_%lld.txt", &started));
    EXPECT_GE(started, before);
    EXPECT_LE(started, after);
    EXPECT_EQ(ProgramFolder() + "../" + logs[0], m_installer->GetLogPath());

    const char* header[] = {
        "Package name:\t\tDemo Notes",
        "Tessaly version:\t\t4.1.0 (build 7)",
        "Driver version:\t\t4.1.0 (SSL support enabled)",
        "Stub version:\t\t4.1",
        "Product version:\t\t1.2",
        "Arch pack folder name:\tdemo notes",
        "Package info:\t\t3 items, 1234 bytes",
        "Encoded files:\t\tno",
        "All binary:\t\tyes",
        "Upload as archive:\tno",
        "Enable perms warning:\tno",
        "Use server perms:\t\tyes",
        "ID:\t\t\t4711",
    };
    std::istringstream lines(LogText());
    std::string line;
    size_t index = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(index, std::size(header)) << line;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, std::regex(std::string("^") + kStamp))) << line;
        EXPECT_EQ(header[index], match.suffix().str());
        ++index;
    }
    EXPECT_EQ(std::size(header), index);
}

// A log of a time long past, a file that only looks like ours and a log of a
// minute ago: only the last stays.
TEST_F(CoreTest, OldLogsAreDeletedAtStart)
{
    std::string recent = "QuarvelInstallerLog_" + std::to_string(time(nullptr) - 60) + ".txt";
    const char* others[] = {"QuarvelInstallerLog_1000.txt", "QuarvelInstallerNotes.txt"};
    for (const char* name : others)
        ASSERT_TRUE(tessaly_test::WriteFile(m_root.File(name), "old"));
    ASSERT_TRUE(tessaly_test::WriteFile(m_root.File(recent), "recent"));
    ASSERT_TRUE(tessaly_test::WriteFile(m_root.File("unrelated.txt"), "keep"));
    ASSERT_TRUE(tessaly_test::WriteFile(m_root.File("QuarvelInstallerLog_1000.log"), "keep"));

    AddTypicalDescriptor();
    Build();

    for (const char* name : others)
        EXPECT_FALSE(tessaly_test::FileExists(m_root.File(name))) << name;
    EXPECT_EQ("recent", tessaly_test::ReadFile(m_root.File(recent)));
    EXPECT_TRUE(tessaly_test::FileExists(m_root.File("unrelated.txt")));
    EXPECT_TRUE(tessaly_test::FileExists(m_root.File("QuarvelInstallerLog_1000.log")));
    EXPECT_EQ(3u, LogFiles().size()); // the recent one, this run's and the .log
}

TEST_F(CoreTest, WideAndNarrowEntriesAndBlankOnes)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    installer.Log(wxString::FromUTF8("Caf\xc3\xa9 ready\n"));
    installer.LogText("   \n");
    std::string text = LogText();
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string(kStamp) + "Caf.+ ready\n   \n$"))) << text;

    wxString read;
    ASSERT_TRUE(installer.ReadLog(read));
    EXPECT_NE(wxString::npos, read.find("Package name:"));

    ASSERT_TRUE(installer.ShowLog());
    ASSERT_EQ(1u, m_opener.opened.size());
    EXPECT_EQ(text, tessaly_test::ReadFile(m_opener.opened[0]));
    remove(m_opener.opened[0].c_str());
}

TEST_F(CoreTest, KnownPasswordsNeverReachTheLog)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    GetAccountRecord().password = "s3cr3t-ftp";
    installer.SetWebPassword("web-pass-9");
    installer.LogText("Login with s3cr3t-ftp failed\n");
    installer.Log("URL http://u:web-pass-9@example.org/ twice web-pass-9\n");
    std::string text = LogText();
    EXPECT_EQ(std::string::npos, text.find("s3cr3t-ftp"));
    EXPECT_EQ(std::string::npos, text.find("web-pass-9"));
    EXPECT_NE(std::string::npos, text.find("Login with ******** failed"));
    EXPECT_NE(std::string::npos, text.find("http://u:********@example.org/ twice ********"));
}

TEST_F(CoreTest, AnUnwritableLogFolderLeavesTheRunWithoutALog)
{
    AddTypicalDescriptor();
    m_package.Write(PackagePath());
    CPackageFile file(PackagePath());
    ASSERT_TRUE(file.ReadTrailer());
    CPackageDescriptor descriptor;
    // A program path whose folder does not exist.
    CInstaller installer(descriptor, file, m_root.Path() + "/missing/deeper/tessaly-driver", PackagePath(),
                         "4", "1", "");
    installer.LogText("dropped\n");
    wxString text;
    EXPECT_FALSE(installer.ReadLog(text));
    EXPECT_TRUE(LogFiles().empty());
}

} // namespace

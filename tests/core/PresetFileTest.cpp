#include "core/PresetFile.h"
#include "CoreFixture.h"

namespace
{

struct PresetCase {
    const char* what;
    const char* text;
    const char* host;
    const char* user;
    const char* folder;
};

TEST(PresetFile, LinesAndKeys)
{
    const PresetCase cases[] = {
        {"value stripped", "ftp-host   example   \n", "example", "", ""},
        {"unknown key", "ftp-pass secret\n", "", "", ""},
        {"all three", "ftp-host h\nftp-user u\nftp-dir www/\n", "h", "u", "www/"},
        {"no space, empty lines", "ftp-host\n\n\nftp-user  \n", "", "", ""},
        {"value with spaces", "ftp-dir  my site/ \r\n", "", "", "my site/"},
        {"tab is no separator", "ftp-host\texample\n", "", "", ""},
        {"last line without end", "ftp-host last", "last", "", ""},
        {"later line wins", "ftp-host one\nftp-host two\n", "two", "", ""},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.what);
        tessaly_test::TempFolder folder;
        std::string path = folder.File("preset.txt");
        ASSERT_TRUE(tessaly_test::WriteFile(path, c.text));
        CAccountRecord saved = GetAccountRecord();
        GetAccountRecord() = CAccountRecord();
        GetAccountRecord().password = "typed before";

        ReadPresetFile(path);
        CAccountRecord account = GetAccountRecord();
        GetAccountRecord() = saved;

        EXPECT_EQ(c.host, account.host);
        EXPECT_EQ(c.user, account.userName);
        EXPECT_EQ(c.folder, account.remoteFolder);
        EXPECT_TRUE(account.password.empty());
        EXPECT_FALSE(tessaly_test::FileExists(path));
    }
}

// Only the first 1023 characters of a line count; the rest is no line of its own.
TEST(PresetFile, OverlongLineIsCut)
{
    tessaly_test::TempFolder folder;
    std::string path = folder.File("preset.txt");
    std::string longValue(1100, 'a');
    ASSERT_TRUE(tessaly_test::WriteFile(path, "ftp-dir " + longValue + " ftp-host sneaky\nftp-user u\n"));
    CAccountRecord saved = GetAccountRecord();
    ReadPresetFile(path);
    CAccountRecord account = GetAccountRecord();
    GetAccountRecord() = saved;
    EXPECT_EQ(wxString(std::string(1023 - 8, 'a')), account.remoteFolder);
    EXPECT_NE("sneaky", account.host);
    EXPECT_EQ("u", account.userName);
}

TEST(PresetFile, MissingFileChangesNothing)
{
    CAccountRecord saved = GetAccountRecord();
    GetAccountRecord().password = "kept";
    CPresetValues values = ReadPresetFile("/nonexistent/preset.txt");
    EXPECT_EQ("kept", GetAccountRecord().password);
    EXPECT_FALSE(values.hasWebAddress);
    GetAccountRecord() = saved;
}

TEST_F(CoreTest, PresetFillsAccountAndAddressesAndIsDeleted)
{
    std::string preset = m_root.File("preset.txt");
    ASSERT_TRUE(tessaly_test::WriteFile(preset, "ftp-host ftp.example.org\n"
                                                "ftp-user alice\n"
                                                "ftp-dir public_html/\n"
                                                "http-url http://example.org/\n"
                                                "local-dir /srv/www\n"
                                                "ftp-pass never-read\n"));
    GetAccountRecord().password = "from before";
    AddTypicalDescriptor();
    CInstaller& installer = Build(preset);

    EXPECT_EQ("ftp.example.org", GetAccountRecord().host);
    EXPECT_EQ("alice", GetAccountRecord().userName);
    EXPECT_EQ("public_html/", GetAccountRecord().remoteFolder);
    EXPECT_TRUE(GetAccountRecord().password.empty());
    EXPECT_EQ("http://example.org/", installer.GetWebAddress());
    EXPECT_EQ("/srv/www", installer.GetLocalFolder());
    EXPECT_FALSE(tessaly_test::FileExists(preset));
    EXPECT_EQ(std::string::npos, LogText().find("never-read"));
}

} // namespace

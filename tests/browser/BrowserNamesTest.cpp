// The names a new folder may have, and the addresses the browser asks for.
#include "browser/BrowserConnection.h"
#include "browser/FolderName.h"
#include "state/AccountRecord.h"

#include <gtest/gtest.h>

TEST(NewFolderName, OnlySingleNamesThatStayInTheirFolder)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"site", true},       {"...", true},   {"my.site", true},    {"~backup", true}, {"a#b", true},
        {"with space", true}, {"", false},     {".", false},         {"..", false},     {"~", false},
        {"#site", false},     {"a/b", false},  {"/", false},         {"a\\b", false},   {"a;b", false},
        {"a\nb", false},      {"a\rb", false}, {"tab\there", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidNewFolderName(wxString::FromUTF8(c.name)), c.valid) << '"' << c.name << '"';
    EXPECT_FALSE(IsValidNewFolderName(wxString("a\0b", 3)));
}

TEST(BrowserUrl, FtpAndSftpFormsOfTheBrowserPaths)
{
    CFTPBrowserConnection connection;
    connection.host = "127.0.0.2";
    connection.userName = "web@user";
    connection.password = "p:ss/word";
    connection.port = 2121;
    const struct {
        int protocol;
        const char* path;
        const char* url;
    } cases[] = {
        {PROTOCOL_FTP, "/", "ftp://web%40user:p%3Ass%2Fword@127.0.0.2:2121/"},
        {PROTOCOL_FTP, "/public_html", "ftp://web%40user:p%3Ass%2Fword@127.0.0.2:2121/public_html/"},
        {PROTOCOL_FTP, "/a b/50%#x", "ftp://web%40user:p%3Ass%2Fword@127.0.0.2:2121/a%20b/50%25%23x/"},
        {PROTOCOL_SFTP, "/", "sftp://web%40user:p%3Ass%2Fword@127.0.0.2/~/"},
        {PROTOCOL_SFTP, "/~", "sftp://web%40user:p%3Ass%2Fword@127.0.0.2/~/"},
        {PROTOCOL_SFTP, "/public_html", "sftp://web%40user:p%3Ass%2Fword@127.0.0.2/~/public_html/"},
        {PROTOCOL_SFTP, "/~/public_html", "sftp://web%40user:p%3Ass%2Fword@127.0.0.2/~/public_html/"},
    };
    const CAccountRecord saved = GetAccountRecord();
    for (const auto& c : cases) {
        GetAccountRecord().protocol = c.protocol;
        EXPECT_EQ(BuildBrowserFolderUrl(connection, wxString::FromUTF8(c.path)), c.url) << c.path;
    }
    GetAccountRecord() = saved;
}

// URL forms of the remote account, the SFTP command split, listing URLs, the
// password mask and the mapping of archive entries to remote paths.
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/PackagePath.h"
#include "transfer/UrlEscaping.h"

#include <gtest/gtest.h>

namespace
{

CAccountRecord Account(int protocol, const char* user, const char* password, const char* host, int port,
                       const char* folder)
{
    CAccountRecord account;
    account.protocol = protocol;
    account.userName = wxString::FromUTF8(user);
    account.password = wxString::FromUTF8(password);
    account.host = wxString::FromUTF8(host);
    account.port = port;
    account.remoteFolder = wxString::FromUTF8(folder);
    return account;
}

TEST(UrlForms, FolderUrlsByProtocolAndFolder)
{
    struct Case {
        int protocol;
        int port;
        const char* folder;
        bool homeRelative;
        const char* expected;
    } cases[] = {
        {PROTOCOL_FTP, 0, "public_html", true, "ftp://u:p@h/public_html/"},
        {PROTOCOL_FTP, 0, "public_html/", false, "ftp://u:p@h/public_html/"},
        {PROTOCOL_FTP, 2121, "", true, "ftp://u:p@h:2121/"},
        {PROTOCOL_FTP, 0, "/var/www", true, "ftp://u:p@h/var/www/"},
        {PROTOCOL_SFTP, 0, "/var/www", true, "sftp://u:p@h/~/var/www/"},
        {PROTOCOL_SFTP, 0, "/var/www", false, "sftp://u:p@h/var/www/"},
        {PROTOCOL_SFTP, 22, "~/www", true, "sftp://u:p@h:22/~/www/"},
        {PROTOCOL_SFTP, 0, "my site/web", true, "sftp://u:p@h/~/my%20site/web/"},
        // Anything but FTP is SFTP, the local value included.
        {PROTOCOL_LOCAL, 0, "www", true, "sftp://u:p@h/~/www/"},
    };
    for (const Case& c : cases) {
        const CAccountRecord account = Account(c.protocol, "u", "p", "h", c.port, c.folder);
        EXPECT_EQ(CCurlManager::GetFolderUrl(c.homeRelative, account), wxString(c.expected)) << c.folder;
    }
}

TEST(UrlForms, LoginCharactersCannotChangeTheServer)
{
    const CAccountRecord account = Account(PROTOCOL_FTP, "me@example.com", "p:a/s@s w", "host", 0, "");
    EXPECT_EQ(CCurlManager::GetServerUrl(account), "ftp://me%40example.com:p%3Aa%2Fs%40s%20w@host");
    EXPECT_EQ(CCurlManager::GetHostUrl(account), "ftp://host");
    const CAccountRecord sftp = Account(PROTOCOL_SFTP, "u", "p", "host", 0, "www/");
    EXPECT_EQ(CCurlManager::GetHostPortFolderUrl(sftp), "sftp://host:0/www/");
}

TEST(UrlForms, SftpCommandUrlAndFolderPart)
{
    struct Case {
        const char* folderUrl;
        const char* commandUrl;
        const char* folderPart;
    } cases[] = {
        {"sftp://U:P@H/~/www/", "sftp://U:P@H/~", "www/"},
        {"sftp://U:P@H/~/www", "sftp://U:P@H/~", "www/"},
        {"sftp://U:P@H/~/", "sftp://U:P@H/~", ""},
        {"sftp://U:P@H/", "sftp://U:P@H/~", ""},
        {"sftp://U:P@H:2222/var/www/", "sftp://U:P@H:2222/~", "var/www/"},
    };
    for (const Case& c : cases) {
        wxString commandUrl;
        wxString folderPart;
        CCurlManager::SplitSftpUrl(c.folderUrl, commandUrl, folderPart);
        EXPECT_EQ(commandUrl, c.commandUrl) << c.folderUrl;
        EXPECT_EQ(folderPart, c.folderPart) << c.folderUrl;
    }
}

TEST(UrlForms, ListingUrlAddsOnlyTheMissingSlash)
{
    EXPECT_EQ(CCurlManager::DirectoryListingUrl("ftp://h/www", "tmp"), "ftp://h/www/tmp/");
    EXPECT_EQ(CCurlManager::DirectoryListingUrl("ftp://h/www/", "/tmp"), "ftp://h/www//tmp/");
    EXPECT_EQ(CCurlManager::DirectoryListingUrl("ftp://h/www/", "tmp/"), "ftp://h/www/tmp/");
}

TEST(UrlForms, PathEscapingKeepsTheShape)
{
    EXPECT_EQ(EscapeUrlPath("/var/www"), "var/www");
    EXPECT_EQ(EscapeUrlPath("a b/c#d/"), "a%20b/c%23d/");
    EXPECT_EQ(EscapeUrlPath(""), "");
}

TEST(PasswordMask, EveryLoginInTheTextIsMasked)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"ftp://user:secret@host/www/", "ftp://user:***@host/www/"},
        {"sftp://u%40x:p%3Aw@h:22/~/a", "sftp://u%40x:***@h:22/~/a"},
        {"ftp://user@host/", "ftp://user@host/"},
        {"http://host/a@b", "http://host/a@b"},
        {"upload ftp://a:b@h/x failed, then ftp://c:d@i/y",
         "upload ftp://a:***@h/x failed, then ftp://c:***@i/y"},
        {"no url here", "no url here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskUrlPassword(c.text), c.expected) << c.text;
    // The URLs the session builds never show their password once masked.
    const CAccountRecord account = Account(PROTOCOL_SFTP, "u", "s3cr:et@/", "h", 0, "www");
    const wxString masked = MaskUrlPassword(CCurlManager::GetFolderUrl(true, account));
    EXPECT_EQ(masked.Find("s3cr"), wxNOT_FOUND);
    EXPECT_EQ(masked, "sftp://u:***@h/~/www/");
}

TEST(PackagePaths, EntriesStayInsideThePackageFolder)
{
    struct Case {
        const char* entry;
        const char* prefix;
        bool accepted;
        const char* mapped;
    } cases[] = {
        {"myapp/lib/a.php", "shop", true, "shop/lib/a.php"},
        {"myapp/lib/a.php", "", true, "lib/a.php"},
        {"myapp/", "shop", true, "shop/"},
        {"myapp/", "", true, ""},
        {"readme.txt", "shop", true, "readme.txt"},
        {"../evil.php", "shop", true, "shop/evil.php"},
        {"myapp/../../evil.php", "shop", false, ""},
        {"myapp/sub/../x", "shop", false, ""},
        {"myapp/./x", "shop", false, ""},
        {"/etc/passwd", "shop", false, ""},
        {"myapp//x", "shop", false, ""},
        {"myapp/a\\..\\b", "shop", false, ""},
        {"..", "shop", false, ""},
        {"myapp/line\nbreak", "shop", false, ""},
        {"myapp/x", "../up", false, ""},
        {"myapp/x", "a/b", true, "a/b/x"},
    };
    for (const Case& c : cases) {
        wxString mapped = "untouched";
        const bool accepted = MapArchiveEntryPath(c.entry, c.prefix, mapped);
        EXPECT_EQ(accepted, c.accepted) << c.entry << " with " << c.prefix;
        if (c.accepted)
            EXPECT_EQ(mapped, c.mapped) << c.entry;
        else
            EXPECT_EQ(mapped, "untouched") << c.entry;
    }
}

} // namespace

// The pieces of the web address search: which sites are tried, how the
// upload folder is shortened, and the addresses built from them.
#include "engine/account/WebAddressSearch.h"

#include <gtest/gtest.h>

namespace
{

TEST(WebAddressSearchTest, CandidatesDropALeadingFtpLabel)
{
    struct Case {
        const char* host;
        const char* first;
    } cases[] = {
        {"ftp.example.com", "http://example.com"},
        {"FTP.example.com", "http://example.com"},
        {"example.com", "http://example.com"},
        {"ftpserver.example.com", "http://ftpserver.example.com"},
        {"files.ftp.example.com", "http://files.ftp.example.com"},
        {"127.0.0.2", "http://127.0.0.2"},
    };
    for (const Case& c : cases) {
        const std::vector<wxString> candidates = WebAddressCandidates(c.host);
        ASSERT_EQ(candidates.size(), 3u);
        const wxString host = wxString(c.first).substr(7);
        EXPECT_EQ(candidates[0], c.first) << c.host;
        EXPECT_EQ(candidates[1], "http://www." + host) << c.host;
        EXPECT_EQ(candidates[2], "http://ns." + host) << c.host;
    }
}

// Each call drops one leading folder and ignores a leading slash, for example "a/b/c/" to "b/c/".
// A single folder, with or without a trailing slash, a lone "/" and the empty string all give "".
TEST(WebAddressSearchTest, DropFirstFolderWalksTowardsTheWebRoot)
{
    struct Case {
        const char* folder;
        const char* shorter;
    } cases[] = {
        {"public_html/shop/", "shop/"},
        {"/public_html/shop/", "shop/"},
        {"shop/", ""},
        {"a/b/c/", "b/c/"},
        {"www", ""},
        {"/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropFirstFolder(c.folder), c.shorter) << c.folder;
}

TEST(WebAddressSearchTest, PingUrlAndWebAddress)
{
    const wxString work = "demo%20app/kdr-work-dir-123456789012";
    EXPECT_EQ(WebAddressPingUrl("http://h", "public_html/shop/", work, "ping.php"),
              "http://h/public_html/shop/demo%20app/kdr-work-dir-123456789012/ping.php");
    // A folder of "/" or "" adds nothing between the base and the work path. The "%20" already in
    // the work path is kept and not escaped a second time.
    EXPECT_EQ(WebAddressPingUrl("http://h", "/", work, "ping.php"),
              "http://h/demo%20app/kdr-work-dir-123456789012/ping.php");
    EXPECT_EQ(WebAddressPingUrl("http://h", "", work, "ping.php"),
              "http://h/demo%20app/kdr-work-dir-123456789012/ping.php");
    // Folder names are path pieces of the address, escaped like the rest.
    EXPECT_EQ(WebAddressPingUrl("http://h", "my site/", "w", "p.php"), "http://h/my%20site/w/p.php");

    // The result always ends in exactly one slash, even for an empty folder.
    EXPECT_EQ(JoinWebAddress("http://h", "shop/"), "http://h/shop/");
    EXPECT_EQ(JoinWebAddress("http://h", "/"), "http://h/");
    EXPECT_EQ(JoinWebAddress("http://h", ""), "http://h/");
}

} // namespace

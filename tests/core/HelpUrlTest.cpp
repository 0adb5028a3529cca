/*
 * Checks the help addresses the installer builds under an Austrian German locale. Each test sets
 * LOCPATH to the compiled de_AT locale and LC_ALL to de_AT.UTF-8. Tests are skipped when that
 * locale could not be compiled. Page numbers without a key give the bare site. Known pages add a
 * query with page, version, install type and locale, and some pages add more.
 */
#include "CoreFixture.h"
#include "core/MakerSites.h"

#include <cstdlib>

namespace
{

class HelpUrlTest : public CoreTest
{
  protected:
    HelpUrlTest() : m_path("LOCPATH", TestLocalePath("de_AT").c_str()), m_language("LC_ALL", "de_AT.UTF-8") {}
    void SetUp() override
    {
        // An empty LOCPATH is how the locale helper reports that compiling failed, per the skip
        // message below.
        if (getenv("LOCPATH")[0] == 0)
            GTEST_SKIP() << "localedef could not compile de_AT (Debian package locales)";
    }
    ScopedEnv m_path;
    ScopedEnv m_language;
};

TEST_F(HelpUrlTest, PagesWithoutAKeyGiveTheBareSite)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    EXPECT_EQ(kMakerHelpSite, installer.GetHelpUrl(12));
    EXPECT_EQ(kMakerHelpSite, installer.GetHelpUrl(0));
    // The version is the packager version "4.1.0 (build 7)" up to its first space. The type is
    // remote because SetRemote was not called. The locale comes from LC_ALL.
    EXPECT_EQ(wxString(kMakerHelpSite) + "?page=intro&version=4.1.0&type=remote&locale=de_AT",
              installer.GetHelpUrl(HELP_INTRO));
}

TEST_F(HelpUrlTest, WebServerPageCarriesTheEscapedAccount)
{
    AddTypicalDescriptor();
    m_package.AddString(ITEM_HELP_SITE_ADDRESS, "https://help.example.com/docs/");
    m_package.AddDocument(ITEM_LICENCE_NAME, ITEM_LICENCE_CONTENT, "LICENSE.txt", "licence");
    m_package.AddDocument(ITEM_NOTES_NAME, ITEM_NOTES_CONTENT, "NOTES.txt", "notes");
    CInstaller& installer = Build();
    GetAccountRecord().host = "ftp.example.org";
    GetAccountRecord().remoteFolder = "my site/&x=1";
    // Makes the type local. The remote folder is query-escaped: a space becomes %20, "/" becomes
    // %2F, "&" becomes %26 and "=" becomes %3D.
    installer.SetRemote(false);

    // A help site address in the package replaces the maker's site, with the trailing slash kept.
    EXPECT_EQ("https://help.example.com/docs/", installer.GetHelpUrl(12));
    EXPECT_EQ("https://help.example.com/docs/?page=http&version=4.1.0&type=local&locale=de_AT&introfile=0"
              "&license=0&ftp_host=ftp.example.org&ftp_dir=my%20site%2F%26x%3D1",
              installer.GetHelpUrl(HELP_HTTP));
    // The FTP page carries introfile and license but no ftp_host or ftp_dir, unlike the HTTP page.
    EXPECT_EQ("https://help.example.com/docs/?page=ftp&version=4.1.0&type=local&locale=de_AT&introfile=0"
              "&license=0",
              installer.GetHelpUrl(HELP_FTP));
}

struct PageKey {
    int page;
    const char* key;
};

TEST_F(HelpUrlTest, PageKeys)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    // Pages 1 to 11 each map to their key, which is checked as the first query parameter.
    const PageKey keys[] = {{1, "intro"},   {2, "license"}, {3, "introfile"}, {4, "localremote"},
                            {5, "loc"},     {6, "ftp"},     {7, "http"},      {8, "review"},
                            {9, "actions"}, {10, "done"},   {11, "configure"}};
    for (const PageKey& k : keys) {
        wxString url = installer.GetHelpUrl(k.page);
        EXPECT_TRUE(url.StartsWith(wxString(kMakerHelpSite) + "?page=" + k.key + "&version=")) << url;
    }
}

} // namespace

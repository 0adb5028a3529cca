#include "CoreFixture.h"

#include <sys/stat.h>

namespace
{

struct TranslationCase {
    const char* what;
    std::vector<const char*> folders; // language folders holding LICENSE.txt
    const char* expected;
};

// The user's language is de_AT; the package's default language is fr.
TEST(TranslatedDocuments, LanguageFoldersAreTriedInOrder)
{
    std::string locales = TestLocalePath("de_AT");
    if (locales.empty())
        GTEST_SKIP() << "localedef could not compile de_AT (Debian package locales)";
    ScopedEnv path("LOCPATH", locales.c_str());
    ScopedEnv language("LC_ALL", "de_AT.UTF-8");
    const TranslationCase cases[] = {
        {"full code first", {"de", "de_DE", "de_AT"}, "de_AT"},
        {"then the language", {"de_DE", "de"}, "de"},
        {"then a listed variant", {"fr", "de_DE"}, "de_DE"},
        {"then the default language", {"fr", "es"}, "fr"},
        {"else the packaged text", {"es"}, "packaged"},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.what);
        tessaly_test::TempFolder root;
        tessaly_test::TempFolder work;
        std::string program = root.Path() + "/program/";
        mkdir(program.c_str(), 0700);
        tessaly_test::TestPackage package(work.Path());
        package.AddString(ITEM_DEFAULT_LANGUAGE, "fr");
        package.AddDocument(ITEM_LICENCE_NAME, ITEM_LICENCE_CONTENT, "LICENSE.txt", "packaged");
        std::vector<tessaly_test::TestEntry> entries{{"locale-files/", ""}};
        for (const char* folder : c.folders) {
            entries.push_back({std::string("locale-files/") + folder + "/", ""});
            entries.push_back({std::string("locale-files/") + folder + "/LICENSE.txt", folder});
        }
        package.SetLocaleTarGz(entries);
        ASSERT_TRUE(package.Write(root.File("setup.bin")));
        CPackageFile file(root.File("setup.bin"));
        ASSERT_TRUE(file.ReadTrailer());
        CPackageDescriptor descriptor;
        CInstaller installer(descriptor, file, program + "tessaly-driver", root.File("setup.bin"), "4", "1",
                             "");

        EXPECT_EQ("de_AT", installer.GetLocaleCode());
        EXPECT_EQ(c.expected, installer.GetLicenceText());
    }
}

TEST_F(CoreTest, DocumentsWithoutANameAreEmpty)
{
    AddTypicalDescriptor();
    m_package.AddDocument(ITEM_README_NAME, ITEM_README_CONTENT, "README.txt", "read me");
    m_package.AddDocument(ITEM_NOTES_NAME, ITEM_NOTES_CONTENT, "", "unnamed notes");
    CInstaller& installer = Build();
    EXPECT_EQ("", installer.GetLicenceText());
    EXPECT_EQ("", installer.GetNotesText());
    CNamedDocument readme = installer.GetReadme();
    EXPECT_EQ("README.txt", readme.name);
    EXPECT_EQ("read me", readme.content);
    EXPECT_FALSE(installer.ShowNotes());
    EXPECT_TRUE(m_opener.opened.empty());
}

TEST_F(CoreTest, NotesAreWrittenBesideTheProgramAndOpened)
{
    AddTypicalDescriptor();
    m_package.AddDocument(ITEM_NOTES_NAME, ITEM_NOTES_CONTENT, "NOTES.txt", std::string("line\0bytes", 10));
    CInstaller& installer = Build();
    ASSERT_TRUE(installer.ShowNotes());
    ASSERT_EQ(1u, m_opener.opened.size());
    EXPECT_EQ(ProgramFolder() + "NOTES.txt", m_opener.opened[0]);
    EXPECT_EQ(std::string("line\0bytes", 10), tessaly_test::ReadFile(ProgramFolder() + "NOTES.txt"));
}

TEST_F(CoreTest, NotesAtAnAddressAreOpenedAsTheyAre)
{
    AddTypicalDescriptor();
    m_package.AddDocument(ITEM_NOTES_NAME, ITEM_NOTES_CONTENT, "https://example.org/notes.html", "");
    CInstaller& installer = Build();
    ASSERT_TRUE(installer.ShowNotes());
    EXPECT_EQ(std::vector<std::string>{"https://example.org/notes.html"}, m_opener.opened);
}

// A notes name from the package must not reach outside the program folder.
TEST_F(CoreTest, NotesNamesThatLeaveTheFolderAreRefused)
{
    AddTypicalDescriptor();
    m_package.AddDocument(ITEM_NOTES_NAME, ITEM_NOTES_CONTENT, "../escaped.txt", "x");
    CInstaller& installer = Build();
    EXPECT_FALSE(installer.ShowNotes());
    EXPECT_TRUE(m_opener.opened.empty());
    EXPECT_FALSE(tessaly_test::FileExists(m_root.File("escaped.txt")));
}

} // namespace

namespace
{

// A system language nobody can determine (its locale is not installed) gives
// the package's default language.
TEST_F(CoreTest, UnknownSystemLanguageFallsBackToTheDefaultLanguage)
{
    ScopedEnv path("LOCPATH", m_root.Path().c_str());
    ScopedEnv language("LC_ALL", "xx_YY.UTF-8");
    AddTypicalDescriptor();
    m_package.AddDocument(ITEM_LICENCE_NAME, ITEM_LICENCE_CONTENT, "LICENSE.txt", "packaged");
    m_package.SetLocaleTarGz(
        {{"locale-files/", ""}, {"locale-files/fr/", ""}, {"locale-files/fr/LICENSE.txt", "licence fr"}});
    CInstaller& installer = Build();
    EXPECT_EQ("fr", installer.GetLocaleCode());
    EXPECT_EQ("licence fr", installer.GetLicenceText());
}

} // namespace

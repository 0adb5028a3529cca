/*
 * Tests the section layer. CPackageFile reads a trailer that locates an executable's descriptor,
 * payload and locale sections, and the free functions built on it classify the payload, place and
 * inflate the descriptor file, unpack the locale archive and pick translated documents. Each case
 * rewrites the same setup.bin, so every CPackageFile reads only the current case's bytes.
 */
#include "package/PackageSections.h"
#include "package/LocaleFiles.h"
#include "package/PackageFile.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tessaly_test;

namespace
{

class PackageSectionsTest : public ::testing::Test
{
  protected:
    TempFolder folder;
    std::string executable = folder.File("setup.bin");
};

TEST_F(PackageSectionsTest, TrailerChecks)
{
    std::string body(100, 'b'); // S = 116
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
        int32_t descriptorLength, payloadLength, localeLength;
    };
    // The trailer carries a reserved value and the descriptor, payload and locale starts; 15 bytes
    // are too short for it, and 100 body bytes plus trailer make 116.
    auto withTrailer = [&](int32_t reserved, int32_t d, int32_t p, int32_t l) {
        return body + MakeTrailer(reserved, d, p, l);
    };
    // Each length runs to the next start, the last to the trailer at 100: starts 10, 40, 70 give
    // 30, 30, 30; locale at 100 gives payload 60 and locale 0; all zero gives 0, 0, 100. A value
    // past 116, a locale start past 100, a falling order or a negative start is refused, and
    // refusal leaves every start and length 0.
    std::vector<Case> cases = {
        {"sections in order", withTrailer(0, 10, 40, 70), true, 30, 30, 30},
        {"reserved at the file size", withTrailer(116, 10, 40, 70), true, 30, 30, 30},
        {"locale ends at the trailer", withTrailer(0, 10, 40, 100), true, 30, 60, 0},
        {"all sections empty", withTrailer(0, 0, 0, 0), true, 0, 0, 100},
        {"only a trailer", MakeTrailer(0, 0, 0, 0), true, 0, 0, 0},
        {"reserved past the end", withTrailer(117, 10, 40, 70), false, 0, 0, 0},
        {"locale start past the end", withTrailer(0, 10, 40, 117), false, 0, 0, 0},
        {"locale start inside the trailer", withTrailer(0, 10, 40, 101), false, 0, 0, 0},
        {"payload before descriptor", withTrailer(0, 40, 10, 70), false, 0, 0, 0},
        {"locale before payload", withTrailer(0, 10, 70, 40), false, 0, 0, 0},
        {"negative descriptor start", withTrailer(0, -5, 40, 70), false, 0, 0, 0},
        {"fifteen bytes", std::string(15, '\0'), false, 0, 0, 0},
        {"empty file", "", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(executable, c.bytes));
        CPackageFile package(executable);
        EXPECT_EQ(package.ReadTrailer(), c.accepted) << c.what;
        EXPECT_EQ(package.GetDescriptorLength(), c.descriptorLength) << c.what;
        EXPECT_EQ(package.GetPayloadLength(), c.payloadLength) << c.what;
        EXPECT_EQ(package.GetLocaleLength(), c.localeLength) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(package.GetDescriptorStart(), 0) << c.what;
            EXPECT_EQ(package.GetPayloadStart(), 0) << c.what;
            EXPECT_EQ(package.GetLocaleStart(), 0) << c.what;
        }
    }
    // A missing file is refused, but GetPath still returns the path given.
    CPackageFile missing(folder.File("missing"));
    EXPECT_FALSE(missing.ReadTrailer());
    EXPECT_EQ(missing.GetPath(), folder.File("missing"));
}

TEST_F(PackageSectionsTest, PayloadKindFromTheFirstTwoBytes)
{
    struct Case {
        const char* what;
        std::string payload;
        EPayloadKind kind;
    };
    // Only the first two bytes count: the gzip and zip signatures pick a kind, and anything else,
    // or fewer than two bytes, is none.
    std::vector<Case> cases = {
        {"gzip", "\x1f\x8b rest", PAYLOAD_TGZ},
        {"zip", "PK\x03\x04", PAYLOAD_ZIP},
        {"other", "MZ", PAYLOAD_NONE},
        {"one byte", "P", PAYLOAD_NONE},
        {"none", "", PAYLOAD_NONE},
    };
    for (const Case& c : cases) {
        TestPackage package(folder.Path());
        package.SetPayloadRaw(c.payload);
        ASSERT_TRUE(package.Write(executable));
        CPackageFile file(executable);
        ASSERT_TRUE(file.ReadTrailer());
        EXPECT_EQ(DetectPayloadKind(file), c.kind) << c.what;
        // Once cleared, the payload is none whatever its bytes were.
        file.ClearPayload();
        EXPECT_EQ(file.GetPayloadLength(), 0);
        EXPECT_EQ(DetectPayloadKind(file), PAYLOAD_NONE) << c.what;
    }
}

TEST_F(PackageSectionsTest, DescriptorFileLiesBesideTheProgram)
{
    const char* name = "quarvel_installer_packager_unpack_tmp";
    struct Case {
        std::string programPath, expected;
    };
    // A folder part is kept up to its last slash and gets "./" in front when relative; with no
    // slash the folder is "./", so "bin/driver" gives "./bin/" and "" gives "./".
    std::vector<Case> cases = {
        {"/opt/tessaly/driver", "/opt/tessaly/"},
        {"driver", "./"},
        {"bin/driver", "./bin/"},
        {"", "./"},
        {"/driver", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescriptorFilePath(c.programPath), c.expected + name) << c.programPath;
    }
}

TEST_F(PackageSectionsTest, DescriptorSectionInflates)
{
    std::string tree = "tree file bytes " + std::string(50000, 't');
    struct Case {
        const char* what;
        std::string section;
        std::string expected;
        bool whole;
    };
    // Flipping a byte near the end hits the trailing checksum, not the data, so the whole tree is
    // written yet the inflate reports failure.
    std::string flipped = ZlibCompress(tree);
    flipped[flipped.size() - 2] = static_cast<char>(flipped[flipped.size() - 2] ^ 0x5A);
    std::vector<Case> cases = {
        {"stream followed by extra bytes", ZlibCompress(tree) + "trailing junk", tree, true},
        {"empty section", "", "", true},
        {"cut stream", ZlibCompress(tree).substr(0, 40), "", false},
        {"not zlib", "plain text", "", false},
        {"checksum changed", flipped, tree, false},
    };
    for (const Case& c : cases) {
        TestPackage package(folder.Path());
        package.SetDescriptorSectionRaw(c.section);
        ASSERT_TRUE(package.Write(executable));
        CPackageFile file(executable);
        ASSERT_TRUE(file.ReadTrailer());
        std::string target = folder.File("descriptor");
        EXPECT_EQ(InflateDescriptorSection(file, target), c.whole) << c.what;
        std::string got = ReadFile(target);
        // A cut stream writes whatever prefix it could inflate, so only the prefix property is
        // checked.
        if (std::string(c.what) == "cut stream") {
            EXPECT_LT(got.size(), tree.size());
            EXPECT_EQ(got, tree.substr(0, got.size()));
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
        // The target file exists in every case, even when empty or failed.
        EXPECT_TRUE(FileExists(target)) << c.what;
    }
}

TEST_F(PackageSectionsTest, MissingExecutableWritesNothingAndClearsThePayload)
{
    TestPackage package(folder.Path());
    package.SetPayloadRaw("PK....");
    ASSERT_TRUE(package.Write(executable));
    CPackageFile file(executable);
    ASSERT_TRUE(file.ReadTrailer());
    ASSERT_TRUE(WriteFile(folder.File("moved"), ReadFile(executable)));
    // Removing the executable after ReadTrailer makes it fail to reopen: no target is written, and
    // the payload is cleared while the locale length stays.
    ASSERT_EQ(remove(executable.c_str()), 0);
    std::string target = folder.File("descriptor");
    EXPECT_FALSE(InflateDescriptorSection(file, target));
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(file.GetPayloadStart(), 0);
    EXPECT_EQ(file.GetPayloadLength(), 0);
    EXPECT_NE(file.GetLocaleLength(), 0);
}

TEST_F(PackageSectionsTest, LocaleSectionUnpacksBelowTheProgram)
{
    // Languages are the folder entries just below locale-files/, so it/, lacking its own entry, is
    // unpacked but not listed.
    TestPackage package(folder.Path());
    package.SetLocaleTarGz({
        {"locale-files/", ""},
        {"locale-files/de/", ""},
        {"locale-files/de/LC_MESSAGES/", ""},
        {"locale-files/de/LC_MESSAGES/app.mo", "mo bytes"},
        {"locale-files/de/licence.txt", "Lizenz"},
        {"locale-files/fr_CA/", ""},
        {"locale-files/fr_CA/readme.txt", std::string(20000, 'r')},
        {"locale-files/it/notes.txt", "note"}, // no folder entry: not a listed language
    });
    ASSERT_TRUE(package.Write(executable));
    CPackageFile file(executable);
    ASSERT_TRUE(file.ReadTrailer());
    std::string program = folder.File("program");
    ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
    CLocaleFiles locale;
    ASSERT_TRUE(UnpackLocaleSection(file, program + "/", locale));
    EXPECT_EQ(locale.GetLocaleFolder(), program + "/locale-files/");
    EXPECT_EQ(locale.GetLanguages(), (std::vector<std::string>{"de", "fr_CA"}));
    EXPECT_EQ(ReadFile(program + "/locale-files/de/LC_MESSAGES/app.mo"), "mo bytes");
    EXPECT_EQ(ReadFile(program + "/locale-files/de/licence.txt"), "Lizenz");
    EXPECT_EQ(ReadFile(program + "/locale-files/fr_CA/readme.txt"), std::string(20000, 'r'));
    EXPECT_EQ(ReadFile(program + "/locale-files/it/notes.txt"), "note");
}

TEST_F(PackageSectionsTest, LocaleEntriesThatLeaveTheirFolderAreRefused)
{
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
    };
    // Each case leaves locale-files by "..", an absolute name, a top-level name, a climb after a
    // subfolder, or a link. Each one fails and writes neither escaped nor the link.
    std::vector<Case> cases = {
        {"parent folder", {{"locale-files/", ""}, {"locale-files/../escaped", "x"}}},
        {"absolute name", {{"/tmp/escaped", "x"}}},
        {"outside locale-files", {{"escaped", "x"}}},
        {"dot dot after a folder", {{"locale-files/de/../../escaped", "x"}}},
        {"symbolic link", {{"locale-files/link", "/etc/passwd", -1, TestEntryType::Symlink}}},
        {"hard link",
         {{"locale-files/a", "x"}, {"locale-files/link", "locale-files/a", -1, TestEntryType::Hardlink}}},
    };
    for (const Case& c : cases) {
        TempFolder program;
        TestPackage package(folder.Path());
        package.SetLocaleTarGz(c.entries);
        ASSERT_TRUE(package.Write(executable));
        CPackageFile file(executable);
        ASSERT_TRUE(file.ReadTrailer());
        CLocaleFiles locale;
        EXPECT_FALSE(UnpackLocaleSection(file, program.Path() + "/", locale)) << c.what;
        EXPECT_FALSE(FileExists(program.Path() + "/escaped")) << c.what;
        EXPECT_FALSE(FileExists(program.Path() + "/locale-files/link")) << c.what;
    }
    // Nothing lands beside the package folder either.
    EXPECT_FALSE(FileExists(folder.Path() + "/escaped"));
}

TEST_F(PackageSectionsTest, DamagedLocaleSectionFails)
{
    std::string good = MakeTarGz({{"locale-files/", ""}, {"locale-files/a.txt", std::string(100000, 'a')}});
    // Both plain text and a tar.gz cut to a third fail.
    for (const std::string& bytes : {std::string("not an archive at all"), good.substr(0, good.size() / 3)}) {
        TempFolder program;
        TestPackage package(folder.Path());
        package.SetLocaleRaw(bytes);
        ASSERT_TRUE(package.Write(executable));
        CPackageFile file(executable);
        ASSERT_TRUE(file.ReadTrailer());
        CLocaleFiles locale;
        EXPECT_FALSE(UnpackLocaleSection(file, program.Path() + "/", locale));
    }
}

TEST_F(PackageSectionsTest, TranslationsFollowTheLanguageOrder)
{
    std::string locale = folder.File("locale-files");
    ASSERT_EQ(mkdir(locale.c_str(), 0755), 0);
    for (const char* language : {"de_AT", "de", "de_DE", "fr", "es_MX"}) {
        ASSERT_EQ(mkdir((locale + "/" + language).c_str(), 0755), 0);
    }
    ASSERT_TRUE(WriteFile(locale + "/de_AT/a.txt", "at"));
    ASSERT_TRUE(WriteFile(locale + "/de/a.txt", "de"));
    ASSERT_TRUE(WriteFile(locale + "/de/b.txt", "de b"));
    ASSERT_TRUE(WriteFile(locale + "/de_DE/c.txt", "de_DE c"));
    ASSERT_TRUE(WriteFile(locale + "/fr/d.txt", "fr d"));
    ASSERT_TRUE(WriteFile(locale + "/es_MX/e.txt", "mx"));
    ASSERT_TRUE(WriteFile(folder.File("secret.txt"), "secret"));
    // A folder named like a document must not be found as one.
    ASSERT_EQ(mkdir((locale + "/de/folder.txt").c_str(), 0755), 0);

    // Listed are fr, de_DE and es_MX, with fr the second language; de and de_AT have folders but
    // are not listed.
    CLocaleFiles files;
    files.SetLocaleFolder(locale + "/");
    files.AddLanguage("fr");
    files.AddLanguage("de_DE");
    files.AddLanguage("es_MX");
    files.SetSecondLanguage("fr");
    struct Case {
        std::string document, code;
        bool found;
        std::string content;
    };
    // Order traced here: the exact code folder (a.txt in de_AT), its base language (b.txt in de),
    // a listed language sharing that base (c.txt in de_DE, or es finding es_MX), then the second
    // language (d.txt in fr). An empty code, a missing file, a folder, and ".." in document or
    // code find nothing.
    std::vector<Case> cases = {
        {"a.txt", "de_AT", true, "at"},
        {"b.txt", "de_AT", true, "de b"},
        {"c.txt", "de_AT", true, "de_DE c"},
        {"d.txt", "de_AT", true, "fr d"}, // the package's default language
        {"e.txt", "es", true, "mx"},
        {"e.txt", "", false, ""},
        {"missing.txt", "de_AT", false, ""},
        {"folder.txt", "de", false, ""},
        {"../secret.txt", "de", false, ""},
        {"a.txt", "..", false, ""},
        {"", "de", false, ""},
    };
    for (const Case& c : cases) {
        // Content is compared only when found.
        std::string content = "untouched";
        EXPECT_EQ(files.FindTranslation(c.document, c.code, content), c.found) << c.document << " " << c.code;
        if (c.found) {
            EXPECT_EQ(content, c.content) << c.document << " " << c.code;
        }
    }
}

} // namespace

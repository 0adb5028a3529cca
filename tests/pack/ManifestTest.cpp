// The manifest reader: every key it accepts lands in the right field, and a
// bad manifest is refused with the key and the reason.
#include "Manifest.h"
#include "PackError.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>

using namespace pack;
using tessaly_test::TempFolder;
using tessaly_test::WriteFile;

namespace
{

const char kPng[] = "\x89PNG\r\n\x1a\n....";

class ManifestTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // These are the files the manifests below name. Every relative path in those manifests
        // resolves against m_folder.
        ASSERT_TRUE(WriteFile(m_folder.File("LICENSE.txt"), "licence"));
        ASSERT_TRUE(WriteFile(m_folder.File("side.png"), std::string(kPng, sizeof kPng - 1)));
        // A .png name over bytes that do not start with the picture signature. The "pictures.side"
        // case further down expects it to be refused.
        ASSERT_TRUE(WriteFile(m_folder.File("not-a-picture.png"), "GIF89a"));
        // The catalog is empty, yet ReadsEveryKey accepts it under "catalogs".
        ASSERT_TRUE(WriteFile(m_folder.File("de.po"), ""));
        ASSERT_TRUE(WriteFile(m_folder.File("plugin.txt"), "x"));
    }

    // The text is parsed directly and paths resolve against the fixture folder. "m.json" is only
    // the name that errors carry, as in "m.json: not valid JSON".
    CPackManifest Parse(const std::string& text) { return ParseManifest(text, m_folder.Path(), "m.json"); }

    TempFolder m_folder;
};

TEST_F(ManifestTest, ReadsEveryKey)
{
    ASSERT_TRUE(WriteFile(m_folder.File("ping.php"), "<?php"));
    CPackManifest m = Parse(R"({
        "app": ".",
        "product_name": "Demo", "product_version": "2.0", "packager_version": "4.1.0 beta",
        "package_id": -7, "package_folder": "demo app", "launch_page": "index.php",
        "help_site": "https://help.example.com/", "manufacturer_email": "a@example.com",
        "post_install_page": "setup/done.php", "default_language": "de_DE",
        "licence": "LICENSE.txt", "notes": "https://example.com/notes",
        "helper_script": "ping.php", "unpack_script": null,
        "flags": {"encoded_files": true, "driver_mismatch": true},
        "permissions": {"z/": "777", "a.php": "0640"},
        "config_files": {"config.php": "", "b/c.ini": "600"},
        "pictures": {"side": "side.png"},
        "plugins": [{"folder": "extra", "files": ["plugin.txt"]}],
        "catalogs": {"de": "de.po"},
        "translations": "."
    })");
    // "." is joined onto the manifest's folder as text, not normalised, so the stored path ends in
    // "/.".
    EXPECT_EQ(m_folder.Path() + "/.", m.app);
    EXPECT_EQ("Demo", m.productName);
    EXPECT_EQ("2.0", m.productVersion);
    EXPECT_EQ("4.1.0 beta", m.packagerVersion);
    // A negative id is accepted. Only the 32-bit range is refused, as the 4294967296 case further
    // down shows.
    EXPECT_EQ(-7, m.packageId);
    EXPECT_EQ("demo app", m.packageFolder);
    EXPECT_EQ("index.php", m.launchPage);
    EXPECT_EQ("https://help.example.com/", m.helpSite);
    EXPECT_EQ("a@example.com", m.manufacturerEmail);
    EXPECT_EQ("setup/done.php", m.postInstallPage);
    EXPECT_EQ("de_DE", m.defaultLanguage);
    EXPECT_EQ(m_folder.File("LICENSE.txt"), m.licence);
    // A document key that is left out stays empty rather than failing the parse.
    EXPECT_TRUE(m.readme.empty());
    EXPECT_TRUE(m.notesIsAddress);
    EXPECT_EQ("https://example.com/notes", m.notes);
    // Helper files have three states. Named means the path is resolved. null gives NONE. Left out
    // gives DEFAULT, as for configTestFile below.
    EXPECT_EQ(CHelperFile::NAMED, m.helperScript.state);
    EXPECT_EQ(m_folder.File("ping.php"), m.helperScript.path);
    EXPECT_EQ(CHelperFile::NONE, m.unpackScript.state);
    EXPECT_EQ(CHelperFile::DEFAULT, m.configTestFile.state);

    // Every flag is present; the ones not named are off.
    EXPECT_EQ(static_cast<size_t>(kFlagCount), m.flags.size());
    // "flags" sets only the two flags it names; local_installation_allowed was never named, so it
    // reads as off.
    EXPECT_TRUE(m.flags[ITEM_ENCODED_FILES]);
    EXPECT_TRUE(m.flags[ITEM_DRIVER_MISMATCH]);
    EXPECT_FALSE(m.flags[ITEM_LOCAL_INSTALLATION_ALLOWED]);

    // The manifest's order is kept: permissions are applied in it.
    CPathPairs permissions = {{"z/", "777"}, {"a.php", "0640"}};
    // "z/" comes before "a.php", which shows the pairs are not sorted by name.
    EXPECT_EQ(permissions, m.permissions);
    CPathPairs configs = {{"config.php", ""}, {"b/c.ini", "600"}};
    // An empty mode string is accepted for a config file and stored as given, next to "600".
    EXPECT_EQ(configs, m.configFiles);

    EXPECT_EQ(m_folder.File("side.png"), m.pictures[PICTURE_SIDE]);
    // A picture that is not named is absent from the map, not stored with an empty path.
    EXPECT_EQ(0u, m.pictures.count(PICTURE_MOTIF2));
    ASSERT_EQ(1u, m.plugins.size());
    EXPECT_EQ("extra", m.plugins[0].folder);
    // The plug-in's folder name is kept as given, while each of its files is resolved against the
    // manifest's folder.
    EXPECT_EQ(std::vector<std::string>{m_folder.File("plugin.txt")}, m.plugins[0].files);
    // For catalogs the language key is kept as given and the file value is resolved to a full
    // path.
    CPathPairs catalogs = {{"de", m_folder.File("de.po")}};
    EXPECT_EQ(catalogs, m.catalogs);
    EXPECT_EQ(m_folder.Path() + "/.", m.translations);
}

TEST_F(ManifestTest, DefaultsAndPlainNotes)
{
    ASSERT_TRUE(WriteFile(m_folder.File("NOTES.txt"), "notes"));
    CPackManifest m = Parse(R"({"product_name": "Demo", "notes": "NOTES.txt"})");
    // When left out, packager_version defaults to "4.1.0" and package_id defaults to 0.
    EXPECT_EQ("4.1.0", m.packagerVersion);
    EXPECT_EQ(0, m.packageId);
    EXPECT_TRUE(m.app.empty());
    // A plain relative notes value names a file, so it is resolved against the folder and
    // notesIsAddress stays false.
    EXPECT_FALSE(m.notesIsAddress);
    EXPECT_EQ(m_folder.File("NOTES.txt"), m.notes);
    EXPECT_TRUE(m.translations.empty());
}

TEST_F(ManifestTest, RefusesBadManifestsNamingTheKey)
{
    struct Case {
        const char* manifest;
        const char* message;
    };
    // Each message is a substring searched for in what(), so a case can give only the start, as
    // the licence and catalogs cases do before the path. 4294967296 is 2^32, one past the largest
    // unsigned 32-bit value.
    const Case cases[] = {
        {"{", "m.json: not valid JSON"},
        {"[]", "m.json: the manifest must be a JSON object"},
        {"{}", "key \"product_name\": missing"},
        {R"({"product_name": "x", "bogus": 1})", "key \"bogus\": unknown key"},
        {R"({"product_name": 5})", "key \"product_name\": must be a string, not a number"},
        {R"({"product_name": ""})", "key \"product_name\": must not be empty"},
        {R"({"product_name": "x", "package_id": "7"})",
         "key \"package_id\": must be a whole number, not a string"},
        {R"({"product_name": "x", "package_id": 1.5})",
         "key \"package_id\": must be a whole number, not a fractional"},
        {R"({"product_name": "x", "package_id": 4294967296})", "key \"package_id\": must fit in 32 bits"},
        {R"({"product_name": "x", "package_folder": "a/b"})",
         "key \"package_folder\": \"a/b\" must be a single"},
        {R"({"product_name": "x", "package_folder": ".."})",
         "key \"package_folder\": \"..\" must be a single"},
        {R"({"product_name": "x", "help_site": "ftp://h/"})",
         "key \"help_site\": must be an http:// or https://"},
        {R"({"product_name": "x", "flags": []})", "key \"flags\": must be an object"},
        {R"({"product_name": "x", "flags": {"encoded_filez": true}})",
         "key \"flags.encoded_filez\": unknown flag"},
        {R"({"product_name": "x", "flags": {"all_binary": "yes"}})",
         "key \"flags.all_binary\": must be true or false"},
        {R"({"product_name": "x", "permissions": {"data/": "999"}})",
         "key \"permissions.data/\": \"999\" is not an octal mode"},
        {R"({"product_name": "x", "permissions": {"data/": 777}})",
         "key \"permissions.data/\": must be a string, not a number"},
        {R"({"product_name": "x", "permissions": {"../up": "777"}})",
         "key \"permissions.../up\": \"../up\" must not"},
        {R"({"product_name": "x", "permissions": {"a//b": "777"}})",
         "key \"permissions.a//b\": \"a//b\" must not"},
        {R"({"product_name": "x", "permissions": {"/etc": "777"}})",
         "key \"permissions./etc\": \"/etc\" must be relative"},
        {R"({"product_name": "x", "config_files": ["config.php"]})",
         "key \"config_files\": must be an object"},
        {R"({"product_name": "x", "config_files": {"c.php": "rw"}})",
         "key \"config_files.c.php\": \"rw\" is not"},
        {R"({"product_name": "x", "licence": "missing.txt"})", "key \"licence\": "},
        {R"({"product_name": "x", "licence": "."})", "is not a regular file"},
        {R"({"product_name": "x", "app": ""})", "key \"app\": must not be empty"},
        {R"({"product_name": "x", "helper_script": 3})",
         "key \"helper_script\": must be a string, not a number"},
        {R"({"product_name": "x", "pictures": {"side": "not-a-picture.png"}})",
         "key \"pictures.side\": " /* then the path */},
        {R"({"product_name": "x", "pictures": {"top": "side.png"}})",
         "key \"pictures.top\": unknown picture"},
        {R"({"product_name": "x", "plugins": {}})", "key \"plugins\": must be an array"},
        {R"({"product_name": "x", "plugins": [{"files": []}]})", "key \"plugins[0].folder\": missing"},
        {R"({"product_name": "x", "plugins": [{"folder": "../x", "files": []}]})",
         "key \"plugins[0].folder\": \"../x\" must be a single"},
        {R"({"product_name": "x", "plugins": [{"folder": "p", "files": ["plugin.txt", "plugin.txt"]}]})",
         "key \"plugins[0].files[1]\": a second file named \"plugin.txt\""},
        {R"({"product_name": "x", "plugins": [{"folder": "p", "files": [], "x": 1}]})",
         "key \"plugins[0].x\": unknown key"},
        {R"({"product_name": "x", "catalogs": {"../de": "de.po"}})",
         "key \"catalogs.../de\": \"../de\" must be"},
        {R"({"product_name": "x", "catalogs": {"de": "nothing.po"}})", "key \"catalogs.de\": "},
        {R"({"product_name": "x", "translations": "LICENSE.txt"})", "is not a folder"},
    };
    // SCOPED_TRACE prints the manifest with any failure. ADD_FAILURE is used rather than FAIL so
    // that one wrongly accepted manifest does not stop the rest of the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        try {
            Parse(c.manifest);
            ADD_FAILURE() << "accepted";
        } catch (const CPackError& error) {
            // Only a CPackError is caught here. Any other exception escapes and fails the whole
            // test.
            EXPECT_NE(std::string::npos, std::string(error.what()).find(c.message)) << error.what();
        }
    }
}

TEST_F(ManifestTest, MissingFilesAreNamed)
{
    try {
        // The error names the resolved path, even though the docs folder under it does not exist
        // either.
        Parse(R"({"product_name": "x", "readme": "docs/README.txt"})");
        FAIL() << "accepted";
    } catch (const CPackError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find(m_folder.File("docs/README.txt")))
            << error.what();
    }
    try {
        // LoadManifest reads its manifest from disk, and a missing manifest file is refused with
        // its full path.
        LoadManifest(m_folder.File("none.json"));
        FAIL() << "accepted";
    } catch (const CPackError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find(m_folder.File("none.json")))
            << error.what();
    }
}

} // namespace

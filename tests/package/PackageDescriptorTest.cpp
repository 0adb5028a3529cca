// The descriptor reader against packages written here. The item numbers stay
// literal on purpose: they are the file format that packages already out
// there carry, so a key renumbered in package/DescriptorItems.h fails these
// tests instead of moving together with them.
#include "package/PackageDescriptor.h"
#include "package/LocaleFiles.h"
#include "package/PackageFile.h"
#include "package/PackageSections.h"
#include "support/TestPackage.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tessaly_test;

namespace
{

// Keeps the descriptor and locale files alive after a load so tests can read them. The driver
// program sits in the temp folder, which also receives the Plugins and locale output.
class PackageDescriptorTest : public ::testing::Test
{
  protected:
    // Builds the package, inflates its descriptor beside the program and
    // loads it, as the installer core does.
    bool BuildAndLoad(TestPackage& package)
    {
        // Section positions come from the trailer, so ReadTrailer runs before the descriptor is
        // inflated.
        std::string executable = folder.File("setup.bin");
        EXPECT_TRUE(package.Write(executable));
        CPackageFile file(executable);
        EXPECT_TRUE(file.ReadTrailer());
        descriptor.SetDescriptorFilePath(DescriptorFilePath(programPath));
        EXPECT_TRUE(InflateDescriptorSection(file, descriptor.GetDescriptorFilePath()));
        return descriptor.Load(localeFiles, programPath);
    }

    TempFolder folder;
    // Members initialise in declaration order, so folder exists before these paths are taken from
    // it; moving them above folder would break that.
    std::string programFolder = folder.Path();
    std::string programPath = folder.File("driver");
    CPackageDescriptor descriptor;
    CLocaleFiles localeFiles;
};

TEST_F(PackageDescriptorTest, EveryFieldLoads)
{
    TestPackage package(folder.Path());
    package.AddString(1000, "Demo Notes");
    package.AddString(1018, "2.5");
    package.AddString(1019, "4.1 build 7");
    package.AddString(1024, "index.php");
    package.AddString(1092, "https://help.example/");
    package.AddString(1093, "demonotes");
    package.AddDocument(1081, 1002, "licence.txt", "Licence text");
    package.AddDocument(1080, 1015, "readme.txt", "Read me");
    package.AddDocument(1063, 1062, "notes.html", "<p>notes</p>");
    package.AddInt(1064, 1);
    package.AddInt(1091, 1);
    package.AddGroupedDocument(1004, "ping.php", "<?php echo 'pong';");
    package.AddGroupedDocument(1005, "enc.php", std::string("\x00\x01\x02", 3));
    package.AddGroupedDocument(1097, "enc2.php", "two");
    package.AddGroupedDocument(1009, "config-test.php", "cfg");
    package.AddGroupedDocument(1013, "unpack.php", "unpack");
    package.AddInt(1033, 4242);
    package.AddInt(1055, 17);
    package.AddInt(1054, 123456);
    package.AddInt(1011, 1);
    package.AddInt(1012, 1);
    package.AddInt(1056, 1);
    package.AddInt(1023, 1);
    package.AddInt(1051, 1);
    package.AddInt(1057, 1);
    package.AddInt(1065, 1);
    package.AddInt(1090, 1);
    package.AddInt(1066, 1);
    package.AddInt(1094, 1);
    package.AddInt(1096, 0);
    package.AddString(1026, "maker@example.com");
    package.AddString(1016, "setup/post.php");
    package.AddStringList(1031, {"config.php", "conf/db.ini"});
    package.AddStringList(1032, {"0123abcd", "4567ef01"});
    package.AddStringList(1034, {"600", ""});
    package.AddString(1070, "de_DE");
    package.AddInt(1060, 1);
    package.AddStringList(1052, {"cache", "uploads", "extra"});
    package.AddStringList(1053, {"777", "755"});
    // The item is found rather than added, so the package descriptor already holds it. Slots 1 and
    // 2 each get a blob under key 1 and a one-byte flag under key 2.
    CTreeItem& pictures = *package.Descriptor().FindItem(1280);
    CTreeItem& side = pictures.AddChild(1, CTreeValue());
    package.AddBlobChild(side, 1, "PNG side");
    side.AddChild(2, CTreeValue::Int8(1));
    CTreeItem& motif = pictures.AddChild(2, CTreeValue());
    package.AddBlobChild(motif, 1, "PNG motif", 0);
    motif.AddChild(2, CTreeValue::Int8(0));

    EXPECT_TRUE(BuildAndLoad(package));

    EXPECT_EQ(descriptor.GetProductName(), "Demo Notes");
    EXPECT_EQ(descriptor.GetProductVersion(), "2.5");
    EXPECT_EQ(descriptor.GetPackagerVersion(), "4.1 build 7");
    EXPECT_EQ(descriptor.GetLaunchPage(), "index.php");
    EXPECT_EQ(descriptor.GetHelpSiteAddress(), "https://help.example/");
    EXPECT_EQ(descriptor.GetPackageFolderName(), "demonotes");
    EXPECT_EQ(descriptor.GetLicence().name, "licence.txt");
    EXPECT_EQ(descriptor.GetLicence().content, "Licence text");
    EXPECT_EQ(descriptor.GetReadme().name, "readme.txt");
    EXPECT_EQ(descriptor.GetReadme().content, "Read me");
    EXPECT_EQ(descriptor.GetNotes().content, "<p>notes</p>");
    // External because the notes item is a plain name and the int item paired with it is 1; the
    // next test traces the other cases.
    EXPECT_TRUE(descriptor.AreNotesExternal());
    EXPECT_TRUE(descriptor.IsPostInstallAfterConfig());
    EXPECT_EQ(descriptor.GetHelperScript().name, "ping.php");
    EXPECT_EQ(descriptor.GetHelperScript().content, "<?php echo 'pong';");
    EXPECT_EQ(descriptor.GetEncodedTestFile().content, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(descriptor.GetEncodedTestFile2().name, "enc2.php");
    EXPECT_EQ(descriptor.GetConfigTestFile().content, "cfg");
    EXPECT_EQ(descriptor.GetUnpackScript().name, "unpack.php");
    EXPECT_EQ(descriptor.GetPackageId(), 4242);
    EXPECT_EQ(descriptor.GetItemCount(), 17);
    EXPECT_EQ(descriptor.GetTotalBytes(), 123456);
    EXPECT_TRUE(descriptor.HasEncodedFiles());
    EXPECT_TRUE(descriptor.IsAllBinary());
    EXPECT_TRUE(descriptor.IsUploadAsArchive());
    EXPECT_TRUE(descriptor.IsPostInstallInteractive());
    EXPECT_TRUE(descriptor.WarnOnPermissions());
    EXPECT_TRUE(descriptor.UseServerPermissions());
    EXPECT_TRUE(descriptor.FolderNameMayChange());
    EXPECT_TRUE(descriptor.IsLocalInstallAllowed());
    EXPECT_TRUE(descriptor.PictureHasTitle());
    EXPECT_TRUE(descriptor.RelayLoaders());
    // False to match the 0 stored for item 1096; the list test stores 1 and sees true.
    EXPECT_FALSE(descriptor.HasDriverMismatch());
    EXPECT_EQ(descriptor.GetManufacturerEmail(), "maker@example.com");
    EXPECT_EQ(descriptor.GetPostInstallPage(), "setup/post.php");
    EXPECT_EQ(descriptor.GetConfigFiles(), (std::vector<std::string>{"config.php", "conf/db.ini"}));
    EXPECT_EQ(descriptor.GetConfigDigests(), (std::vector<std::string>{"0123abcd", "4567ef01"}));
    EXPECT_EQ(descriptor.GetConfigFilePermissions(), (std::vector<std::string>{"600", ""}));
    EXPECT_EQ(descriptor.GetDefaultLanguage(), "de_DE");
    // Load also hands the default language to the locale files as their second language.
    EXPECT_EQ(localeFiles.GetSecondLanguage(), "de_DE");
    EXPECT_TRUE(descriptor.GetSecondPermissionFlag());
    // The count comes from the paths; a missing mode is empty.
    std::vector<std::pair<std::string, std::string>> permissions = {
        {"cache", "777"}, {"uploads", "755"}, {"extra", ""}};
    EXPECT_EQ(descriptor.GetPermissions(), permissions);
    // Slot 1 has flag 1 and slot 2 flag 0, so only slot 1 is used, though both load their bytes.
    // Slot 3 was never added and comes back unused and empty.
    EXPECT_TRUE(descriptor.GetPicture(1).use);
    EXPECT_EQ(descriptor.GetPicture(1).bytes, "PNG side");
    EXPECT_FALSE(descriptor.GetPicture(2).use);
    EXPECT_EQ(descriptor.GetPicture(2).bytes, "PNG motif");
    EXPECT_FALSE(descriptor.GetPicture(3).use);
    EXPECT_EQ(descriptor.GetPicture(3).bytes, "");
}

TEST_F(PackageDescriptorTest, DefaultsAndFlagsThatDependOnOtherItems)
{
    // A descriptor never loaded allows local install; a loaded one without that item does not, as
    // the loop checks.
    CPackageDescriptor fresh;
    EXPECT_TRUE(fresh.IsLocalInstallAllowed());
    EXPECT_EQ(fresh.GetProductName(), "");
    EXPECT_EQ(fresh.GetPackageId(), 0);

    struct Case {
        const char* what;
        const char* notesName;
        int externalItem;
        bool expectExternal;
    };
    // A notes name holding an address, https or plain http even mid-text, is external whatever the
    // item says. A plain name follows the item's value.
    for (const Case& c : {Case{"address overrides item", "https://example.com/notes", 0, true},
                          Case{"plain address http", "see http://example.com", 0, true},
                          Case{"plain name takes item", "notes.txt", 1, true},
                          Case{"plain name, item 0", "notes.txt", 0, false}}) {
        // Each case gets its own folder and package, so no executable or descriptor file carries
        // over.
        TempFolder local;
        TestPackage package(local.Path());
        package.AddDocument(1063, 1062, c.notesName, "x");
        package.AddInt(1064, c.externalItem);
        std::string executable = local.File("setup.bin");
        ASSERT_TRUE(package.Write(executable));
        CPackageFile file(executable);
        ASSERT_TRUE(file.ReadTrailer());
        CPackageDescriptor loaded;
        loaded.SetDescriptorFilePath(DescriptorFilePath(local.File("driver")));
        ASSERT_TRUE(InflateDescriptorSection(file, loaded.GetDescriptorFilePath()));
        CLocaleFiles holder;
        EXPECT_TRUE(loaded.Load(holder, local.File("driver")));
        EXPECT_EQ(loaded.AreNotesExternal(), c.expectExternal) << c.what;
        // Loaded without item 1090: no local installation.
        EXPECT_FALSE(loaded.IsLocalInstallAllowed()) << c.what;
    }
}

TEST_F(PackageDescriptorTest, ListElementsAreFoundByKey)
{
    TestPackage package(folder.Path());
    // Keys 1, 2, 3 read back as "", "one", "two": three elements taken by keys 0 to 2, with the
    // absent key 0 as an empty string and key 3 left out.
    CTreeItem& files = package.Descriptor().AddItem(1031, CTreeValue());
    files.AddChild(1, CTreeValue::String("one"));
    files.AddChild(2, CTreeValue::String("two"));
    files.AddChild(3, CTreeValue::String("three"));
    package.AddInt(1096, 1);
    EXPECT_TRUE(BuildAndLoad(package));
    EXPECT_EQ(descriptor.GetConfigFiles(), (std::vector<std::string>{"", "one", "two"}));
    EXPECT_TRUE(descriptor.HasDriverMismatch());
}

TEST_F(PackageDescriptorTest, PluginsAndCatalogsAreWrittenAndLibrariesLoaded)
{
    // dlopen needs a real shared library, so the zlib library is read from either of two common
    // system paths; the test stops if neither exists.
    std::string library = ReadFile("/usr/lib/x86_64-linux-gnu/libz.so.1");
    if (library.empty()) {
        library = ReadFile("/lib/x86_64-linux-gnu/libz.so.1");
    }
    ASSERT_FALSE(library.empty());

    TestPackage package(folder.Path());
    // A plugin holds its name under key 1 and its files under key 2. Each file is a blob whose
    // child 0 holds its file name.
    CTreeItem& plugins = package.Descriptor().AddItem(1067, CTreeValue());
    CTreeItem& first = plugins.AddChild(0, CTreeValue());
    first.AddChild(1, CTreeValue::String("codec"));
    // Files 0 to 4: the library named .so, the library named .DLL, the library named .txt, a name
    // climbing out of the plugin folder, then a plain file. The last shows that a refused name
    // does not stop the files after it.
    CTreeItem& firstFiles = first.AddChild(2, CTreeValue());
    package.AddBlobChild(firstFiles, 0, library).AddChild(0, CTreeValue::String("libcodec.so"));
    package.AddBlobChild(firstFiles, 1, library).AddChild(0, CTreeValue::String("CODEC.DLL"));
    package.AddBlobChild(firstFiles, 2, library).AddChild(0, CTreeValue::String("notes.txt"));
    package.AddBlobChild(firstFiles, 3, "evil").AddChild(0, CTreeValue::String("../escaped.txt"));
    package.AddBlobChild(firstFiles, 4, "after").AddChild(0, CTreeValue::String("after.txt"));
    CTreeItem& second = plugins.AddChild(1, CTreeValue());
    // A plugin named ".." would put its folder above Plugins; its file must not reach the program
    // folder.
    second.AddChild(1, CTreeValue::String(".."));
    CTreeItem& secondFiles = second.AddChild(2, CTreeValue());
    package.AddBlobChild(secondFiles, 0, "evil").AddChild(0, CTreeValue::String("outside.txt"));

    // A catalog holds its bytes under key 1 and its language under key 2. The empty blob for "it"
    // leaves no folder at all.
    CTreeItem& catalogs = package.Descriptor().AddItem(1061, CTreeValue());
    CTreeItem& de = catalogs.AddChild(0, CTreeValue());
    package.AddBlobChild(de, 1, "catalog de");
    de.AddChild(2, CTreeValue::String("de"));
    CTreeItem& fr = catalogs.AddChild(1, CTreeValue());
    package.AddBlobChild(fr, 1, "catalog fr", 0);
    fr.AddChild(2, CTreeValue::String("fr"));
    CTreeItem& empty = catalogs.AddChild(2, CTreeValue());
    package.AddBlobChild(empty, 1, "");
    empty.AddChild(2, CTreeValue::String("it"));
    // Named after this test's own folder, so a stray file of someone else
    // beside it can never pass for an escape.
    std::string escaped = "escaped-" + folder.Path().substr(folder.Path().rfind('/') + 1);
    // locale/../../escaped resolves beside the test folder, which the last check looks at.
    CTreeItem& evil = catalogs.AddChild(3, CTreeValue());
    package.AddBlobChild(evil, 1, "evil");
    evil.AddChild(2, CTreeValue::String("../../" + escaped));

    EXPECT_TRUE(BuildAndLoad(package));

    std::string codec = programFolder + "/Plugins/codec/";
    EXPECT_EQ(ReadFile(codec + "libcodec.so"), library);
    EXPECT_EQ(ReadFile(codec + "after.txt"), "after");
    EXPECT_FALSE(FileExists(programFolder + "/Plugins/escaped.txt"));
    EXPECT_FALSE(FileExists(programFolder + "/outside.txt"));
    // RTLD_NOLOAD only finds libraries already loaded, so Load opened both library names.
    // notes.txt has the same bytes but was not opened, so the choice goes by name, not content.
    EXPECT_NE(dlopen((codec + "libcodec.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_NE(dlopen((codec + "CODEC.DLL").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(dlopen((codec + "notes.txt").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // Each catalog lands as locale/<language>/LC_MESSAGES/ under the program's own file name plus
    // .mo.
    EXPECT_EQ(ReadFile(programFolder + "/locale/de/LC_MESSAGES/driver.mo"), "catalog de");
    EXPECT_EQ(ReadFile(programFolder + "/locale/fr/LC_MESSAGES/driver.mo"), "catalog fr");
    EXPECT_FALSE(FileExists(programFolder + "/locale/it"));
    EXPECT_FALSE(FileExists(folder.Path() + "/../" + escaped));
}

TEST_F(PackageDescriptorTest, UnwritableProgramFolderStopsAfterThePlugins)
{
    TestPackage package(folder.Path());
    package.AddString(1000, "Product");
    package.AddString(1070, "fr");
    package.AddStringList(1031, {"config.php"});
    std::string executable = folder.File("setup.bin");
    ASSERT_TRUE(package.Write(executable));
    CPackageFile file(executable);
    ASSERT_TRUE(file.ReadTrailer());
    // The descriptor path is set directly, since the program path used below has no real folder.
    descriptor.SetDescriptorFilePath(folder.File("descriptor"));
    ASSERT_TRUE(InflateDescriptorSection(file, descriptor.GetDescriptorFilePath()));
    // A program whose folder is a file: "Plugins" cannot be made there.
    ASSERT_TRUE(WriteFile(folder.File("blocker"), "x"));
    // Load fails once Plugins cannot be made. Items read before that keep their values; the
    // language and config files stay at defaults.
    EXPECT_FALSE(descriptor.Load(localeFiles, folder.File("blocker/driver")));
    EXPECT_EQ(descriptor.GetProductName(), "Product");
    EXPECT_EQ(descriptor.GetDefaultLanguage(), "");
    EXPECT_TRUE(descriptor.GetConfigFiles().empty());
}

TEST_F(PackageDescriptorTest, EmptyOrMissingDescriptorLoadsDefaults)
{
    // The failed load refuses local install, unlike a fresh descriptor, and leaves the other
    // fields empty.
    descriptor.SetDescriptorFilePath(folder.File("missing"));
    EXPECT_FALSE(descriptor.Load(localeFiles, programPath));
    EXPECT_FALSE(descriptor.IsLocalInstallAllowed());
    EXPECT_EQ(descriptor.GetProductName(), "");

    // An empty descriptor file fails in the same way.
    ASSERT_TRUE(WriteFile(folder.File("empty"), ""));
    descriptor.SetDescriptorFilePath(folder.File("empty"));
    EXPECT_FALSE(descriptor.Load(localeFiles, programPath));
    EXPECT_EQ(descriptor.GetLicence().name, "");
}

} // namespace

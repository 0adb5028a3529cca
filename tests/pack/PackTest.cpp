// tessaly-pack run as a program. What it writes is read back the way the
// driver reads it: trailer, descriptor, payload and locale sections.
#include "package/LocaleFiles.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "package/PackageSections.h"
#include "package/TGZArchive.h"
#include "package/TreeFile.h"
#include "package/ZipArchive.h"
#include "support/ScopedEnv.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tessaly_test;

namespace
{

// TESSALY_SOURCE_DIR expands to a string literal, and adjacent literals join into one path to the
// examples folder.
const std::string kExamples = TESSALY_SOURCE_DIR "/examples";

// status stays -1 when the spawn fails. Otherwise it holds the exit code, or 128 plus the signal
// number.
struct CRun {
    int status = -1;
    std::string errors;
};

// Runs program with args and extra environment; stdout and stderr are kept.
CRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& variables = {})
{
    // A fresh folder for the child's out and err files.
    TempFolder logs;
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // posix_spawn takes an array of non-const char*, so the arguments are copied into strings that
    // give writable pointers. The arguments vector must not change size after this loop, or argv
    // would dangle.
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    // Built before the spawn and handed over as the child's environment.
    const tessaly_test::ChildEnvironment environment(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logs.File("out").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, logs.File("err").c_str(), O_WRONLY | O_CREAT, 0644);
    pid_t pid = -1;
    CRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.Get()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A signal is mapped the way shells report it: a child killed by SIGKILL (9) reads as 137,
        // which keeps it apart from the packer's own codes 0, 1 and 2.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Only stderr is kept, because the tests match their messages there. stdout goes to a file
    // that nobody reads.
    run.errors = ReadFile(logs.File("err"));
    return run;
}

CRun Pack(const std::vector<std::string>& args)
{
    // --stub comes first. Cases that pass their own --stub later get the later one, as the
    // "missing stub" case shows by finding its own path in the error.
    std::vector<std::string> all = {"--stub", STUB_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(PACK_PATH, all);
}

// Returns the MD5 of bytes as lowercase hex: 16 digest bytes give 32 characters. This is the form
// the descriptor's config digests are compared in.
std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        // pair holds two hex digits plus the terminating NUL.
        snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Returns the names in readdir order, without "." and "..". A folder that cannot be opened gives
// an empty list.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dir) {
        dirent* entry = readdir(dir);
        if (!entry)
            break;
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        closedir(dir);
    return names;
}

// permission is the mode text the reader reports, such as "644". content stays empty for folders.
struct CEntry {
    std::string name;
    std::string permission;
    std::string content;
};

// Every entry of an archive section, read through the driver's readers.
std::vector<CEntry> ReadSection(CArchiveBase& archive, const std::string& path, int32_t start, int32_t length)
{
    std::vector<CEntry> entries;
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros return from the enclosing
    // function and only work in void functions; this one returns the entries.
    EXPECT_TRUE(archive.Open(path, start, length));
    CArchiveEntryInfo info;
    while (archive.NextItem(info)) {
        CEntry entry{info.name, info.permissionText, ""};
        char buffer[4096];
        int got;
        // Each item is read in 4096-byte chunks until Read returns 0 or less. A folder entry ends
        // at once with empty content.
        while ((got = archive.GetCurrentItem()->Read(buffer, sizeof buffer)) > 0)
            entry.content.append(buffer, static_cast<size_t>(got));
        entries.push_back(entry);
    }
    // NextItem returning false ends the loop both at the end of the section and on a read error,
    // so HadError tells the two apart.
    EXPECT_FALSE(archive.HadError());
    archive.Close();
    return entries;
}

// A package as the driver sees it: trailer, descriptor file, sections.
class CReadBack
{
  public:
    // m_folder is declared before the other members and so is built first, which lets the body use
    // it. Each later step runs only if every earlier one succeeded, and m_ok records the outcome.
    explicit CReadBack(const std::string& executable) : m_file(executable)
    {
        m_ok = m_file.ReadTrailer();
        // A program path inside the temp folder. The descriptor file's location is derived from
        // it, and the tests find compiled catalogs and plug-in files under this folder.
        m_program = m_folder.File("driver");
        m_descriptorPath = DescriptorFilePath(m_program);
        m_ok = m_ok && InflateDescriptorSection(m_file, m_descriptorPath) && m_tree.Open(m_descriptorPath);
    }

    bool Ok() const { return m_ok; }
    CPackageFile& File() { return m_file; }
    const CTreeFile& Tree() const { return m_tree; }
    const std::string& Program() const { return m_program; }
    std::string Folder() const { return m_folder.Path(); }

    // The tests call this before they read catalogs under Folder()/locale or plug-in files under
    // Folder()/Plugins.
    bool LoadDescriptor(CPackageDescriptor& descriptor, CLocaleFiles& locale)
    {
        descriptor.SetDescriptorFilePath(m_descriptorPath);
        return descriptor.Load(locale, m_program);
    }

    std::vector<CEntry> Payload()
    {
        // The payload section may be ZIP or tar.gz, so the reader is chosen by the detected kind.
        // The locale section below is always read as tar.gz.
        if (DetectPayloadKind(m_file) == PAYLOAD_ZIP) {
            CZipArchive zip;
            return ReadSection(zip, m_file.GetPath(), m_file.GetPayloadStart(), m_file.GetPayloadLength());
        }
        CTGZArchive tgz;
        return ReadSection(tgz, m_file.GetPath(), m_file.GetPayloadStart(), m_file.GetPayloadLength());
    }

    std::vector<CEntry> Locale()
    {
        CTGZArchive tgz;
        return ReadSection(tgz, m_file.GetPath(), m_file.GetLocaleStart(), m_file.GetLocaleLength());
    }

  private:
    TempFolder m_folder;
    CPackageFile m_file;
    CTreeFile m_tree;
    std::string m_program;
    std::string m_descriptorPath;
    bool m_ok = false;
};

std::vector<std::string> Names(const std::vector<CEntry>& entries)
{
    std::vector<std::string> names;
    for (const CEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

class PackTest : public ::testing::Test
{
  protected:
    // A server folder holding only the ping script, so that the one default
    // helper is taken and the others stay absent.
    void SetUp() override { ASSERT_TRUE(WriteFile(m_server.File("ping.php"), "<?php echo 'pong';")); }

    // Output files all live in m_out. The default name is "setup.run".
    std::string Output(const std::string& name = "setup.run") const { return m_out.File(name); }

    TempFolder m_server;
    TempFolder m_out;
};

TEST_F(PackTest, DemoPackageReadsBackAsPacked)
{
    CRun run = Pack(
        {"--manifest", kExamples + "/demo.manifest.json", "--server-dir", m_server.Path(), "-o", Output()});
    ASSERT_EQ(0, run.status) << run.errors;
    struct stat info;
    ASSERT_EQ(0, stat(Output().c_str(), &info));
    // The packer must leave the output executable by its owner, since
    // TheInstallationExecutableRuns runs it directly.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // The stub comes first, unchanged, then the driver found beside
    // tessaly-pack with its 48-byte frame; the package reads the same behind them.
    const std::string stub = ReadFile(STUB_PATH);
    // The folder of the packer is the text of PACK_PATH up to its last '/'.
    const std::string packFolder = std::string(PACK_PATH).substr(0, std::string(PACK_PATH).rfind('/'));
    const std::string driver = ReadFile(packFolder + "/tessaly-driver");
    const std::string written = ReadFile(Output());
    EXPECT_EQ(stub, written.substr(0, stub.size()));
    EXPECT_TRUE(written.compare(stub.size(), driver.size(), driver) == 0);
    // The 48-byte frame follows the driver. An empty driver read means nothing is carried between
    // the stub and the descriptor. Example: a 1000-byte stub with a 5000-byte driver puts the
    // descriptor at 6048.
    const size_t carried = driver.empty() ? 0 : driver.size() + 48;

    CReadBack package(Output());
    ASSERT_TRUE(package.Ok());
    EXPECT_EQ(static_cast<int32_t>(stub.size() + carried), package.File().GetDescriptorStart());
    // Without --zip the payload is packed as tar.gz.
    EXPECT_EQ(PAYLOAD_TGZ, DetectPayloadKind(package.File()));

    CPackageDescriptor descriptor;
    CLocaleFiles locale;
    ASSERT_TRUE(package.LoadDescriptor(descriptor, locale));
    EXPECT_EQ("Demo Notes", descriptor.GetProductName());
    EXPECT_EQ("1.0.0", descriptor.GetProductVersion());
    EXPECT_EQ("4.1.0", descriptor.GetPackagerVersion());
    EXPECT_EQ(1001, descriptor.GetPackageId());
    EXPECT_EQ("demo-notes", descriptor.GetPackageFolderName());
    EXPECT_EQ("index.php", descriptor.GetLaunchPage());
    EXPECT_EQ("install/post-install.php", descriptor.GetPostInstallPage());
    EXPECT_EQ("support@example.com", descriptor.GetManufacturerEmail());
    EXPECT_EQ("en", descriptor.GetDefaultLanguage());
    EXPECT_EQ("", descriptor.GetHelpSiteAddress());
    EXPECT_EQ("LICENSE.txt", descriptor.GetLicence().name);
    // The licence is embedded as the file's name and full content, not as a path.
    EXPECT_EQ(ReadFile(kExamples + "/docs/LICENSE.txt"), descriptor.GetLicence().content);
    EXPECT_EQ("README.txt", descriptor.GetReadme().name);
    EXPECT_EQ(ReadFile(kExamples + "/docs/README.txt"), descriptor.GetReadme().content);
    EXPECT_EQ("NOTES.txt", descriptor.GetNotes().name);
    EXPECT_FALSE(descriptor.AreNotesExternal());
    EXPECT_TRUE(descriptor.IsLocalInstallAllowed());
    EXPECT_TRUE(descriptor.FolderNameMayChange());
    EXPECT_TRUE(descriptor.WarnOnPermissions());
    EXPECT_FALSE(descriptor.HasEncodedFiles());
    EXPECT_FALSE(descriptor.HasDriverMismatch());

    // The default helper from the server folder; the rest are absent.
    EXPECT_EQ("ping.php", descriptor.GetHelperScript().name);
    EXPECT_EQ("<?php echo 'pong';", descriptor.GetHelperScript().content);
    EXPECT_EQ("", descriptor.GetConfigTestFile().name);
    EXPECT_EQ(-1, package.Tree().get_item(1005).get_value(1).GetBlob().offset);

    std::vector<std::pair<std::string, std::string>> permissions = {{"data/", "777"}, {"config.php", "666"}};
    // The pairs come back in the manifest's order, which is the order in which permissions are
    // applied.
    EXPECT_EQ(permissions, descriptor.GetPermissions());
    EXPECT_EQ(std::vector<std::string>{"config.php"}, descriptor.GetConfigFiles());
    // The digest covers the config file exactly as it lies in the application folder.
    EXPECT_EQ(std::vector<std::string>{Md5Hex(ReadFile(kExamples + "/demo-app/config.php"))},
              descriptor.GetConfigDigests());
    EXPECT_EQ(std::vector<std::string>{"644"}, descriptor.GetConfigFilePermissions());

    CDescriptorPicture side = descriptor.GetPicture(1);
    EXPECT_TRUE(side.use);
    EXPECT_EQ(ReadFile(kExamples + "/pictures/side.png"), side.bytes);
    EXPECT_EQ(ReadFile(kExamples + "/pictures/motif2.png"), descriptor.GetPicture(2).bytes);

    // Compiled catalogs, one per language, where the driver loads them.
    for (const char* language : {"de", "fr"}) {
        // One compiled catalog per language, under
        // Folder()/locale/<language>/LC_MESSAGES/driver.mo, is read after LoadDescriptor.
        std::string mo = ReadFile(package.Folder() + "/locale/" + language + "/LC_MESSAGES/driver.mo");
        // ASSERT_GE stops this language when the file is short or missing, before the four-byte
        // header is compared.
        ASSERT_GE(mo.size(), 4u) << language;
        EXPECT_EQ(std::string("\xde\x12\x04\x95", 4), mo.substr(0, 4)) << language;
        // An English message from the catalogs must appear in each compiled file.
        EXPECT_NE(std::string::npos, mo.find("product to obtain a new copy.")) << language;
    }

    // The payload: every file and folder of the application, sorted, below
    // one top folder named after the package folder (the installer renames
    // it), with its mode; the count and size in the descriptor match.
    std::vector<CEntry> payload = package.Payload();
    // Folders end in '/', and each folder comes before its contents in sorted order.
    std::vector<std::string> expected = {"demo-notes/",
                                         "demo-notes/about.php",
                                         "demo-notes/config.php",
                                         "demo-notes/data/",
                                         "demo-notes/data/.htaccess",
                                         "demo-notes/index.php",
                                         "demo-notes/install/",
                                         "demo-notes/install/post-install.php",
                                         "demo-notes/lib.php",
                                         "demo-notes/style.css"};
    EXPECT_EQ(expected, Names(payload));
    int64_t total = 0;
    for (const CEntry& entry : payload) {
        // With no permissions from the manifest in the archive, folders carry 755 and files carry
        // 644.
        EXPECT_EQ(entry.name.back() == '/' ? "755" : "644", entry.permission) << entry.name;
        if (entry.name.back() != '/') {
            const std::string relative = entry.name.substr(std::string("demo-notes/").size());
            EXPECT_EQ(ReadFile(kExamples + "/demo-app/" + relative), entry.content) << entry.name;
        }
        // Folders add 0 bytes, so the total is the sum of file sizes. The item count includes
        // folders: 3 folders plus 7 files make 10.
        total += static_cast<int64_t>(entry.content.size());
    }
    EXPECT_EQ(static_cast<int32_t>(payload.size()), descriptor.GetItemCount());
    EXPECT_EQ(total, descriptor.GetTotalBytes());

    // The translated documents unpack where the driver looks for them.
    ASSERT_TRUE(UnpackLocaleSection(package.File(), package.Folder() + "/", locale));
    EXPECT_EQ((std::vector<std::string>{"de", "fr"}), locale.GetLanguages());
    std::string translated;
    // "de_AT" finds the German document, so a lookup with a region falls back to its language.
    ASSERT_TRUE(locale.FindTranslation("README.txt", "de_AT", translated));
    EXPECT_EQ(ReadFile(kExamples + "/locale/de/README.txt"), translated);
    std::vector<std::string> localeNames = {"locale-files/",
                                            "locale-files/de/",
                                            "locale-files/de/LICENSE.txt",
                                            "locale-files/de/NOTES.txt",
                                            "locale-files/de/README.txt",
                                            "locale-files/fr/",
                                            "locale-files/fr/LICENSE.txt",
                                            "locale-files/fr/NOTES.txt",
                                            "locale-files/fr/README.txt"};
    // The locale section holds one "locale-files/" top folder with one folder per language inside
    // it, each holding the three documents.
    EXPECT_EQ(localeNames, Names(package.Locale()));
}

TEST_F(PackTest, PackingTwiceGivesTheSameBytes)
{
    for (const char* name : {"a.run", "b.run"}) {
        CRun run = Pack({"--manifest", kExamples + "/demo.manifest.json", "--server-dir", m_server.Path(),
                         "-o", Output(name)});
        ASSERT_EQ(0, run.status) << run.errors;
    }
    // Two runs of the same manifest must give identical bytes.
    EXPECT_EQ(ReadFile(Output("a.run")), ReadFile(Output("b.run")));
    // Packing within one second proves little about times: the gzip headers
    // of both archives must carry none.
    CPackageFile file(Output("a.run"));
    ASSERT_TRUE(file.ReadTrailer());
    const std::string bytes = ReadFile(Output("a.run"));
    for (int32_t start : {file.GetPayloadStart(), file.GetLocaleStart()})
        EXPECT_EQ(std::string(4, '\0'), bytes.substr(static_cast<size_t>(start) + 4, 4)) << start;
}

TEST_F(PackTest, ZipPayloadAndAGivenPayloadAgree)
{
    CRun run = Pack({"--manifest", kExamples + "/demo.manifest.json", "--zip", "--server-dir",
                     m_server.Path(), "-o", Output("zip.run")});
    ASSERT_EQ(0, run.status) << run.errors;
    CReadBack zip(Output("zip.run"));
    ASSERT_TRUE(zip.Ok());
    EXPECT_EQ(PAYLOAD_ZIP, DetectPayloadKind(zip.File()));
    std::vector<CEntry> zipEntries = zip.Payload();
    // The ZIP payload has the same ten entries as the tar.gz one, and index 3 is data/, which
    // shows the same sorted order.
    ASSERT_EQ(10u, zipEntries.size());
    EXPECT_EQ("demo-notes/data/", zipEntries[3].name);

    // The ZIP section itself as a --payload: the same counts and digests.
    std::string whole = ReadFile(Output("zip.run"));
    // Only the raw ZIP section is cut out of the executable and written on its own as app.zip.
    ASSERT_TRUE(WriteFile(m_out.File("app.zip"),
                          whole.substr(zip.File().GetPayloadStart(), zip.File().GetPayloadLength())));
    // This run has no --server-dir; the payload comes from the given archive instead of the
    // application folder.
    run = Pack({"--manifest", kExamples + "/demo.manifest.json", "--payload", m_out.File("app.zip"), "-o",
                Output("given.run")});
    ASSERT_EQ(0, run.status) << run.errors;
    CReadBack given(Output("given.run"));
    ASSERT_TRUE(given.Ok());
    for (int32_t key : {1054, 1055})
        EXPECT_EQ(zip.Tree().get_value(key).GetInt(), given.Tree().get_value(key).GetInt()) << key;
    EXPECT_EQ(zip.Tree().get_item(1032).get_value(0).GetString(),
              given.Tree().get_item(1032).get_value(0).GetString());
    // A given payload is copied into the new package byte for byte.
    EXPECT_EQ(whole.substr(zip.File().GetPayloadStart(), zip.File().GetPayloadLength()),
              ReadFile(Output("given.run"))
                  .substr(given.File().GetPayloadStart(), given.File().GetPayloadLength()));
}

// A manifest of its own for what the demo does not use.
class PackManifestTest : public PackTest
{
  protected:
    void SetUp() override
    {
        PackTest::SetUp();
        // The modes 0700 and 0750 show that the packer carries each source mode: the payload check
        // below expects "700" and "750", not the 755 and 644 seen in the demo.
        ASSERT_EQ(0, mkdir(m_src.File("app").c_str(), 0755));
        ASSERT_EQ(0, mkdir(m_src.File("app/conf").c_str(), 0700));
        ASSERT_TRUE(WriteFile(m_src.File("app/conf/site.ini"), "a=1\n"));
        ASSERT_TRUE(WriteFile(m_src.File("app/run.sh"), "#!/bin/sh\n"));
        ASSERT_EQ(0, chmod(m_src.File("app/run.sh").c_str(), 0750));
        // The literal is split after "\x7f" because a hex escape would otherwise also swallow the
        // hex digits E and F. The length 6 is given because the bytes contain a NUL.
        ASSERT_TRUE(WriteFile(m_src.File("hook.so"), std::string("\x7f"
                                                                 "ELF\0\1",
                                                                 6)));
        ASSERT_TRUE(WriteFile(m_src.File("hook.txt"), "read me"));
        ASSERT_TRUE(WriteFile(m_src.File("unpack.php"), "<?php // unpack"));
    }

    // The manifest is written to m_src/m.json, so its relative paths resolve against m_src. extra
    // comes after the default -o, and a later -o decides the output, as the loop.run and taken
    // cases show.
    CRun PackManifest(const std::string& manifest, const std::vector<std::string>& extra = {})
    {
        EXPECT_TRUE(WriteFile(m_src.File("m.json"), manifest));
        std::vector<std::string> args = {
            "--manifest", m_src.File("m.json"), "--server-dir", m_server.Path(), "-o", Output()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Pack(args);
    }

    TempFolder m_src;
};

TEST_F(PackManifestTest, PluginsHelpersFlagsAndAddressNotes)
{
    std::string flags;
    // The loop builds the "flags" body; with two flags it would read "\"encoded_files\": true,
    // \"all_binary\": true".
    for (const char* flag :
         {"encoded_files", "all_binary", "upload_as_archive", "post_install_interactive",
          "permissions_warning", "use_server_permissions", "second_permission_flag",
          "post_install_after_configuration", "relay_loaders", "folder_name_may_change",
          "local_installation_allowed", "picture_has_title", "notes_external", "driver_mismatch"})
        flags += std::string(flags.empty() ? "" : ", ") + "\"" + flag + "\": true";
    CRun run = PackManifest(R"({
        "app": "app", "product_name": "Tool", "packager_version": "9.9",
        "notes": "https://example.com/notes.html",
        "helper_script": null, "unpack_script": "unpack.php",
        "config_files": {"conf/site.ini": ""},
        "plugins": [{"folder": "hooks", "files": ["hook.so", "hook.txt"]}],
        "flags": {)" + flags +
                            R"(}
    })");
    ASSERT_EQ(0, run.status) << run.errors;
    CReadBack package(Output());
    ASSERT_TRUE(package.Ok());
    CPackageDescriptor descriptor;
    CLocaleFiles locale;
    package.LoadDescriptor(descriptor, locale);

    // Any packager_version given in the manifest is kept as text, so "9.9" arrives unchanged.
    EXPECT_EQ("9.9", descriptor.GetPackagerVersion());
    EXPECT_EQ("https://example.com/notes.html", descriptor.GetNotes().name);
    EXPECT_EQ("", descriptor.GetNotes().content);
    EXPECT_TRUE(descriptor.AreNotesExternal());
    // null switches the server folder's ping script off.
    EXPECT_EQ("", descriptor.GetHelperScript().name);
    EXPECT_EQ("unpack.php", descriptor.GetUnpackScript().name);
    EXPECT_EQ("<?php // unpack", descriptor.GetUnpackScript().content);
    // A config file given an empty mode keeps an empty string, one entry per config file.
    EXPECT_EQ(std::vector<std::string>{""}, descriptor.GetConfigFilePermissions());
    // The digest is taken over the config file's content, "a=1\n".
    EXPECT_EQ(std::vector<std::string>{Md5Hex("a=1\n")}, descriptor.GetConfigDigests());

    // Fourteen flags are named above, and the raw tree must hold 1 at each of these fourteen keys.
    for (int32_t key : {1011, 1012, 1056, 1023, 1051, 1057, 1060, 1091, 1094, 1065, 1090, 1066, 1064, 1096})
        EXPECT_EQ(1, package.Tree().get_value(key).GetInt()) << key;
    EXPECT_TRUE(descriptor.HasDriverMismatch());
    EXPECT_TRUE(descriptor.GetSecondPermissionFlag());

    // Plug-in files land below Plugins/<folder>/ beside the program.
    EXPECT_EQ(std::string("\x7f"
                          "ELF\0\1",
                          6),
              ReadFile(package.Folder() + "/Plugins/hooks/hook.so"));
    EXPECT_EQ("read me", ReadFile(package.Folder() + "/Plugins/hooks/hook.txt"));

    std::vector<CEntry> payload = package.Payload();
    // The payload has four entries: app/, app/conf/, app/conf/site.ini and app/run.sh. The hook
    // files and unpack.php lie outside app and are not in it.
    ASSERT_EQ(4u, payload.size());
    EXPECT_EQ("app/conf/", payload[1].name);
    EXPECT_EQ("700", payload[1].permission);
    EXPECT_EQ("app/run.sh", payload[3].name);
    EXPECT_EQ("750", payload[3].permission);
    // No translations: the locale section holds the empty folder only.
    EXPECT_EQ(std::vector<std::string>{"locale-files/"}, Names(package.Locale()));
}

TEST_F(PackManifestTest, LinksAreFollowedButMustLeadSomewhere)
{
    // A relative link target resolves from the link's own folder, so linked.ini leads to
    // app/conf/site.ini.
    ASSERT_EQ(0, symlink("conf/site.ini", m_src.File("app/linked.ini").c_str()));
    ASSERT_EQ(0, symlink("conf", m_src.File("app/more").c_str()));
    const std::string manifest = R"({"app": "app", "product_name": "Tool"})";
    CRun run = PackManifest(manifest);
    ASSERT_EQ(0, run.status) << run.errors;
    CReadBack package(Output());
    // Each link is replaced by what it leads to: linked.ini becomes a file, and more/ becomes a
    // folder with its own copy of site.ini.
    std::vector<std::string> expected = {"app/",           "app/conf/", "app/conf/site.ini",
                                         "app/linked.ini", "app/more/", "app/more/site.ini",
                                         "app/run.sh"};
    EXPECT_EQ(expected, Names(package.Payload()));

    // ".." from inside conf leads back to app, a folder above the link, so following it would
    // never end; the packer refuses it.
    ASSERT_EQ(0, symlink("..", m_src.File("app/conf/up").c_str()));
    run = PackManifest(manifest, {"-o", Output("loop.run")});
    EXPECT_NE(0, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("links back to a folder above it")) << run.errors;

    // The loop link is removed first, so the next run fails only on the broken link.
    unlink(m_src.File("app/conf/up").c_str());
    ASSERT_EQ(0, symlink("nowhere", m_src.File("app/broken").c_str()));
    run = PackManifest(manifest, {"-o", Output("broken.run")});
    EXPECT_NE(0, run.status);
    EXPECT_NE(std::string::npos, run.errors.find(m_src.File("app/broken") + " is a link to nothing"))
        << run.errors;
    // Neither failing run leaves a file at its output name.
    EXPECT_FALSE(FileExists(Output("loop.run")));
    EXPECT_FALSE(FileExists(Output("broken.run")));
}

// A link that leads out of the application folder packs files nobody chose:
// refused with the link's name, or followed with a notice when asked.
TEST_F(PackManifestTest, LinksOutsideTheFolderNeedAnOption)
{
    TempFolder outside;
    ASSERT_TRUE(WriteFile(outside.File("secret.ini"), "b=2\n"));
    ASSERT_EQ(0, symlink(outside.File("secret.ini").c_str(), m_src.File("app/outside.ini").c_str()));
    ASSERT_EQ(0, symlink(outside.Path().c_str(), m_src.File("app/shared").c_str()));
    const std::string manifest = R"({"app": "app", "product_name": "Tool"})";
    CRun run = PackManifest(manifest);
    // Refusing a link outside the folder is an ordinary packing failure with status 1, not a usage
    // error.
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("outside the application folder")) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find("--follow-outside-links")) << run.errors;
    EXPECT_FALSE(FileExists(Output()));

    run = PackManifest(manifest, {"--follow-outside-links"});
    ASSERT_EQ(0, run.status) << run.errors;
    // With the option, packing succeeds, and each outside link is still reported on stderr with a
    // notice.
    for (const char* link : {"app/outside.ini", "app/shared"})
        EXPECT_NE(std::string::npos, run.errors.find("notice: " + m_src.File(link) + " is a link to"))
            << run.errors;
    CReadBack package(Output());
    std::vector<std::string> names = Names(package.Payload());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "app/outside.ini"));
    // The outside folder's contents are packed under the link's name.
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "app/shared/secret.ini"));
}

// Names reach the installer whole in both formats; one longer than it reads
// is refused by the packer rather than cut on the way.
TEST_F(PackManifestTest, LongNamesArriveWholeOrAreRefused)
{
    // "app/" plus 110 n's plus "-one.txt" is 122 bytes, longer than the 100-byte name field of a
    // classic tar header. Both names share their first 110 bytes, so cutting them would make them
    // collide and one lookup below would fail.
    const std::string stem(110, 'n');
    ASSERT_TRUE(WriteFile(m_src.File("app/" + stem + "-one.txt"), "one"));
    ASSERT_TRUE(WriteFile(m_src.File("app/" + stem + "-two.txt"), "two"));
    const std::string manifest = R"({"app": "app", "product_name": "Tool"})";
    for (bool zip : {false, true}) {
        std::vector<std::string> extra = {"-o", Output(zip ? "zip.run" : "tgz.run")};
        if (zip)
            extra.push_back("--zip");
        CRun run = PackManifest(manifest, extra);
        ASSERT_EQ(0, run.status) << run.errors;
        CReadBack package(Output(zip ? "zip.run" : "tgz.run"));
        std::vector<CEntry> payload = package.Payload();
        std::map<std::string, std::string> contents;
        for (const CEntry& entry : payload)
            contents[entry.name] = entry.content;
        EXPECT_EQ("one", contents["app/" + stem + "-one.txt"]) << zip;
        EXPECT_EQ("two", contents["app/" + stem + "-two.txt"]) << zip;
    }

    std::string deep = m_src.File("app");
    // Each of the six components has 200 bytes. The payload name "app" plus 6 × 201 plus
    // "/file.txt" comes to 1218 bytes, over the 1023-byte limit.
    for (int level = 0; level < 6; ++level) {
        deep += "/" + std::string(200, static_cast<char>('a' + level));
        ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
    }
    ASSERT_TRUE(WriteFile(deep + "/file.txt", "deep"));
    CRun run = PackManifest(manifest, {"--zip", "-o", Output("deep.run")});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("at most 1023 bytes")) << run.errors;
    EXPECT_FALSE(FileExists(Output("deep.run")));
}

TEST_F(PackManifestTest, FailuresLeaveNoOutput)
{
    // One archive holds an entry that leaves its folder, the other holds a link to an absolute
    // path. Both are refused when given as --payload.
    ASSERT_TRUE(WriteFile(m_src.File("evil.tar.gz"), MakeTarGz({{"../evil.php", "<?php"}})));
    ASSERT_TRUE(WriteFile(m_src.File("link.tar.gz"),
                          MakeTarGz({{"a/", ""}, {"a/passwd", "/etc/passwd", -1, TestEntryType::Symlink}})));
    ASSERT_TRUE(WriteFile(m_src.File("plain.txt"), "not an archive"));
    // "taken" serves as an output that is already a folder. It is also the only entry m_out may
    // hold after each case.
    ASSERT_EQ(0, mkdir(m_out.File("taken").c_str(), 0755));
    const std::string good = R"({"app": "app", "product_name": "Tool"})";

    struct Case {
        const char* what;
        std::string manifest;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing app folder",
         R"({"app": "gone", "product_name": "Tool"})",
         {},
         "key \"app\": " + m_src.File("gone")},
        {"missing --app folder", good, {"--app", m_src.File("nope")}, m_src.File("nope")},
        {"missing document",
         R"({"app": "app", "product_name": "Tool", "readme": "R.txt"})",
         {},
         m_src.File("R.txt")},
        {"unknown key",
         R"({"app": "app", "product_name": "Tool", "colour": "red"})",
         {},
         "key \"colour\": unknown key"},
        {"wrong type",
         R"({"app": "app", "product_name": ["Tool"]})",
         {},
         "key \"product_name\": must be a string"},
        {"config file not packed",
         R"({"app": "app", "product_name": "Tool", "config_files": {"x.php": ""}})",
         {},
         "key \"config_files.x.php\": not a file in the payload"},
        {"bad catalog",
         R"({"app": "app", "product_name": "Tool", "catalogs": {"de": "plain.txt"}})",
         {},
         "catalogs.de"},
        {"payload leaving its folder", good, {"--payload", m_src.File("evil.tar.gz")}, "\"../evil.php\""},
        {"payload with a link", good, {"--payload", m_src.File("link.tar.gz")}, "\"a/passwd\" is a link"},
        {"payload not an archive",
         good,
         {"--payload", m_src.File("plain.txt")},
         "neither a tar.gz nor a ZIP"},
        {"missing stub", good, {"--stub", m_src.File("no-stub")}, m_src.File("no-stub")},
        {"output folder missing",
         good,
         {"-o", m_out.File("no/such/dir/setup.run")},
         m_out.File("no/such/dir/setup.run")},
        {"output is a folder", good, {"-o", m_out.File("taken")}, m_out.File("taken")},
    };
    // Every case fails with status 1, and its message must name the key or path at fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRun run = PackManifest(c.manifest, c.extra);
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.errors.find(c.message)) << run.errors;
        // Nothing at the output's name and no half-written file beside it.
        EXPECT_EQ(std::vector<std::string>{"taken"}, FolderEntries(m_out.Path()));
    }
    // A usage error is told apart.
    EXPECT_EQ(2, RunProgram(PACK_PATH, {"--manifest", m_src.File("m.json")}).status);
}

TEST_F(PackManifestTest, TheInstallationExecutableRuns)
{
    // The extra --stub repeats the default stub, so the output begins with a runnable program.
    CRun packed = PackManifest(R"({"app": "app", "product_name": "Tool"})", {"--stub", STUB_PATH});
    ASSERT_EQ(0, packed.status) << packed.errors;

    TempFolder tmp;
    // TMPDIR points at a fresh folder, and TESSALY_DRIVER points the executable at the fake
    // driver. The record file shows what that driver received.
    CRun run = RunProgram(Output(), {},
                          {{"TMPDIR", tmp.Path()},
                           {"TESSALY_DRIVER", FAKE_DRIVER_PATH},
                           {"FAKE_DRIVER_MODE", "release"},
                           {"FAKE_DRIVER_RECORD", tmp.File("record")}});
    EXPECT_EQ(0, run.status) << run.errors;
    // The driver was handed the installation executable, the package's home.
    std::string record = ReadFile(tmp.File("record"));
    // The driver gets the installation executable's path as its first argument, on its own line of
    // the record.
    EXPECT_NE(std::string::npos, record.find("argv1 " + Output() + "\n")) << record;
}

} // namespace

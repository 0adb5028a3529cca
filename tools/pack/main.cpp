// tessaly-pack: builds an installation executable from an application (a
// folder or a finished tar.gz/ZIP payload) and a JSON manifest.
#include "DescriptorWriter.h"
#include "Manifest.h"
#include "PackError.h"
#include "PackFiles.h"
#include "PackageAssembler.h"
#include "PayloadWriter.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef TESSALY_DEFAULT_SERVER_DIR
// A build can set another default server folder with -DTESSALY_DEFAULT_SERVER_DIR; the usage text
// shows it too.
#define TESSALY_DEFAULT_SERVER_DIR "server"
#endif

namespace
{

const char kUsage[] =
    "Usage: tessaly-pack --manifest MANIFEST.json [--app DIR | --payload FILE.tar.gz|FILE.zip] [--zip]\n"
    "                    [--follow-outside-links] [--stub PATH] [--driver PATH | --no-driver]\n"
    "                    [--server-dir DIR] -o OUTPUT\n"
    "\n"
    "  --manifest FILE   the package's settings (see tools/pack/README.md)\n"
    "  --app DIR         the application folder (default: the manifest's \"app\")\n"
    "  --payload FILE    an existing tar.gz or ZIP of the application instead\n"
    "  --zip             pack the application folder as ZIP instead of tar.gz\n"
    "  --follow-outside-links\n"
    "                    pack what links leading out of the application folder point to\n"
    "                    (a notice per link); without it such a link is an error\n"
    "  --stub PATH       the stub program (default: tessaly-stub beside tessaly-pack)\n"
    "  --driver PATH     the driver the installation executable carries and runs\n"
    "                    (default: tessaly-driver beside tessaly-pack)\n"
    "  --no-driver       carry no driver: the executable then runs the tessaly-driver\n"
    "                    beside it or the one $TESSALY_DRIVER names\n"
    "  --server-dir DIR  default server-side helper files (default: " TESSALY_DEFAULT_SERVER_DIR ")\n"
    "  -o, --output FILE the installation executable to write\n";

// Filled by ParseOptions; a repeated option keeps its last value.
struct COptions {
    std::string manifest;
    std::string app;
    std::string payload;
    bool zip = false;
    bool followOutsideLinks = false;
    std::string stub;
    std::string driver;
    bool noDriver = false;
    // driverGiven, not an empty driver, records that --driver was used, so "--driver ''" still
    // reaches RequireFile and fails there.
    bool driverGiven = false;
    std::string serverDir = TESSALY_DEFAULT_SERVER_DIR;
    std::string output;
};

// A usage error, as opposed to a packing failure: main prints the usage text after it and exits
// with 2.
class CUsageError : public CPackError
{
  public:
    using CPackError::CPackError;
};

std::string OwnFolder()
{
    char buffer[PATH_MAX + 1];
    // /proc/self/exe names the running executable on Linux. readlink adds no terminating NUL, so
    // the length bounds the string; on failure the current folder "." is used.
    ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return ".";
    return pack::FolderOf(std::string(buffer, static_cast<size_t>(length)));
}

// The payload's top folder: the package folder name when the manifest sets
// one (the manifest checks it is one plain name), else the application
// folder's own name.
std::string PayloadTopFolder(const pack::CPackManifest& manifest, const std::string& app)
{
    if (!manifest.packageFolder.empty())
        return manifest.packageFolder;
    // Trailing slashes are dropped but a lone "/" is kept. So "/srv/myapp/" gives "myapp", while
    // "/", ".", ".." or an empty path give "app".
    std::string folder = app;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string::size_type slash = folder.rfind('/');
    std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return "app";
    return name;
}

COptions ParseOptions(int argc, char** argv)
{
    COptions options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Each call takes the next argument and moves i past it, so a value is never read as an
        // option; a missing one is a usage error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw CUsageError(option + " needs a value");
            return argv[++i];
        };
        if (option == "--manifest")
            options.manifest = value();
        else if (option == "--app")
            options.app = value();
        else if (option == "--payload")
            options.payload = value();
        else if (option == "--zip")
            options.zip = true;
        else if (option == "--follow-outside-links")
            options.followOutsideLinks = true;
        else if (option == "--stub")
            options.stub = value();
        else if (option == "--driver") {
            options.driver = value();
            options.driverGiven = true;
        } else if (option == "--no-driver")
            options.noDriver = true;
        else if (option == "--server-dir")
            options.serverDir = value();
        else if (option == "-o" || option == "--output")
            options.output = value();
        else
            throw CUsageError("unknown option " + option);
    }
    // Checks come after the loop so the options may be given in any order.
    if (options.manifest.empty())
        throw CUsageError("--manifest is required");
    if (options.output.empty())
        throw CUsageError("-o OUTPUT is required");
    if (!options.app.empty() && !options.payload.empty())
        throw CUsageError("give --app or --payload, not both");
    if (options.zip && !options.payload.empty())
        throw CUsageError("--zip packs an application folder; a --payload is used as it is");
    if (options.driverGiven && options.noDriver)
        throw CUsageError("give --driver or --no-driver, not both");
    // The default stub is looked up beside this program; whether it exists is checked later in
    // Pack.
    if (options.stub.empty())
        options.stub = OwnFolder() + "/tessaly-stub";
    return options;
}

// The driver the installation executable carries: the one given, else the
// one beside tessaly-pack. Without either it carries none and says so, as
// such an executable runs only where a driver lies beside it.
std::string ChooseDriver(const COptions& options)
{
    // The empty string is how CPackageParts says the executable carries no driver; --no-driver
    // gives it without the notice.
    if (options.noDriver)
        return std::string();
    if (options.driverGiven) {
        pack::RequireFile(options.driver, "driver (--driver)");
        return options.driver;
    }
    std::string beside = OwnFolder() + "/tessaly-driver";
    if (pack::IsRegularFile(beside))
        return beside;
    fprintf(stderr,
            "tessaly-pack: notice: no tessaly-driver beside tessaly-pack, so the installation executable "
            "carries none and runs only with a tessaly-driver beside it or named by TESSALY_DRIVER (give "
            "--driver PATH, or --no-driver to silence this)\n");
    return std::string();
}

// The manifest's choice, else the server folder's file of that name when
// there is one, else nothing.
std::string ChooseHelper(const pack::CHelperFile& helper, const std::string& serverDir,
                         const char* defaultName)
{
    // NAMED and NONE are the manifest's explicit choices. Any other state falls back to a regular
    // file of the default name in serverDir, for example "server/ping.php".
    if (helper.state == pack::CHelperFile::NAMED)
        return helper.path;
    if (helper.state == pack::CHelperFile::NONE)
        return std::string();
    std::string candidate = serverDir + "/" + defaultName;
    return pack::IsRegularFile(candidate) ? candidate : std::string();
}

void Pack(const COptions& options)
{
    pack::CPackManifest manifest = pack::LoadManifest(options.manifest);

    // --app wins over the manifest's "app"; the error message then tells whether the folder came
    // from the command line or the manifest key.
    std::string app = options.app.empty() ? manifest.app : options.app;
    if (app.empty() && options.payload.empty())
        throw CPackError("no application: give --app DIR, --payload FILE or the manifest key \"app\"");
    // The application source and the stub are checked before the work folder is created, so a
    // wrong path fails before anything is packed.
    if (!options.payload.empty())
        pack::RequireFile(options.payload, "payload");
    else if (options.app.empty())
        pack::RequireFolder(app, manifest.path + ": key \"app\"");
    else
        pack::RequireFolder(app, "application folder");
    pack::RequireFile(options.stub, "stub (give --stub PATH)");
    std::string driver = ChooseDriver(options);

    pack::CHelperFiles helpers;
    helpers.helperScript = ChooseHelper(manifest.helperScript, options.serverDir, "ping.php");
    helpers.encodedTestFile = ChooseHelper(manifest.encodedTestFile, options.serverDir, "encoded-test-1.php");
    helpers.encodedTestFile2 =
        ChooseHelper(manifest.encodedTestFile2, options.serverDir, "encoded-test-2.php");
    helpers.configTestFile = ChooseHelper(manifest.configTestFile, options.serverDir, "config-test.php");
    helpers.unpackScript = ChooseHelper(manifest.unpackScript, options.serverDir, "unpack.php");

    // Only the paths, the keys of configFiles, are passed on; the summary then carries their
    // digests to CDescriptorWriter.
    std::set<std::string> wanted;
    for (const auto& config : manifest.configFiles)
        wanted.insert(config.first);

    // The work folder and its files live until Pack returns, after Assemble has read them; its
    // destructor then deletes them, also when an exception leaves Pack.
    pack::CWorkFolder work;
    pack::CPackageParts parts;
    parts.stub = options.stub;
    parts.driver = driver;
    parts.descriptor = work.File("descriptor");
    parts.locale = work.File("locale.tar.gz");

    pack::CPayloadWriter payloadWriter(wanted);
    payloadWriter.FollowOutsideLinks(options.followOutsideLinks);
    pack::CPayloadSummary summary;
    if (options.payload.empty()) {
        parts.payload = work.File("payload");
        auto format = options.zip ? pack::EArchiveFormat::ZIP : pack::EArchiveFormat::TAR_GZ;
        summary = payloadWriter.WriteFolder(app, PayloadTopFolder(manifest, app), format, parts.payload);
    } else {
        // A given payload is packed as it is, only scanned for its summary.
        parts.payload = options.payload;
        summary = payloadWriter.ScanArchive(options.payload);
    }
    pack::CPayloadWriter::WriteLocale(manifest.translations, parts.locale);

    // The descriptor is written after the payload because it takes the summary; work.File("") is
    // the work folder's path with a trailing "/".
    pack::CDescriptorWriter(manifest, summary, helpers, work.File("")).Write(parts.descriptor);
    pack::CPackageAssembler().Assemble(parts, options.output);

    // Item count and bytes come from the summary, that is from what was packed or scanned.
    printf("%s: %lld items, %lld bytes\n", options.output.c_str(), static_cast<long long>(summary.itemCount),
           static_cast<long long>(summary.totalBytes));
}

} // namespace

int main(int argc, char** argv)
{
    // --help is looked for before parsing, so it works even beside missing or wrong options.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
    }
    // Exit codes are 0 on success, 2 for usage errors and 1 for any other failure. CUsageError is
    // caught before CPackError since it derives from it, and std::exception catches the rest, such
    // as std::bad_alloc.
    try {
        Pack(ParseOptions(argc, argv));
    } catch (const CUsageError& error) {
        fprintf(stderr, "tessaly-pack: %s\n\n%s", error.what(), kUsage);
        return 2;
    } catch (const CPackError& error) {
        fprintf(stderr, "tessaly-pack: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        fprintf(stderr, "tessaly-pack: %s\n", error.what());
        return 1;
    }
    return 0;
}

#pragma once
// The packager's manifest: a JSON object that sets every descriptor item by a
// readable key. Paths in it are relative to the manifest's folder; the loaded
// manifest holds them resolved. tools/pack/README.md lists the keys.
#include "package/DescriptorItems.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pack
{

struct CFlagName {
    const char* name;
    EDescriptorItem item;
};

// Every flag the manifest can set under "flags", in descriptor order.
extern const CFlagName kFlagNames[];
extern const int kFlagCount;

// A server-side helper file: named by the manifest, switched off with null,
// or left to the default from the server folder.
struct CHelperFile {
    enum EState { DEFAULT, NAMED, NONE };
    EState state = DEFAULT;
    std::string path;
};

struct CPlugin {
    std::string folder;
    std::vector<std::string> files;
};

using CPathPairs = std::vector<std::pair<std::string, std::string>>;

struct CPackManifest {
    std::string path;   // the manifest file
    std::string folder; // its folder, which relative paths start from

    std::string app; // application folder (not checked); empty when the manifest names none

    std::string productName;
    std::string productVersion;
    std::string packagerVersion = "4.1.0";
    int32_t packageId = 0;
    std::string packageFolder;
    std::string launchPage;
    std::string helpSite;
    std::string manufacturerEmail;
    std::string postInstallPage;
    std::string defaultLanguage;

    std::string licence;
    std::string readme;
    std::string notes; // a file, or an http(s) address when notesIsAddress
    bool notesIsAddress = false;

    CHelperFile helperScript;
    CHelperFile encodedTestFile;
    CHelperFile encodedTestFile2;
    CHelperFile configTestFile;
    CHelperFile unpackScript;

    std::map<int32_t, bool> flags; // by descriptor item; every flag present

    CPathPairs permissions; // (path in the package, octal mode), manifest order
    CPathPairs configFiles; // (path in the package, mode after saving or "")

    std::map<int32_t, std::string> pictures; // picture key -> PNG file
    std::vector<CPlugin> plugins;
    CPathPairs catalogs;      // (language, .po file)
    std::string translations; // folder of language folders; empty when none
};

// Reads and checks the manifest. Throws CPackError naming the key and the
// reason (unknown key, wrong type, bad value) or the unreadable file.
CPackManifest LoadManifest(const std::string& path);

// Parses manifest text; folder is where relative paths start. Used by
// LoadManifest and by tests.
CPackManifest ParseManifest(const std::string& text, const std::string& folder, const std::string& name);

} // namespace pack

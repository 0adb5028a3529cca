/*
 * Turns manifest JSON into a checked CPackManifest. Read parses the text as an ordered JSON object
 * and sends each top-level key through a table of lambdas, one per known key, that fill the
 * manifest; an unknown key fails. The reader's helpers share m_folder, from which relative paths
 * are resolved, and m_name, which starts every error message, and each failure throws CPackError
 * naming the offending key and the reason. LoadManifest first requires the file to exist, then
 * parses it with the file's folder and records its path.
 */
#include "Manifest.h"

#include "PackError.h"
#include "PackFiles.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace pack
{

// Lookups scan this table for an exact name match; the item value is the descriptor key the flag
// is stored under.
const CFlagName kFlagNames[] = {
    {"encoded_files", ITEM_ENCODED_FILES},
    {"all_binary", ITEM_ALL_BINARY},
    {"upload_as_archive", ITEM_UPLOAD_AS_ARCHIVE},
    {"post_install_interactive", ITEM_POST_INSTALL_INTERACTIVE},
    {"permissions_warning", ITEM_PERMISSIONS_WARNING},
    {"use_server_permissions", ITEM_USE_SERVER_PERMISSIONS},
    {"second_permission_flag", ITEM_SECOND_PERMISSION_FLAG},
    {"post_install_after_configuration", ITEM_POST_INSTALL_AFTER_CONFIGURATION},
    {"relay_loaders", ITEM_RELAY_LOADERS},
    {"folder_name_may_change", ITEM_FOLDER_NAME_MAY_CHANGE},
    {"local_installation_allowed", ITEM_LOCAL_INSTALLATION_ALLOWED},
    {"picture_has_title", ITEM_PICTURE_HAS_TITLE},
    {"notes_external", ITEM_NOTES_EXTERNAL},
    {"driver_mismatch", ITEM_DRIVER_MISMATCH},
};
// Derived from the array size, so adding a row to the table also raises the count.
const int kFlagCount = sizeof kFlagNames / sizeof kFlagNames[0];

namespace
{

using json = nlohmann::ordered_json;

// A picture file must begin with exactly these eight bytes.
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

class CManifestReader
{
  public:
    CManifestReader(const std::string& folder, const std::string& name) : m_folder(folder), m_name(name) {}

    CPackManifest Read(const std::string& text);

  private:
    // Being noreturn lets callers such as ReadPictures leave a variable unset on a failing branch.
    [[noreturn]] void Fail(const std::string& key, const std::string& why) const
    {
        throw CPackError(m_name + ": key \"" + key + "\": " + why);
    }

    // Fractional numbers are tested before is_number, which is also true for them; for example 3.5
    // gives "a fractional number", 7 gives "a number" and [1] gives "an array".
    static std::string Describe(const json& value)
    {
        if (value.is_number_float())
            return "a fractional number";
        if (value.is_number())
            return "a number";
        if (value.is_boolean())
            return "true or false";
        if (value.is_null())
            return "null";
        return std::string(value.is_array() ? "an " : "a ") + value.type_name();
    }

    // The message reads like "must be a string, not a number".
    void Expect(const std::string& key, const json& value, bool ok, const std::string& wanted) const
    {
        if (!ok)
            Fail(key, "must be " + wanted + ", not " + Describe(value));
    }

    std::string String(const std::string& key, const json& value) const
    {
        Expect(key, value, value.is_string(), "a string");
        std::string text = value.get<std::string>();
        // A JSON escape can put a NUL inside a string, so such strings are rejected here.
        if (text.find('\0') != std::string::npos)
            Fail(key, "must not hold a NUL character");
        return text;
    }

    std::string NonEmptyString(const std::string& key, const json& value) const
    {
        std::string text = String(key, value);
        if (text.empty())
            Fail(key, "must not be empty");
        return text;
    }

    std::string ExistingFile(const std::string& key, const json& value) const
    {
        // The path is resolved against the manifest's folder before RequireFile checks it, and its
        // error names the key.
        std::string path = ResolvePath(m_folder, NonEmptyString(key, value));
        RequireFile(path, m_name + ": key \"" + key + "\"");
        return path;
    }

    std::string ExistingFolder(const std::string& key, const json& value) const
    {
        std::string path = ResolvePath(m_folder, NonEmptyString(key, value));
        RequireFolder(path, m_name + ": key \"" + key + "\"");
        return path;
    }

    // A mode is three or four octal digits: "644" and "0755" pass, "75" and "888" fail; an empty
    // string passes only when allowEmpty is set.
    std::string Mode(const std::string& key, const json& value, bool allowEmpty) const
    {
        std::string mode = String(key, value);
        if (mode.empty() && allowEmpty)
            return mode;
        bool octal =
            mode.size() >= 3 && mode.size() <= 4 && mode.find_first_not_of("01234567") == std::string::npos;
        if (!octal)
            Fail(key, "\"" + mode + "\" is not an octal mode such as \"644\"");
        return mode;
    }

    // A name that becomes one folder or file name on the user's machine.
    void CheckPlainName(const std::string& key, const std::string& name) const
    {
        // Both slash kinds are refused, along with "." and "..", so the name cannot climb out of
        // or into another folder.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\\') != std::string::npos)
            Fail(key, "\"" + name + "\" must be a single folder or file name");
    }

    // A path inside the installed application; it must stay inside it.
    void CheckPackagePath(const std::string& key, const std::string& path) const
    {
        // Each "/"-separated part is checked: "a//b", "a/./b" and "../x" fail, while a trailing
        // slash as in "a/" passes because the last, empty part has no slash after it.
        if (path.empty())
            Fail(key, "a path must not be empty");
        if (path[0] == '/')
            Fail(key, "\"" + path + "\" must be relative to the application folder");
        std::string::size_type start = 0;
        while (start < path.size()) {
            std::string::size_type slash = path.find('/', start);
            std::string part =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part == ".." || part == "." || (part.empty() && slash != std::string::npos))
                Fail(key, "\"" + path + "\" must not hold empty, \".\" or \"..\" parts");
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }

    CPathPairs PathMap(const std::string& key, const json& value, bool emptyModeAllowed) const
    {
        // Keys are checked as package paths and values as modes; the pairs keep manifest order.
        Expect(key, value, value.is_object(), "an object of path: mode");
        CPathPairs pairs;
        for (const auto& item : value.items()) {
            std::string inner = key + "." + item.key();
            CheckPackagePath(inner, item.key());
            pairs.emplace_back(item.key(), Mode(inner, item.value(), emptyModeAllowed));
        }
        return pairs;
    }

    CHelperFile Helper(const std::string& key, const json& value) const
    {
        CHelperFile helper;
        // JSON null switches the helper off; any other value must name an existing file, and an
        // absent key leaves the DEFAULT state.
        if (value.is_null()) {
            helper.state = CHelperFile::NONE;
            return helper;
        }
        helper.state = CHelperFile::NAMED;
        helper.path = ExistingFile(key, value);
        return helper;
    }

    void ReadFlags(const json& value, CPackManifest& manifest) const
    {
        // Only the flags named here are changed; the rest keep the false set in Read. An unknown
        // name or a non-boolean value fails.
        Expect("flags", value, value.is_object(), "an object of flag: true or false");
        for (const auto& item : value.items()) {
            std::string key = "flags." + item.key();
            const CFlagName* found = nullptr;
            for (int i = 0; i < kFlagCount; ++i)
                if (item.key() == kFlagNames[i].name)
                    found = &kFlagNames[i];
            if (!found)
                Fail(key, "unknown flag");
            Expect(key, item.value(), item.value().is_boolean(), "true or false");
            manifest.flags[found->item] = item.value().get<bool>();
        }
    }

    void ReadPictures(const json& value, CPackManifest& manifest) const
    {
        // Both pictures are optional, and each is stored under its picture key.
        Expect("pictures", value, value.is_object(), "an object with \"side\" and/or \"motif2\"");
        for (const auto& item : value.items()) {
            std::string key = "pictures." + item.key();
            int32_t pictureKey;
            if (item.key() == "side")
                pictureKey = PICTURE_SIDE;
            else if (item.key() == "motif2")
                pictureKey = PICTURE_MOTIF2;
            else
                Fail(key, "unknown picture (use \"side\" or \"motif2\")");
            std::string path = ExistingFile(key, item.value());
            // The whole file is read just to compare its head; a file shorter than eight bytes
            // yields a shorter head, which fails the comparison.
            std::string head = ReadWholeFile(path).substr(0, sizeof kPngSignature);
            if (head != std::string(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature))
                Fail(key, path + " is not a PNG image");
            manifest.pictures[pictureKey] = path;
        }
    }

    void ReadPlugins(const json& value, CPackManifest& manifest) const
    {
        // Each entry needs both "folder" and "files" and no other key; an empty "files" array is
        // accepted.
        Expect("plugins", value, value.is_array(), "an array of {\"folder\", \"files\"}");
        std::set<std::string> folders;
        for (size_t i = 0; i < value.size(); ++i) {
            const json& entry = value[i];
            std::string key = "plugins[" + std::to_string(i) + "]";
            Expect(key, entry, entry.is_object(), "an object with \"folder\" and \"files\"");
            CPlugin plugin;
            bool hasFolder = false;
            bool hasFiles = false;
            for (const auto& item : entry.items()) {
                std::string inner = key + "." + item.key();
                if (item.key() == "folder") {
                    plugin.folder = String(inner, item.value());
                    CheckPlainName(inner, plugin.folder);
                    hasFolder = true;
                } else if (item.key() == "files") {
                    Expect(inner, item.value(), item.value().is_array(), "an array of file paths");
                    std::set<std::string> names;
                    for (size_t j = 0; j < item.value().size(); ++j) {
                        std::string fileKey = inner + "[" + std::to_string(j) + "]";
                        std::string path = ExistingFile(fileKey, item.value()[j]);
                        // Files in one plug-in must differ in base name, since only that name is
                        // kept beside the bytes, so "a/x.so" and "b/x.so" clash.
                        if (!names.insert(BaseName(path)).second)
                            Fail(fileKey, "a second file named \"" + BaseName(path) + "\"");
                        plugin.files.push_back(path);
                    }
                    hasFiles = true;
                } else {
                    Fail(inner, "unknown key");
                }
            }
            if (!hasFolder)
                Fail(key + ".folder", "missing");
            if (!hasFiles)
                Fail(key + ".files", "missing");
            // Two plug-ins may not share a folder.
            if (!folders.insert(plugin.folder).second)
                Fail(key + ".folder", "a second plug-in in \"" + plugin.folder + "\"");
            manifest.plugins.push_back(plugin);
        }
    }

    void ReadCatalogs(const json& value, CPackManifest& manifest) const
    {
        Expect("catalogs", value, value.is_object(), "an object of language: .po file");
        for (const auto& item : value.items()) {
            std::string key = "catalogs." + item.key();
            // The language must be a plain name because it becomes the .mo file name when catalogs
            // are compiled.
            CheckPlainName(key, item.key());
            manifest.catalogs.emplace_back(item.key(), ExistingFile(key, item.value()));
        }
    }

    std::string m_folder;
    std::string m_name;
};

CPackManifest CManifestReader::Read(const std::string& text)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        throw CPackError(m_name + ": not valid JSON: " + error.what());
    }
    if (!root.is_object())
        throw CPackError(m_name + ": the manifest must be a JSON object");

    // Relative paths in the helpers start from this folder.
    CPackManifest manifest;
    manifest.folder = m_folder;
    // Seeding every flag with false makes each flag present in the result whether or not the
    // manifest names it.
    for (int i = 0; i < kFlagCount; ++i)
        manifest.flags[kFlagNames[i].item] = false;

    using Reader = std::function<void(const std::string&, const json&)>;
    // Each lambda writes straight into manifest by reference, so a key's value is checked and
    // stored as soon as it is reached.
    const std::map<std::string, Reader> readers = {
        // Checked by the caller: --app or --payload may stand in for it.
        {"app", [&](const std::string& k,
                    const json& v) { manifest.app = ResolvePath(m_folder, NonEmptyString(k, v)); }},
        {"product_name",
         [&](const std::string& k, const json& v) { manifest.productName = NonEmptyString(k, v); }},
        {"product_version",
         [&](const std::string& k, const json& v) { manifest.productVersion = String(k, v); }},
        {"packager_version",
         [&](const std::string& k, const json& v) { manifest.packagerVersion = NonEmptyString(k, v); }},
        {"package_id",
         [&](const std::string& k, const json& v) {
             Expect(k, v, v.is_number_integer(), "a whole number");
             // Large unsigned values are compared as unsigned, since reading them as int64_t could
             // wrap; 4294967296 fails, while -5 and 2147483647 fit.
             if (v.is_number_unsigned() ? v.get<uint64_t>() > INT32_MAX
                                        : v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
                 Fail(k, "must fit in 32 bits");
             manifest.packageId = static_cast<int32_t>(v.get<int64_t>());
         }},
        {"package_folder",
         [&](const std::string& k, const json& v) {
             // An empty package folder is allowed; any other value must be a plain name.
             manifest.packageFolder = String(k, v);
             if (!manifest.packageFolder.empty())
                 CheckPlainName(k, manifest.packageFolder);
         }},
        {"launch_page", [&](const std::string& k, const json& v) { manifest.launchPage = String(k, v); }},
        {"help_site",
         [&](const std::string& k, const json& v) {
             manifest.helpSite = String(k, v);
             if (!manifest.helpSite.empty() && manifest.helpSite.rfind("https://", 0) != 0 &&
                 manifest.helpSite.rfind("http://", 0) != 0)
                 Fail(k, "must be an http:// or https:// address");
         }},
        {"manufacturer_email",
         [&](const std::string& k, const json& v) { manifest.manufacturerEmail = String(k, v); }},
        {"post_install_page",
         [&](const std::string& k, const json& v) { manifest.postInstallPage = String(k, v); }},
        {"default_language",
         [&](const std::string& k, const json& v) {
             manifest.defaultLanguage = String(k, v);
             if (!manifest.defaultLanguage.empty())
                 CheckPlainName(k, manifest.defaultLanguage);
         }},
        {"licence", [&](const std::string& k, const json& v) { manifest.licence = ExistingFile(k, v); }},
        {"readme", [&](const std::string& k, const json& v) { manifest.readme = ExistingFile(k, v); }},
        {"notes",
         [&](const std::string& k, const json& v) {
             std::string text = NonEmptyString(k, v);
             manifest.notesIsAddress = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
             manifest.notes = manifest.notesIsAddress ? text : ExistingFile(k, v);
         }},
        {"helper_script", [&](const std::string& k, const json& v) { manifest.helperScript = Helper(k, v); }},
        {"encoded_test_file",
         [&](const std::string& k, const json& v) { manifest.encodedTestFile = Helper(k, v); }},
        {"encoded_test_file_2",
         [&](const std::string& k, const json& v) { manifest.encodedTestFile2 = Helper(k, v); }},
        {"config_test_file",
         [&](const std::string& k, const json& v) { manifest.configTestFile = Helper(k, v); }},
        {"unpack_script", [&](const std::string& k, const json& v) { manifest.unpackScript = Helper(k, v); }},
        {"flags", [&](const std::string&, const json& v) { ReadFlags(v, manifest); }},
        {"permissions",
         [&](const std::string& k, const json& v) { manifest.permissions = PathMap(k, v, false); }},
        {"config_files",
         [&](const std::string& k, const json& v) { manifest.configFiles = PathMap(k, v, true); }},
        {"pictures", [&](const std::string&, const json& v) { ReadPictures(v, manifest); }},
        {"plugins", [&](const std::string&, const json& v) { ReadPlugins(v, manifest); }},
        {"catalogs", [&](const std::string&, const json& v) { ReadCatalogs(v, manifest); }},
        {"translations",
         [&](const std::string& k, const json& v) { manifest.translations = ExistingFolder(k, v); }},
    };

    // Keys are handled in document order, so the first unknown key ends the read.
    for (const auto& item : root.items()) {
        auto reader = readers.find(item.key());
        if (reader == readers.end())
            Fail(item.key(), "unknown key");
        reader->second(item.key(), item.value());
    }
    // product_name is the only key required: NonEmptyString already refuses an empty value, so
    // empty here means the key was absent.
    if (manifest.productName.empty())
        Fail("product_name", "missing");
    return manifest;
}

} // namespace

CPackManifest ParseManifest(const std::string& text, const std::string& folder, const std::string& name)
{
    // A fresh reader is made for each parse, so no state carries over between calls.
    return CManifestReader(folder, name).Read(text);
}

CPackManifest LoadManifest(const std::string& path)
{
    // The error for a missing manifest names it as "manifest".
    RequireFile(path, "manifest");
    CPackManifest manifest = ParseManifest(ReadWholeFile(path), FolderOf(path), path);
    // path is set only when loading from a file; ParseManifest leaves it empty.
    manifest.path = path;
    return manifest;
}

} // namespace pack

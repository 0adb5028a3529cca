/*
 * Loads the package's descriptor tree into the descriptor's fields in one pass. Texts, flags,
 * numbers, named documents, pictures and lists are read by key. Plug-in files and driver catalogs
 * are written beside the program, and the default language is handed to the locale files. The tree
 * stays open through all these reads, because ReadBlob unpacks blobs from it on demand, and it is
 * closed at the end.
 */
#include "package/PackageDescriptor.h"

#include "package/DescriptorItems.h"
#include "package/LocaleFiles.h"
#include "package/PathRules.h"
#include "package/TreeFile.h"
#include "platform/DynamicLibrary.h"

#include <algorithm>
#include <cctype>

namespace
{

std::string String(const CTreeFile& tree, int32_t key)
{
    return tree.get_value(key).GetString();
}

int32_t Integer(const CTreeFile& tree, int32_t key)
{
    return tree.get_value(key).GetInt();
}

bool Flag(const CTreeFile& tree, int32_t key)
{
    // Any nonzero integer counts as true.
    return tree.get_value(key).GetInt() != 0;
}

// The name and the content sit under two separate keys. The content key holds a blob reference
// that ReadBlob unpacks.
CNamedDocument SplitDocument(const CTreeFile& tree, int32_t nameKey, int32_t contentKey)
{
    CNamedDocument document;
    document.name = tree.get_value(nameKey).GetString();
    document.content = tree.ReadBlob(tree.get_value(contentKey).GetBlob());
    return document;
}

// One item holds both parts: child 1 is the content blob and child 2 is the name.
CNamedDocument GroupedDocument(const CTreeFile& tree, int32_t key)
{
    const CTreeItem& item = tree.get_item(key);
    CNamedDocument document;
    document.content = tree.ReadBlob(item.get_value(1).GetBlob());
    document.name = item.get_value(2).GetString();
    return document;
}

// A list's element i is the child keyed i, not the i-th child.
std::vector<std::string> StringList(const CTreeFile& tree, int32_t key)
{
    const CTreeItem& list = tree.get_item(key);
    std::vector<std::string> values;
    size_t count = list.GetChildCount();
    values.reserve(count);
    // Example: a list with three children yields the values at keys 0, 1 and 2.
    for (size_t i = 0; i < count; ++i) {
        values.push_back(list.get_value(static_cast<int32_t>(i)).GetString());
    }
    return values;
}

std::string Lower(std::string text)
{
    // Going through unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Shared libraries are what the platform loads; ".dll" stays for packages
// made for the other one (loading such a file simply fails).
bool IsLibraryName(const std::string& fileName)
{
    std::string lower = Lower(fileName);
    // Case is ignored, so "Plugin.SO" counts as a library.
    return lower.find(".so") != std::string::npos || lower.find(".dll") != std::string::npos;
}

} // namespace

CDescriptorPicture CPackageDescriptor::GetPicture(int key) const
{
    // A key with no picture gives a default-constructed picture.
    auto found = m_pictures.find(key);
    if (found == m_pictures.end()) {
        return CDescriptorPicture();
    }
    return found->second;
}

void CPackageDescriptor::LoadPictures(const CTreeFile& tree)
{
    m_pictures.clear();
    const CTreeItem& pictures = tree.get_item(ITEM_PICTURES);
    // Every key from PICTURE_SIDE to PICTURE_MOTIF2 is checked. A picture with no children or a
    // negative unpacked length stays out of the map, so GetPicture then answers the default.
    for (int key = PICTURE_SIDE; key <= PICTURE_MOTIF2; ++key) {
        const CTreeItem& picture = pictures.get_item(key);
        if (picture.GetChildCount() == 0) {
            continue;
        }
        CBlobRef ref = picture.get_value(1).GetBlob();
        if (ref.unpackedLength < 0) {
            continue;
        }
        CDescriptorPicture entry;
        entry.use = picture.get_value(2).GetInt() != 0;
        entry.bytes = tree.ReadBlob(ref);
        m_pictures[key] = entry;
    }
}

bool CPackageDescriptor::WritePlugins(const CTreeFile& tree, const std::string& programFolder)
{
    std::string pluginFolder = programFolder + "/Plugins";
    // If the plug-in folder cannot be made, the whole Load fails.
    if (!MakeFolder(pluginFolder)) {
        return false;
    }
    const CTreeItem& plugins = tree.get_item(ITEM_PLUGINS);
    size_t pluginCount = plugins.GetChildCount();
    for (size_t i = 0; i < pluginCount; ++i) {
        const CTreeItem& plugin = plugins.get_item(static_cast<int32_t>(i));
        std::string name = plugin.get_value(1).GetString();
        // A name that would leave the plug-in folder is refused.
        if (!IsPlainName(name)) {
            continue;
        }
        std::string folder = pluginFolder + "/" + name;
        if (!MakeFolder(folder)) {
            continue;
        }
        const CTreeItem& files = plugin.get_item(2);
        size_t fileCount = files.GetChildCount();
        for (size_t j = 0; j < fileCount; ++j) {
            const CTreeItem& file = files.get_item(static_cast<int32_t>(j));
            // The file's name is child 0, and its content is the file item's own value.
            std::string fileName = file.get_value(0).GetString();
            if (!IsPlainName(fileName)) {
                continue;
            }
            std::string path = folder + "/" + fileName;
            std::string bytes = tree.ReadBlob(file.GetValue().GetBlob());
            // A file that cannot be written stops the rest of this plug-in's files, but the next
            // plug-in is still written.
            if (!WriteWholeFile(path, bytes)) {
                break;
            }
            // Each library is loaded right after it is written, in the package's order, and
            // loading errors are ignored.
            if (IsLibraryName(fileName)) {
                LoadLibraryIgnoringErrors(path);
            }
        }
    }
    return true;
}

void CPackageDescriptor::WriteCatalogs(const CTreeFile& tree, const std::string& programFolder)
{
    std::string localeFolder = programFolder + "/locale";
    // The results of folder creation are ignored here. A missing folder shows up only as a failed
    // write, and that catalog is then skipped.
    MakeFolder(localeFolder);
    const CTreeItem& catalogs = tree.get_item(ITEM_DRIVER_CATALOGS);
    size_t count = catalogs.GetChildCount();
    for (size_t i = 0; i < count; ++i) {
        const CTreeItem& catalog = catalogs.get_item(static_cast<int32_t>(i));
        CBlobRef ref = catalog.get_value(1).GetBlob();
        // Empty catalogs are skipped as well as negative lengths, whereas pictures keep a length
        // of 0.
        if (ref.unpackedLength <= 0) {
            continue;
        }
        std::string language = catalog.get_value(2).GetString();
        if (!IsPlainName(language)) {
            continue;
        }
        std::string folder = localeFolder + "/" + language;
        MakeFolder(folder);
        MakeFolder(folder + "/LC_MESSAGES");
        // A catalog that cannot be written is skipped.
        WriteWholeFile(folder + "/LC_MESSAGES/driver.mo", tree.ReadBlob(ref));
    }
}

bool CPackageDescriptor::Load(CLocaleFiles& localeFiles, const std::string& programPath)
{
    CTreeFile tree;
    bool opened = tree.Open(m_descriptorFilePath);
    // intact does not stop the loading: every field is still read, and only the answer tells the
    // caller that the tree was unopened, damaged or empty.
    bool intact = opened && !tree.IsDamaged() && tree.GetRoot().GetChildCount() > 0;

    LoadPictures(tree);

    m_productName = String(tree, ITEM_PRODUCT_NAME);
    m_productVersion = String(tree, ITEM_PRODUCT_VERSION);
    m_packagerVersion = String(tree, ITEM_PACKAGER_VERSION);
    m_launchPage = String(tree, ITEM_LAUNCH_PAGE);
    m_helpSiteAddress = String(tree, ITEM_HELP_SITE_ADDRESS);
    m_packageFolderName = String(tree, ITEM_PACKAGE_FOLDER_NAME);
    m_licence = SplitDocument(tree, ITEM_LICENCE_NAME, ITEM_LICENCE_CONTENT);
    m_readme = SplitDocument(tree, ITEM_README_NAME, ITEM_README_CONTENT);
    m_notes = SplitDocument(tree, ITEM_NOTES_NAME, ITEM_NOTES_CONTENT);
    // A notes name that holds a web address counts as external, whatever the flag says.
    if (m_notes.name.find("http://") != std::string::npos ||
        m_notes.name.find("https://") != std::string::npos) {
        m_notesExternal = true;
    } else {
        m_notesExternal = Flag(tree, ITEM_NOTES_EXTERNAL);
    }
    m_helperScript = GroupedDocument(tree, ITEM_HELPER_SCRIPT);
    m_encodedTestFile = GroupedDocument(tree, ITEM_ENCODED_TEST_FILE);
    m_encodedTestFile2 = GroupedDocument(tree, ITEM_ENCODED_TEST_FILE_2);
    m_configTestFile = GroupedDocument(tree, ITEM_CONFIG_TEST_FILE);
    m_unpackScript = GroupedDocument(tree, ITEM_UNPACK_SCRIPT);

    m_packageId = Integer(tree, ITEM_PACKAGE_ID);
    m_itemCount = Integer(tree, ITEM_ITEM_COUNT);
    m_totalBytes = Integer(tree, ITEM_TOTAL_BYTES);
    m_encodedFiles = Flag(tree, ITEM_ENCODED_FILES);
    m_driverMismatch = Flag(tree, ITEM_DRIVER_MISMATCH);
    m_allBinary = Flag(tree, ITEM_ALL_BINARY);
    m_uploadAsArchive = Flag(tree, ITEM_UPLOAD_AS_ARCHIVE);
    m_postInstallInteractive = Flag(tree, ITEM_POST_INSTALL_INTERACTIVE);
    m_permissionsWarning = Flag(tree, ITEM_PERMISSIONS_WARNING);
    m_useServerPermissions = Flag(tree, ITEM_USE_SERVER_PERMISSIONS);
    m_postInstallAfterConfig = Flag(tree, ITEM_POST_INSTALL_AFTER_CONFIGURATION);
    m_relayLoaders = Flag(tree, ITEM_RELAY_LOADERS);
    m_folderNameMayChange = Flag(tree, ITEM_FOLDER_NAME_MAY_CHANGE);
    m_localInstallAllowed = Flag(tree, ITEM_LOCAL_INSTALLATION_ALLOWED);
    m_pictureHasTitle = Flag(tree, ITEM_PICTURE_HAS_TITLE);

    m_manufacturerEmail = String(tree, ITEM_MANUFACTURER_EMAIL);
    m_postInstallPage = String(tree, ITEM_POST_INSTALL_PAGE);

    std::string programFolder = ProgramFolderOf(programPath);
    // Plug-ins come before the catalogs, the default language and the permission lists. A plug-in
    // folder failure returns false before any of those are read.
    if (!WritePlugins(tree, programFolder)) {
        tree.Close();
        return false;
    }
    WriteCatalogs(tree, programFolder);

    m_defaultLanguage = String(tree, ITEM_DEFAULT_LANGUAGE);
    localeFiles.SetSecondLanguage(m_defaultLanguage);

    std::vector<std::string> paths = StringList(tree, ITEM_PERMISSION_PATHS);
    const CTreeItem& modes = tree.get_item(ITEM_PERMISSION_MODES);
    m_permissions.clear();
    // Modes are paired with paths by index, and the path list sets the count.
    for (size_t i = 0; i < paths.size(); ++i) {
        m_permissions.emplace_back(paths[i], modes.get_value(static_cast<int32_t>(i)).GetString());
    }
    m_secondPermissionFlag = Flag(tree, ITEM_SECOND_PERMISSION_FLAG);
    m_configFiles = StringList(tree, ITEM_CONFIG_FILES);
    m_configDigests = StringList(tree, ITEM_CONFIG_DIGESTS);
    m_configFilePermissions = StringList(tree, ITEM_CONFIG_FILE_PERMISSIONS);

    tree.Close();
    return intact;
}

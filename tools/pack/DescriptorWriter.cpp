/*
 * Builds the package descriptor in one pass: Write creates the tree file, adds items in a fixed
 * order from the manifest, the chosen helper files and the payload summary, then closes it.
 * Referenced files are read whole and stored as blobs, and catalogs are compiled into the work
 * folder first. The private helpers only add to m_tree, so they rely on Write having created it.
 * Any failure throws CPackError and leaves the descriptor unfinished.
 */
#include "DescriptorWriter.h"

#include "CatalogCompiler.h"
#include "PackError.h"
#include "PackFiles.h"

#include <climits>

namespace pack
{

namespace
{

// Items whose only purpose is to hold children carry this value, like the
// pictures item the tree starts with.
CTreeValue ContainerValue()
{
    return CTreeValue::Int32(0);
}

// Payload counts are stored as Int32 items, so a value below zero or above INT32_MAX, such as a
// total of 3,000,000,000 bytes, throws instead of being truncated.
int32_t CheckedInt32(int64_t value, const std::string& what)
{
    if (value < 0 || value > INT32_MAX)
        throw CPackError("the payload's " + what + " (" + std::to_string(value) +
                         ") does not fit the package format");
    return static_cast<int32_t>(value);
}

} // namespace

CTreeValue CDescriptorWriter::Blob(const std::string& bytes)
{
    CBlobRef ref = m_tree.WriteBlob(bytes, 1);
    // A negative offset is how WriteBlob reports a failed write.
    if (ref.offset < 0)
        throw CPackError("cannot write the descriptor (" + std::to_string(bytes.size()) + " bytes of data)");
    return CTreeValue::Blob(ref);
}

// The base name and the file bytes go into two sibling top-level items; an empty path adds
// neither.
void CDescriptorWriter::AddSplitDocument(int32_t nameKey, int32_t contentKey, const std::string& path)
{
    if (path.empty())
        return;
    m_tree.AddItem(nameKey, CTreeValue::String(BaseName(path)));
    m_tree.AddItem(contentKey, Blob(ReadWholeFile(path)));
}

void CDescriptorWriter::AddGroupedDocument(int32_t key, const std::string& path)
{
    if (path.empty())
        return;
    // The file is read and stored before its item is added, so an unreadable file throws before
    // any item for this key exists; child 1 holds the bytes, child 2 the base name.
    CTreeValue content = Blob(ReadWholeFile(path));
    CTreeItem& item = m_tree.AddItem(key, ContainerValue());
    item.AddChild(1, content);
    item.AddChild(2, CTreeValue::String(BaseName(path)));
}

void CDescriptorWriter::AddStringList(int32_t key, const std::vector<std::string>& values)
{
    // The list item is added even when values is empty; children are keyed 0, 1, 2 and so on in
    // vector order.
    CTreeItem& list = m_tree.AddItem(key, ContainerValue());
    for (size_t i = 0; i < values.size(); ++i)
        list.AddChild(static_cast<int32_t>(i), CTreeValue::String(values[i]));
}

void CDescriptorWriter::AddPictures()
{
    // A pictures item already in the tree is reused rather than added a second time.
    CTreeItem* pictures = m_tree.FindItem(ITEM_PICTURES);
    if (!pictures)
        pictures = &m_tree.AddItem(ITEM_PICTURES, ContainerValue());
    // The map yields pictures in ascending picture-key order; each entry holds the bytes under
    // child 1 and the Int32 1 under child 2.
    for (const auto& picture : m_manifest.pictures) {
        CTreeValue bytes = Blob(ReadWholeFile(picture.second));
        CTreeItem& entry = pictures->AddChild(picture.first, ContainerValue());
        entry.AddChild(1, bytes);
        entry.AddChild(2, CTreeValue::Int32(1));
    }
}

void CDescriptorWriter::AddPlugins()
{
    // With no plug-ins the plug-ins item is left out entirely.
    if (m_manifest.plugins.empty())
        return;
    CTreeItem& list = m_tree.AddItem(ITEM_PLUGINS, ContainerValue());
    for (size_t i = 0; i < m_manifest.plugins.size(); ++i) {
        const CPlugin& plugin = m_manifest.plugins[i];
        // Each plug-in is keyed by its index, with its folder under 1 and its files under 2; each
        // file item's value is the blob, with the base name as child 0.
        CTreeItem& item = list.AddChild(static_cast<int32_t>(i), ContainerValue());
        item.AddChild(1, CTreeValue::String(plugin.folder));
        CTreeItem& files = item.AddChild(2, ContainerValue());
        for (size_t j = 0; j < plugin.files.size(); ++j) {
            CTreeValue bytes = Blob(ReadWholeFile(plugin.files[j]));
            CTreeItem& file = files.AddChild(static_cast<int32_t>(j), bytes);
            file.AddChild(0, CTreeValue::String(BaseName(plugin.files[j])));
        }
    }
}

void CDescriptorWriter::AddCatalogs()
{
    if (m_manifest.catalogs.empty())
        return;
    CTreeItem& list = m_tree.AddItem(ITEM_DRIVER_CATALOGS, ContainerValue());
    for (size_t i = 0; i < m_manifest.catalogs.size(); ++i) {
        const std::string& language = m_manifest.catalogs[i].first;
        // The language was checked as a plain name, so the .mo file lands directly in the work
        // folder, for example work/de.mo for language de.
        std::string compiled = m_workFolder + "/" + language + ".mo";
        CompileCatalog(m_manifest.catalogs[i].second, compiled, "catalogs." + language);
        CTreeValue bytes = Blob(ReadWholeFile(compiled));
        CTreeItem& item = list.AddChild(static_cast<int32_t>(i), ContainerValue());
        item.AddChild(1, bytes);
        item.AddChild(2, CTreeValue::String(language));
    }
}

void CDescriptorWriter::Write(const std::string& path)
{
    if (!m_tree.Create(path))
        throw CPackError("cannot create the descriptor file " + path);
    const CPackManifest& m = m_manifest;

    AddPictures();
    m_tree.AddItem(ITEM_PRODUCT_NAME, CTreeValue::String(m.productName));
    m_tree.AddItem(ITEM_PRODUCT_VERSION, CTreeValue::String(m.productVersion));
    m_tree.AddItem(ITEM_PACKAGER_VERSION, CTreeValue::String(m.packagerVersion));
    m_tree.AddItem(ITEM_LAUNCH_PAGE, CTreeValue::String(m.launchPage));
    m_tree.AddItem(ITEM_HELP_SITE_ADDRESS, CTreeValue::String(m.helpSite));
    m_tree.AddItem(ITEM_PACKAGE_FOLDER_NAME, CTreeValue::String(m.packageFolder));

    AddSplitDocument(ITEM_LICENCE_NAME, ITEM_LICENCE_CONTENT, m.licence);
    AddSplitDocument(ITEM_README_NAME, ITEM_README_CONTENT, m.readme);
    // An address is stored as the name item alone, with no content item.
    if (m.notesIsAddress)
        m_tree.AddItem(ITEM_NOTES_NAME, CTreeValue::String(m.notes));
    else
        AddSplitDocument(ITEM_NOTES_NAME, ITEM_NOTES_CONTENT, m.notes);

    AddGroupedDocument(ITEM_HELPER_SCRIPT, m_helpers.helperScript);
    AddGroupedDocument(ITEM_ENCODED_TEST_FILE, m_helpers.encodedTestFile);
    AddGroupedDocument(ITEM_ENCODED_TEST_FILE_2, m_helpers.encodedTestFile2);
    AddGroupedDocument(ITEM_CONFIG_TEST_FILE, m_helpers.configTestFile);
    AddGroupedDocument(ITEM_UNPACK_SCRIPT, m_helpers.unpackScript);

    m_tree.AddItem(ITEM_PACKAGE_ID, CTreeValue::Int32(m.packageId));
    m_tree.AddItem(ITEM_ITEM_COUNT, CTreeValue::Int32(CheckedInt32(m_payload.itemCount, "item count")));
    m_tree.AddItem(ITEM_TOTAL_BYTES, CTreeValue::Int32(CheckedInt32(m_payload.totalBytes, "total size")));
    // Every known flag is present in the map, so each one is written as 0 or 1, in ascending item
    // order.
    for (const auto& flag : m.flags)
        m_tree.AddItem(flag.first, CTreeValue::Int8(flag.second ? 1 : 0));

    m_tree.AddItem(ITEM_MANUFACTURER_EMAIL, CTreeValue::String(m.manufacturerEmail));
    m_tree.AddItem(ITEM_POST_INSTALL_PAGE, CTreeValue::String(m.postInstallPage));

    AddPlugins();
    AddCatalogs();
    m_tree.AddItem(ITEM_DEFAULT_LANGUAGE, CTreeValue::String(m.defaultLanguage));

    // Index i of the paths list belongs with index i of the modes list.
    std::vector<std::string> paths, modes;
    for (const auto& permission : m.permissions) {
        paths.push_back(permission.first);
        modes.push_back(permission.second);
    }
    AddStringList(ITEM_PERMISSION_PATHS, paths);
    AddStringList(ITEM_PERMISSION_MODES, modes);

    std::vector<std::string> files, digests, fileModes;
    // Each config file must be one the payload recorded a digest for; its path, digest and mode go
    // to the same index of three lists.
    for (const auto& config : m.configFiles) {
        auto digest = m_payload.digests.find(config.first);
        if (digest == m_payload.digests.end())
            throw CPackError(m.path + ": key \"config_files." + config.first +
                             "\": not a file in the payload");
        files.push_back(config.first);
        digests.push_back(digest->second);
        fileModes.push_back(config.second);
    }
    AddStringList(ITEM_CONFIG_FILES, files);
    AddStringList(ITEM_CONFIG_DIGESTS, digests);
    AddStringList(ITEM_CONFIG_FILE_PERMISSIONS, fileModes);

    // A failed Close throws as well, naming the same path.
    if (!m_tree.Close())
        throw CPackError("cannot write the descriptor file " + path);
}

} // namespace pack

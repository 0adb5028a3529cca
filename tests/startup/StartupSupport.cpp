/*
 * Writes test packages of a chosen kind into a startup folder and finds the installer's log among
 * the files left there. Builds a small gettext MO catalog in memory, and reports why the
 * display-bound tests must be skipped.
 */
#include "StartupSupport.h"
#include "package/DescriptorItems.h"

#include <cstdint>
#include <cstdlib>

namespace
{

// The installer's own logs, not the other files it may leave in root.
const char kLogPrefix[] = "QuarvelInstallerLog_";

} // namespace

std::string StartupFolder::WritePackage(PackageKind kind)
{
    std::string path = PackagePath();
    if (kind == PackageKind::DamagedTrailer) {
        // The payload would start beyond the end of the file.
        tessaly_test::WriteWithTrailer(path, "#!stub\nnot a package", 0, 7, 1 << 20, 1 << 21);
        return path;
    }
    // Every kind other than the damaged one starts from the same descriptor and payload, and the
    // kinds only add items.
    tessaly_test::TestPackage package(m_work.Path());
    package.AddString(ITEM_PRODUCT_NAME, "Demo Notes");
    package.AddString(ITEM_PRODUCT_VERSION, "1.2");
    package.AddString(ITEM_PACKAGER_VERSION, "4.1.0");
    package.AddString(ITEM_PACKAGE_FOLDER_NAME, "demo");
    package.AddInt(ITEM_PACKAGE_ID, 4711);
    if (kind == PackageKind::DriverMismatch)
        package.AddInt(ITEM_DRIVER_MISMATCH, 1);
    if (kind == PackageKind::GermanCatalog) {
        package.AddString(ITEM_DEFAULT_LANGUAGE, "de");
        // One catalog entry, child 0, holding the catalog blob under key 1 and its language under
        // key 2.
        CTreeItem& catalogs = package.Descriptor().AddItem(ITEM_DRIVER_CATALOGS, CTreeValue());
        CTreeItem& german = catalogs.AddChild(0, CTreeValue());
        package.AddBlobChild(german, 1, MakeMessageCatalog({{"Setup", "Einrichtung"}}));
        german.AddChild(2, CTreeValue::String("de"));
    }
    package.SetPayloadTarGz({{"demo/", ""}, {"demo/index.php", "<?php echo 'hi';"}});
    package.Write(path);
    return path;
}

std::string StartupFolder::LogText() const
{
    // Empty unless exactly one log exists, so a missing or extra log shows up as a mismatch.
    std::vector<std::string> names = NamesStartingWith(kLogPrefix);
    if (names.size() != 1)
        return std::string();
    return tessaly_test::ReadFile(File(names[0]));
}

size_t StartupFolder::LogCount() const
{
    return NamesStartingWith(kLogPrefix).size();
}

namespace
{

void PutLittleEndian(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

} // namespace

std::string MakeMessageCatalog(const std::vector<std::pair<std::string, std::string>>& translations)
{
    std::vector<std::pair<std::string, std::string>> entries = translations;
    // The entry with the empty original is the catalog header, which declares UTF-8.
    entries.insert(entries.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
    const uint32_t count = static_cast<uint32_t>(entries.size());
    const uint32_t originals = 28;
    const uint32_t translated = originals + 8 * count;
    // Seven 32-bit header words take 28 bytes, each table takes 8 bytes per entry, and the strings
    // follow both tables. With one translation, count is 2, translated is 44 and offset is 60.
    uint32_t offset = translated + 8 * count;

    std::string tables;
    std::string strings;
    for (int side = 0; side < 2; ++side) {
        for (const auto& entry : entries) {
            const std::string& text = side == 0 ? entry.first : entry.second;
            PutLittleEndian(tables, static_cast<uint32_t>(text.size()));
            // Lengths exclude the zero byte appended after each string.
            PutLittleEndian(tables, offset + static_cast<uint32_t>(strings.size()));
            strings += text;
            strings += '\0';
        }
    }
    std::string mo;
    PutLittleEndian(mo, 0x950412de);
    PutLittleEndian(mo, 0);
    PutLittleEndian(mo, count);
    PutLittleEndian(mo, originals);
    PutLittleEndian(mo, translated);
    PutLittleEndian(mo, 0);
    PutLittleEndian(mo, offset);
    return mo + tables + strings;
}

std::string NoDisplayReason()
{
    const char* display = getenv("DISPLAY");
    // An empty result means a display is set.
    if (!display || !*display)
        return "no X display (set DISPLAY, e.g. to an Xvfb server)";
    return std::string();
}

#include "StartupSupport.h"

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

std::vector<std::string> LogNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    for (;;) {
        struct dirent* entry = readdir(dir);
        if (!entry)
            break;
        std::string name = entry->d_name;
        if (name.rfind("QuarvelInstallerLog_", 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

} // namespace

StartupFolder::StartupFolder()
{
    mkdir(ProgramFolder().c_str(), 0700);
}

std::string StartupFolder::WritePackage(PackageKind kind)
{
    std::string path = m_root.File("setup.bin");
    if (kind == PackageKind::DamagedTrailer) {
        // The payload would start beyond the end of the file.
        tessaly_test::WriteWithTrailer(path, "#!stub\nnot a package", 0, 7, 1 << 20, 1 << 21);
        return path;
    }
    tessaly_test::TestPackage package(m_work.Path());
    package.AddString(1000, "Demo Notes");
    package.AddString(1018, "1.2");
    package.AddString(1019, "4.1.0");
    package.AddString(1093, "demo");
    package.AddInt(1033, 4711);
    if (kind == PackageKind::DriverMismatch)
        package.AddInt(1096, 1);
    if (kind == PackageKind::GermanCatalog) {
        package.AddString(1070, "de");
        CTreeItem& catalogs = package.Descriptor().AddItem(1061, CTreeValue());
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
    std::vector<std::string> names = LogNames(m_root.Path());
    if (names.size() != 1)
        return std::string();
    return tessaly_test::ReadFile(m_root.File(names[0]));
}

size_t StartupFolder::LogCount() const
{
    return LogNames(m_root.Path()).size();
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
    entries.insert(entries.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
    const uint32_t count = static_cast<uint32_t>(entries.size());
    const uint32_t originals = 28;
    const uint32_t translated = originals + 8 * count;
    uint32_t offset = translated + 8 * count;

    std::string tables;
    std::string strings;
    for (int side = 0; side < 2; ++side) {
        for (const auto& entry : entries) {
            const std::string& text = side == 0 ? entry.first : entry.second;
            PutLittleEndian(tables, static_cast<uint32_t>(text.size()));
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

std::string TestLocalePath(const std::string& locale)
{
    static tessaly_test::TempFolder folder;
    std::string compiled = folder.File(locale + ".UTF-8");
    if (!tessaly_test::FileExists(compiled)) {
        std::string command = "localedef -i " + locale + " -f UTF-8 " + compiled + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        (void)status; // localedef may warn and still write the locale
    }
    return tessaly_test::FileExists(compiled) ? folder.Path() : std::string();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (old)
        m_old = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::string NoDisplayReason()
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display)
        return "no X display (set DISPLAY, e.g. to an Xvfb server)";
    return std::string();
}

#include "CoreFixture.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

CoreTest::CoreTest() : m_package(m_work.Path()), m_savedAccount(GetAccountRecord())
{
    mkdir(ProgramFolder().c_str(), 0700);
    SetShellOpener(&m_opener);
}

CoreTest::~CoreTest()
{
    m_installer.reset();
    m_descriptor.reset();
    m_file.reset();
    SetShellOpener(nullptr);
    GetAccountRecord() = m_savedAccount;
}

void CoreTest::AddTypicalDescriptor()
{
    m_package.AddString(ITEM_PRODUCT_NAME, "Demo Notes");
    m_package.AddString(ITEM_PRODUCT_VERSION, "1.2");
    m_package.AddString(ITEM_PACKAGER_VERSION, "4.1.0 (build 7)");
    m_package.AddString(ITEM_PACKAGE_FOLDER_NAME, "demo notes");
    m_package.AddInt(ITEM_PACKAGE_ID, 4711);
    m_package.AddInt(ITEM_ITEM_COUNT, 3);
    m_package.AddInt(ITEM_TOTAL_BYTES, 1234);
    m_package.AddInt(ITEM_ALL_BINARY, 1);
    m_package.AddInt(ITEM_USE_SERVER_PERMISSIONS, 1);
    m_package.AddString(ITEM_DEFAULT_LANGUAGE, "fr");
    m_package.AddGroupedDocument(ITEM_HELPER_SCRIPT, "kdr-helper.php", "<?php echo 'pong';");
    m_package.AddGroupedDocument(ITEM_CONFIG_TEST_FILE, "kdr-config.php", "<?php");
    m_package.SetPayloadTarGz({{"app/", ""}, {"app/index.php", "<?php"}});
}

CInstaller& CoreTest::Build(const std::string& presetPath)
{
    EXPECT_TRUE(m_package.Write(PackagePath()));
    m_file = std::make_unique<CPackageFile>(PackagePath());
    EXPECT_TRUE(m_file->ReadTrailer());
    m_descriptor = std::make_unique<CPackageDescriptor>();
    m_installer = std::make_unique<CInstaller>(*m_descriptor, *m_file, ProgramPath(), PackagePath(), "4", "1",
                                               presetPath);
    return *m_installer;
}

std::vector<std::string> CoreTest::LogFiles() const
{
    std::vector<std::string> names;
    DIR* dir = opendir(m_root.Path().c_str());
    if (!dir)
        return names;
    for (;;) {
        struct dirent* entry = readdir(dir);
        if (!entry)
            break;
        std::string name = entry->d_name;
        if (name.rfind("QuarvelInstaller", 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string CoreTest::LogText() const
{
    std::vector<std::string> logs = LogFiles();
    if (logs.empty())
        return std::string();
    return tessaly_test::ReadFile(m_root.File(logs.back()));
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (old)
        m_old = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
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

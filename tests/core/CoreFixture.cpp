/*
 * Each test gets the global account record saved and the recording opener installed. On
 * destruction, the installer is dropped first, then the descriptor and package file it refers to.
 * The opener is unhooked and the saved account record is written back, so changes a test makes to
 * it do not reach the next test. Tests add items to the package before calling Build, which writes
 * the package, reads its trailer back and builds the installer core from it. The log helpers look
 * only in the root folder.
 */
#include "CoreFixture.h"

CoreTest::CoreTest() : m_package(m_work.Path()), m_savedAccount(GetAccountRecord())
{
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
    // These are non-fatal checks, so a failed write or trailer read still goes on to build the
    // objects, and later expectations report the consequences.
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
    // Matches by name prefix only, so any file in the root folder starting with this prefix counts
    // as a log.
    return m_root.NamesStartingWith("QuarvelInstaller");
}

std::string CoreTest::LogText() const
{
    std::vector<std::string> logs = LogFiles();
    if (logs.empty())
        return std::string();
    // Reads the last name in the order NamesStartingWith gives. It returns an empty string when
    // there is no log at all.
    return tessaly_test::ReadFile(m_root.File(logs.back()));
}

#pragma once
// A test installation: a package file built with the test support, a
// program folder inside a temporary folder (so the log lands in the
// temporary folder itself) and an installer core built from them.
#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "platform/ShellOpener.h"
#include "state/AccountRecord.h"
#include "support/DriverRunFolder.h"
#include "support/ScopedEnv.h"
#include "support/TestLocale.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Descriptor item numbers the tests set.
enum {
    ITEM_PRODUCT_NAME = 1000,
    ITEM_LICENCE_CONTENT = 1002,
    ITEM_HELPER_SCRIPT = 1004,
    ITEM_CONFIG_TEST_FILE = 1009,
    ITEM_ENCODED_FILES = 1011,
    ITEM_ALL_BINARY = 1012,
    ITEM_README_CONTENT = 1015,
    ITEM_POST_INSTALL_PAGE = 1016,
    ITEM_PRODUCT_VERSION = 1018,
    ITEM_PACKAGER_VERSION = 1019,
    ITEM_LAUNCH_PAGE = 1024,
    ITEM_PACKAGE_ID = 1033,
    ITEM_PERMISSIONS_WARNING = 1051,
    ITEM_TOTAL_BYTES = 1054,
    ITEM_ITEM_COUNT = 1055,
    ITEM_UPLOAD_AS_ARCHIVE = 1056,
    ITEM_USE_SERVER_PERMISSIONS = 1057,
    ITEM_NOTES_CONTENT = 1062,
    ITEM_NOTES_NAME = 1063,
    ITEM_DEFAULT_LANGUAGE = 1070,
    ITEM_README_NAME = 1080,
    ITEM_LICENCE_NAME = 1081,
    ITEM_HELP_SITE = 1092,
    ITEM_PACKAGE_FOLDER_NAME = 1093,
    ITEM_DRIVER_MISMATCH = 1096,
};

class RecordingOpener : public CShellOpener
{
  public:
    bool Open(const wxString& target, EShellVerb verb) override
    {
        opened.push_back(target.ToStdString());
        return true;
    }
    std::vector<std::string> opened;
};

class CoreTest : public ::testing::Test
{
  protected:
    CoreTest();
    ~CoreTest() override;

    // The package under construction; Build() writes it and builds the core.
    tessaly_test::TestPackage& Package() { return m_package; }
    // A package with the usual descriptor items and a tar.gz payload.
    void AddTypicalDescriptor();
    CInstaller& Build(const std::string& presetPath = std::string());

    std::string Root() const { return m_root.Path(); }
    std::string ProgramFolder() const { return m_root.ProgramFolder(); }
    std::string ProgramPath() const { return m_root.ProgramPath(); }
    std::string PackagePath() const { return m_root.PackagePath(); }
    // The log files in the root folder.
    std::vector<std::string> LogFiles() const;
    std::string LogText() const;

    tessaly_test::DriverRunFolder m_root;
    tessaly_test::TempFolder m_work;
    tessaly_test::TestPackage m_package;
    std::unique_ptr<CPackageFile> m_file;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
    CAccountRecord m_savedAccount;
    RecordingOpener m_opener;
};

// gtest prints wide strings as their text.
inline void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_string() << '"';
}

using tessaly_test::ScopedEnv;
using tessaly_test::TestLocalePath;

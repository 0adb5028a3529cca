#pragma once
// A test installation: a package file built with the test support, a
// program folder inside a temporary folder (so the log lands in the
// temporary folder itself) and an installer core built from them.
#include "core/Installer.h"
#include "package/DescriptorItems.h"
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

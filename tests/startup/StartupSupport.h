#pragma once
// What the start-up tests share: the packages they start the driver on and
// the folder layout the stub gives it (the driver in a folder of its own,
// its log going to the parent).
#include "support/DriverRunFolder.h"
#include "support/ScopedEnv.h"
#include "support/TestLocale.h"
#include "support/TestPackage.h"

#include <string>
#include <utility>
#include <vector>

enum class PackageKind {
    Normal,
    DriverMismatch,
    DamagedTrailer,
    // A "driver" catalog for de (translating "Setup" to "Einrichtung") and
    // de as the package's default language.
    GermanCatalog,
};

// A compiled message catalog (.mo) holding these translations.
std::string MakeMessageCatalog(const std::vector<std::pair<std::string, std::string>>& translations);

using tessaly_test::ScopedEnv;
using tessaly_test::TestLocalePath;

class StartupFolder : public tessaly_test::DriverRunFolder
{
  public:
    std::string Root() const { return Path(); }
    // Writes root/setup.bin of that kind and answers its path.
    std::string WritePackage(PackageKind kind);
    // The text of the one log in root, empty when there is none.
    std::string LogText() const;
    size_t LogCount() const;

  private:
    tessaly_test::TempFolder m_work;
};

// Why a GUI test cannot run here, or empty.
std::string NoDisplayReason();

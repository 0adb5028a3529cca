#pragma once
// What the start-up tests share: the packages they start the driver on and
// the folder layout the stub gives it (the driver in a folder of its own,
// its log going to the parent).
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

// Compiles the locale (e.g. "de_AT") into a private folder once per process
// and answers that folder for LOCPATH; empty when the locale tools are missing.
std::string TestLocalePath(const std::string& locale);

// Sets an environment variable for the life of the object.
class ScopedEnv
{
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

  private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

class StartupFolder
{
  public:
    StartupFolder();
    // root/program/tessaly-driver: the program path the stub would pass.
    std::string ProgramPath() const { return m_root.Path() + "/program/tessaly-driver"; }
    std::string ProgramFolder() const { return m_root.Path() + "/program/"; }
    std::string Root() const { return m_root.Path(); }
    std::string File(const std::string& name) const { return m_root.File(name); }
    // Writes root/setup.bin of that kind and answers its path.
    std::string WritePackage(PackageKind kind);
    // The text of the one log in root, empty when there is none.
    std::string LogText() const;
    size_t LogCount() const;

  private:
    tessaly_test::TempFolder m_root;
    tessaly_test::TempFolder m_work;
};

// Why a GUI test cannot run here, or empty.
std::string NoDisplayReason();

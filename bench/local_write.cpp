// Writes the package of an installation executable into a local folder the
// way task 1 does (transactions, modes, progress through the installer core)
// and prints the seconds it took. bench/local_write.sh runs it beside
// tar -xzf on the same payload.
//
// Usage: local_write INSTALLATION-EXECUTABLE DESTINATION
#include "core/Installer.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "engine/workers/UserPrompt.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "package/TGZArchive.h"
#include "package/ZipArchive.h"
#include "state/AccountRecord.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/init.h>

namespace
{

class CNoPrompt : public CUserPrompt
{
  public:
    bool AskYesNo(const wxString&, const wxString&, EIcon) override { return false; }
    void Tell(const wxString&, const wxString&, EIcon) override {}
};

// Runs the task on this thread; errors go to stderr.
class CBenchContext : public CTaskContext
{
  public:
    explicit CBenchContext(CInstaller& installer) : m_installer(installer) {}
    CInstaller& GetInstaller() override { return m_installer; }
    bool ShouldContinue() override { return true; }
    void ReportError(int step, const wxString& message, bool, bool, int) override
    {
        fprintf(stderr, "step %d: %s\n", step, message.utf8_str().data());
    }
    int WaitForAnswer() override { return 2; }
    void SetUploadPool(CFTPThreadPool*) override {}
    CUserPrompt& GetPrompt() override { return m_prompt; }

  private:
    CInstaller& m_installer;
    CNoPrompt m_prompt;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s INSTALLATION-EXECUTABLE DESTINATION\n", argv[0]);
        return 2;
    }
    wxInitializer wx;
    // The core writes its descriptor file, translations and log beside the
    // program path it is given: a scratch folder of its own.
    char scratch[] = "/tmp/local-write-XXXXXX";
    if (!mkdtemp(scratch)) {
        perror("mkdtemp");
        return 1;
    }
    const std::string programFolder = std::string(scratch) + "/program";
    if (mkdir(programFolder.c_str(), 0700) != 0) {
        perror("mkdir");
        return 1;
    }
    CPackageFile package(argv[1]);
    if (!package.ReadTrailer()) {
        fprintf(stderr, "%s is not an installation executable\n", argv[1]);
        return 1;
    }
    CPackageDescriptor descriptor;
    bool ok = false;
    double seconds = 0;
    {
        CInstaller installer(descriptor, package, programFolder + "/tessaly-driver", argv[1], "4", "1",
                             std::string());
        installer.SetRemote(false);
        GetAccountRecord().protocol = PROTOCOL_LOCAL;
        installer.SetLocalFolder(wxString::FromUTF8(argv[2]));
        CBenchContext context(installer);
        std::unique_ptr<CArchiveBase> archive;
        if (installer.GetPayloadKind() == 2)
            archive = std::make_unique<CZipArchive>();
        else
            archive = std::make_unique<CTGZArchive>();
        const auto start = std::chrono::steady_clock::now();
        ok = WritePackage(context, *archive);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const std::string cleanup = std::string("rm -rf '") + scratch + "'";
    if (system(cleanup.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", scratch);
    if (!ok)
        return 1;
    printf("%.3f\n", seconds);
    return 0;
}

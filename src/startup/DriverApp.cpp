#include "startup/DriverApp.h"

#include "configurator/Configurator.h"
#include "core/Installer.h"
#include "core/OpenInstallation.h"
#include "core/ProgramPath.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "platform/Encoding.h"
#include "wizard/MyWizard.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <execinfo.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace
{

const char kProductCaption[] = "Quarvel Package Tessaly";
const int kDriverMismatchStatus = 588;

// The transfer library is set up once per process, however often a run starts.
bool g_curlInitialised = false;

void InitialiseCurl()
{
    if (g_curlInitialised)
        return;
    CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
    if (result != CURLE_OK)
        return;
    g_curlInitialised = true;
}

void CleanUpCurl()
{
    if (!g_curlInitialised)
        return;
    curl_global_cleanup();
    g_curlInitialised = false;
}

// A failed toolkit check is a fault of this program, not something a user
// can act on: it goes to standard error with where it happened instead of
// the toolkit's dialog.
void ReportAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
{
    fprintf(stderr, "assertion failed at %s:%d in %s: %s %s\n", static_cast<const char*>(file.utf8_str()),
            line, static_cast<const char*>(function.utf8_str()),
            static_cast<const char*>(condition.utf8_str()), static_cast<const char*>(message.utf8_str()));
    void* frames[32];
    const int count = backtrace(frames, 32);
    backtrace_symbols_fd(frames, count, 2);
}

} // namespace

Driver_App::Driver_App()
{
    wxSetAssertHandler(ReportAssertion);
}

Driver_App::~Driver_App()
{
    delete m_locale;
}

bool Driver_App::OnInit()
{
    std::vector<wxString> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    Run(args);
    return false;
}

void Driver_App::Run(const std::vector<wxString>& args)
{
    wxMilliSleep(100);

    // The wizard and the dialogs load PNG pictures.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);

    // The generator names the server work folder.
    srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));

    if (args.size() != 4 && args.size() != 6) {
        wxMessageBox(_("Please specify the correct startup parameters, and retry."), _("Setup"),
                     wxOK | wxICON_WARNING);
        return;
    }

    std::string programPath = ToAnsi(args[0]);
    SetProgramPath(programPath);
    wxString installerPath = args[1];
    std::string stubVersion1 = ToAnsi(args[2]);
    std::string stubVersion2 = ToAnsi(args[3]);
    std::string presetPath = args.size() == 6 ? ToAnsi(args[5]) : std::string();

    std::string programFolder = ProgramFolderWithSlash(programPath);

    COpenedInstallation opened =
        OpenInstallation(ToAnsi(installerPath), programPath, stubVersion1, stubVersion2, presetPath);
    if (opened.failure != EOpenFailure::NONE) {
        const wxString text = OpenFailureText(opened.failure, installerPath);
        switch (opened.failure) {
        case EOpenFailure::NOT_FOUND:
            ReleaseStubSemaphore();
            wxMessageBox(text, kProductCaption, wxOK | wxCENTRE | wxICON_NONE);
            return;
        case EOpenFailure::DRIVER_MISMATCH:
            wxMessageBox(text, "Fatal Error", wxOK | wxICON_ERROR);
            ReleaseStubSemaphore();
            exit(kDriverMismatchStatus);
        default:
            wxMessageBox(text, _("Setup"), wxOK | wxICON_WARNING);
            ReleaseStubSemaphore();
            return;
        }
    }
    std::unique_ptr<CPackageFile>& package = opened.package;
    std::unique_ptr<CPackageDescriptor>& descriptor = opened.descriptor;
    std::unique_ptr<CInstaller>& installer = opened.installer;

    InitialiseCurl();
    SetUpTranslations(*descriptor, programFolder);

    // The wizard's windows exist before the stub is signalled, so that the
    // stub's splash gives way to them.
    bool runConfigurationTool = false;
    auto* wizard =
        new MyWizard(nullptr, installer.get(), descriptor.get(), programPath, ToAnsi(installerPath),
                     &runConfigurationTool, m_locale, 10000, wxDefaultPosition);
    ReleaseStubSemaphore();
    wizard->Run();
    // Deleted at once rather than queued: its workers end before the core.
    delete wizard;

    installer->LogText("Wizard exited.\n");

    if (runConfigurationTool) {
        auto* configurator =
            new CConfigurator(nullptr, installer.get(), descriptor.get(), 10065, _("Configurator"),
                              wxDefaultPosition, wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU);
        configurator->ShowModal();
        // Deleted at once, like the wizard: its workers end before the core.
        delete configurator;
        installer->LogText("Configuration tool exited.\n");
    }

    CleanUpCurl();

    installer.reset();
    descriptor.reset();
    package.reset();
}

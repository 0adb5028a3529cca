#pragma once
// What the page tests do besides moving between pages: saved installations
// written as an earlier run would have left them, the desktop opener
// recorded instead of launching programs, and controls worked as the user
// works them (radio buttons, check boxes, keys).
#include "platform/ShellOpener.h"
#include "state/AccountRecord.h"
#include "state/StepRecord.h"

#include <string>
#include <utility>
#include <vector>
#include <wx/string.h>

class CInstaller;
class wxCheckBox;
class wxRadioButton;
class wxWindow;

namespace wizard_test
{

// One saved installation as an earlier run recorded it.
struct SavedInstallation {
    bool remote = true;
    int protocol = PROTOCOL_FTP;
    wxString host = "ftp.example.com";
    wxString userName = "webuser";
    wxString remoteFolder = "public_html";
    int port = 0;
    wxString localFolder;
    wxString packageFolder = "demo-notes";
    wxString webAddress = "http://www.example.com/";
    // uploaded, verified, post-install done, configured
    bool steps[4] = {false, false, false, false};
};

// Saves it for the package of installer; the installer core and the
// account record are left as they were. Answers the saved key.
wxString SaveInstallation(CInstaller& installer, const SavedInstallation& saved);
// The keys saved for the package, in the store's order.
std::vector<wxString> SavedKeys(CInstaller& installer);

// Records what would have been opened; answers `result`.
class RecordingShellOpener : public CShellOpener
{
  public:
    explicit RecordingShellOpener(bool result = true);
    ~RecordingShellOpener() override;
    bool Open(const wxString& target, EShellVerb verb) override;

    std::vector<std::pair<wxString, EShellVerb>> opened;

  private:
    bool m_result;
};

// As a click sets them: the control changes and its event is sent.
void ChooseRadio(wxRadioButton* button);
void SetCheck(wxCheckBox* box, bool value);
// A modeless wizard destroys itself when it finishes; the harness owns it,
// so a test that presses Finish keeps it alive with this first.
void KeepWizardAfterFinish(wxWindow* wizard);

// A key pressed while window has the focus (a real key through the X
// server).
void PressKey(wxWindow* window, int keyCode);

} // namespace wizard_test

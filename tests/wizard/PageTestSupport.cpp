/*
 * Helpers that let page tests work on the wizard's real classes. SaveInstallation writes one saved
 * installation through CInstallConfig. It uses a fixed choices object and a briefly altered global
 * account record, then puts that record back. SavedKeys lists what the store holds.
 * RecordingShellOpener registers itself as the shell opener for its lifetime and records each
 * request. ChooseRadio, SetCheck and PressKey change a control and then drain pending events, so
 * every handler has run before the test looks. KeepWizardAfterFinish binds a handler that swallows
 * the finish event.
 */
#include "PageTestSupport.h"

#include "core/Installer.h"
#include "state/InstallConfig.h"
#include "state/InstallationChoices.h"
#include "support/gui/EventPump.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/wizard.h>

namespace wizard_test
{

namespace
{

// The choices of one saved installation, as the installer core would hold
// them at the end of that run.
class SavedChoices : public CInstallationChoices
{
  public:
    // The four steps flags map in order to uploaded, verified, post-install done and configured;
    // every other step keeps the zeroed start of m_steps.
    explicit SavedChoices(const SavedInstallation& saved) : m_saved(saved)
    {
        m_steps[STEP_PACKAGE_UPLOADED] = saved.steps[0];
        m_steps[STEP_PRODUCT_VERIFIED] = saved.steps[1];
        m_steps[STEP_POST_INSTALL_SCRIPT] = saved.steps[2];
        m_steps[STEP_PRODUCT_CONFIGURED] = saved.steps[3];
    }
    bool IsRemote() const override { return m_saved.remote; }
    // Web server use is inferred from the address, so a SavedInstallation with an empty webAddress
    // is saved as one without a web server.
    bool UsesWebServer() const override { return !m_saved.webAddress.empty(); }
    wxString GetPackageFolderName() const override { return m_saved.packageFolder; }
    wxString GetWebAddress() const override { return m_saved.webAddress; }
    wxString GetWebUserName() const override { return wxString(); }
    wxString GetWebPassword() const override { return wxString(); }
    wxString GetLocalFolder() const override { return m_saved.localFolder; }
    wxString GetWorkFolderPath(bool) const override { return wxString(); }
    wxString GetHelperScriptName() const override { return wxString(); }
    wxString GetConfigTestFileName() const override { return wxString(); }
    // The setters do nothing: what is saved is fixed by the SavedInstallation given to the
    // constructor.
    void SetPackageFolderName(const wxString&) override {}
    void SetWebAddress(const wxString&) override {}
    void SetLocalFolder(const wxString&) override {}
    void SetRemote(bool) override {}
    void SetWebServer(bool) override {}
    CStepRecord& GetSteps() override { return m_steps; }
    const CStepRecord& GetSteps() const override { return m_steps; }
    bool IsFtpActiveMode() const override { return false; }
    void SetFtpActiveMode(bool) override {}
    long GetFtpUploadMethod() const override { return 1; }
    void SetFtpUploadMethod(long) override {}

  private:
    SavedInstallation m_saved;
    CStepRecord m_steps{};
};

} // namespace

wxString SaveInstallation(CInstaller& installer, const SavedInstallation& saved)
{
    CAccountRecord& account = GetAccountRecord();
    // The account record is global, so a copy is kept and written back after the save; the caller
    // sees it unchanged.
    const CAccountRecord before = account;
    account.host = saved.host;
    account.userName = saved.userName;
    account.remoteFolder = saved.remoteFolder;
    account.port = saved.port;
    // A local installation is always saved with PROTOCOL_LOCAL, whatever protocol the struct
    // holds.
    account.protocol = saved.remote ? saved.protocol : PROTOCOL_LOCAL;
    SavedChoices choices(saved);
    CInstallConfig config(choices, installer.GetDescriptor());
    config.Save();
    // The key is computed from the same choices object that was just saved.
    const wxString key = CTarget(choices).GetKey();
    account = before;
    return key;
}

std::vector<wxString> SavedKeys(CInstaller& installer)
{
    // The live installer serves as the choices here, only to reach the package's store through its
    // descriptor.
    CInstallConfig config(installer, installer.GetDescriptor());
    std::vector<wxString> keys;
    config.ListSavedInstallations(keys);
    return keys;
}

RecordingShellOpener::RecordingShellOpener(bool result) : m_result(result)
{
    // The registration is global; the destructor resets it to null when this opener goes.
    SetShellOpener(this);
}

RecordingShellOpener::~RecordingShellOpener()
{
    SetShellOpener(nullptr);
}

bool RecordingShellOpener::Open(const wxString& target, EShellVerb verb)
{
    opened.emplace_back(target, verb);
    return m_result;
}

void ChooseRadio(wxRadioButton* button)
{
    button->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
    event.SetEventObject(button);
    // SetInt(1) marks the event as a selection, as a real click would report it.
    event.SetInt(1);
    button->GetEventHandler()->ProcessEvent(event);
    // Drains what the handler posted, so any follow-up work is done before the caller checks the
    // page.
    tessaly_test::HandlePendingEvents();
}

void SetCheck(wxCheckBox* box, bool value)
{
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    // The event's int carries the new state, 1 ticked or 0 unticked, matching the value just set.
    event.SetInt(value ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
    tessaly_test::HandlePendingEvents();
}

void KeepWizardAfterFinish(wxWindow* wizard)
{
    // Handled here, the event never reaches the toolkit's own handler,
    // which would destroy the window.
    wizard->Bind(wxEVT_WIZARD_FINISHED, [](wxWizardEvent&) {});
}

void PressKey(wxWindow* window, int keyCode)
{
    // Focus is given and settled first, so the simulated key reaches this window and not the one
    // focused before.
    window->SetFocus();
    tessaly_test::HandlePendingEvents();
    wxUIActionSimulator keyboard;
    keyboard.Char(keyCode);
    // The X server delivers the key asynchronously.
    for (int i = 0; i < 20; ++i) {
        tessaly_test::HandlePendingEvents();
        wxMilliSleep(10);
    }
}

} // namespace wizard_test

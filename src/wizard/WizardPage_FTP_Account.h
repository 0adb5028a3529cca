#pragma once
// The remote account page: the FTP or SFTP login and the install folder on
// the server. Next has the session test the account (and look for the web
// address); the page moves on when the test has passed. For an installation
// that is continued or configured only the password can be entered.
#include "engine/flows/AccountTestFlow.h"
#include "wizard/WizardPage.h"

#include <thread>

class Wizard_Panel_FTP_Account;
class wxBookCtrlEvent;

class WizardPage_FTP_Account : public CWizardPage
{
  public:
    explicit WizardPage_FTP_Account(MyWizard* wizard);
    ~WizardPage_FTP_Account() override;

    // The intro page chose a saved installation: its protocol picks the tab.
    void SetProtocolChoice(bool sftp);

    Wizard_Panel_FTP_Account* GetPanel() const { return m_panel; }
    // The fields of the selected tab, as typed.
    CAccountFields ReadFields() const;

    void OnSessionStatus(const wxString& text) override;
    void OnSessionBusy(bool busy) override;
    void OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override;

  private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnPageShown(wxWizardEvent& event);
    void OnProtocolTab(wxBookCtrlEvent& event);
    void OnChangePackageFolder(wxCommandEvent& event);
    // Browse: the remote folder browser on the tab's account; the chosen
    // folder goes into the tab's folder field.
    void OnBrowseRemote(bool sftp);
    void OnRequireTls(wxCommandEvent& event);

    // Configure mode: the saved installation is only reached with the
    // password; no account test runs.
    void StartPasswordCheck();
    // refusal: why the server was refused without trying the password (a
    // trust rule), empty otherwise.
    void OnPasswordChecked(bool ok, const wxString& refusal);

    // Leaving backwards: the fields as typed into the account record.
    void KeepTypedAccount();
    void ResetPage();
    void ApplyEditable();
    void UpdateFolderTexts();
    void UpdateHeader();
    // Continue and configure keep the saved account: only the password is open.
    bool AccountFixed() const;

    Wizard_Panel_FTP_Account* m_panel;
    bool m_busy = false;
    // The test passed: the programmatic Next goes through.
    bool m_passed = false;
    std::thread m_passwordCheck;
};

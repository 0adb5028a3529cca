#pragma once
// The web server page: the address at which the install location is served.
// Next has the session test the web server and its capabilities (or goes on
// without them when the server is not running yet); Back first removes what
// the earlier tests left on the server. The decisions are the session's
// (CWebServerTestFlow); the page shows, collects and presses buttons.
#include "wizard/WizardPage.h"

class Wizard_Panel_HTTP;

class WizardPage_HTTP : public CWizardPage
{
  public:
    explicit WizardPage_HTTP(MyWizard* wizard);

    Wizard_Panel_HTTP* GetPanel() const { return m_panel; }

    void OnSessionStatus(const wxString& text) override;
    void OnSessionBusy(bool busy) override;
    void OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override;
    void OnSessionWebServerCleanedUp() override;
    void OnSessionWebServerRetry() override;

  private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    // The page as it is on entry and after a failed test.
    void ResetWebPage();
    // Editable with the window's background, or read-only with the
    // button face's; the not-running box follows.
    void SetUrlEnabled(bool on);
    void EnableButtons(bool enable);
    wxString Explanation() const;
    // The address to offer on entry.
    wxString OfferedAddress() const;
    // Continuing a saved installation that has an address: it stays.
    bool IsAddressLocked() const;
    // The address as typed, tidied as the session keeps it, remembered as
    // the user's own.
    void RememberTypedAddress();

    Wizard_Panel_HTTP* m_panel;
    // The address the user left this page with, and whether the target was
    // local then: a local installation is offered "localhost" unless the
    // user gave it an address of their own.
    wxString m_typedAddress;
    bool m_typedForLocal = false;
};

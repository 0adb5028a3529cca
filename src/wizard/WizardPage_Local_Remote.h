#pragma once
// Where the application goes: this machine or a remote server. Shown only
// when the package allows a local installation; leaving it sets the
// installer core's remote flag.
#include "wizard/WizardPage.h"

#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxRadioButton;

class Wizard_Panel_Local_Remote : public wxPanel
{
  public:
    Wizard_Panel_Local_Remote(wxWindow* parent, MyWizard* wizard);

    wxRadioButton* GetRemoteButton() const { return m_remote; }
    wxRadioButton* GetLocalButton() const { return m_local; }

  private:
    void OnTypeChosen(wxCommandEvent& event);

    MyWizard* m_wizard;
    Wizard_Intro_Panel* m_header = nullptr;
    wxRadioButton* m_remote = nullptr;
    wxRadioButton* m_local = nullptr;
};

class WizardPage_Local_Remote : public CWizardPage
{
  public:
    explicit WizardPage_Local_Remote(MyWizard* wizard);
    // The "local" radio button is set.
    bool IsLocalChosen() const;
    Wizard_Panel_Local_Remote* GetPanel() const { return m_panel; }

  private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);

    Wizard_Panel_Local_Remote* m_panel;
};

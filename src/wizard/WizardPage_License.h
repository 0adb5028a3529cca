/*
 * Declares the licence panel and the wizard page that hosts it. The panel owns the text and the
 * accept/decline pair and toggles Next from their clicks. The page re-checks acceptance each time
 * it is shown.
 */
#pragma once
// The licence agreement: the user goes on only after accepting it.
#include "wizard/WizardPage.h"

#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxRadioButton;
class wxTextCtrl;

class Wizard_Panel_License : public wxPanel
{
  public:
    Wizard_Panel_License(wxWindow* parent, MyWizard* wizard);

    // True only while the accept button is set.
    bool IsAccepted() const;
    wxRadioButton* GetAcceptButton() const { return m_accept; }
    wxRadioButton* GetDeclineButton() const { return m_decline; }
    wxTextCtrl* GetLicenceText() const { return m_text; }

  private:
    void OnAccept(wxCommandEvent& event);
    void OnDecline(wxCommandEvent& event);

    MyWizard* m_wizard;
    Wizard_Intro_Panel* m_header = nullptr;
    wxTextCtrl* m_text = nullptr;
    wxRadioButton* m_accept = nullptr;
    wxRadioButton* m_decline = nullptr;
};

class WizardPage_License : public CWizardPage
{
  public:
    explicit WizardPage_License(MyWizard* wizard);
    Wizard_Panel_License* GetPanel() const { return m_panel; }

  private:
    void OnPageChanged(wxWizardEvent& event);

    Wizard_Panel_License* m_panel;
};

#pragma once
// The installation notes: shown inline, or, when the package carries them as
// a separate document, opened outside the wizard with "View" so that they
// can stay open while the installation runs.
#include "wizard/WizardPage.h"

#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxButton;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_Intro_File : public wxPanel
{
  public:
    Wizard_Panel_Intro_File(wxWindow* parent, MyWizard* wizard);

    wxStaticText* GetMessage() const { return m_message; }
    // Null when the notes are external.
    wxTextCtrl* GetNotesText() const { return m_text; }
    wxButton* GetViewButton() const { return m_view; }

  private:
    void OnView(wxCommandEvent& event);

    MyWizard* m_wizard;
    Wizard_Intro_Panel* m_header = nullptr;
    wxStaticText* m_message = nullptr;
    wxTextCtrl* m_text = nullptr;
    wxButton* m_view = nullptr;
};

class WizardPage_IntroFile : public CWizardPage
{
  public:
    explicit WizardPage_IntroFile(MyWizard* wizard);
    Wizard_Panel_Intro_File* GetPanel() const { return m_panel; }

  private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);

    Wizard_Panel_Intro_File* m_panel;
};

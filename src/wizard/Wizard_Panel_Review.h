#pragma once
// The review page's controls: what the installation will use, before it
// starts.
#include <wx/panel.h>

class MyWizard;
class Wizard_Intro_Panel;
class wxTextCtrl;

class Wizard_Panel_Review : public wxPanel
{
  public:
    enum { ID_PANEL = 10050, ID_HEADER = 10001, ID_SUMMARY = 10049 };

    Wizard_Panel_Review(wxWindow* parent, MyWizard* wizard);

    wxTextCtrl* GetSummary() const { return m_summary; }

  private:
    Wizard_Intro_Panel* m_header = nullptr;
    wxTextCtrl* m_summary = nullptr;
};

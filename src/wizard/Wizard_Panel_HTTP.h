#pragma once
// The web server page's controls: the address of the install location on
// the web server and the box for a web server that is not running yet.
#include <wx/panel.h>

class MyWizard;
class Wizard_Intro_Panel;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_HTTP : public wxPanel
{
  public:
    enum { ID_PANEL = 10045, ID_HEADER = 10001, ID_URL = 10000, ID_NOT_RUNNING = 10013 };

    Wizard_Panel_HTTP(wxWindow* parent, MyWizard* wizard);

    Wizard_Intro_Panel* GetHeader() const { return m_header; }
    wxStaticText* GetExplanation() const { return m_explanation; }
    wxTextCtrl* GetUrl() const { return m_url; }
    wxCheckBox* GetNotRunning() const { return m_notRunning; }
    wxStaticText* GetStatus() const { return m_status; }

  private:
    void OnNotRunningClicked(wxCommandEvent& event);

    Wizard_Intro_Panel* m_header = nullptr;
    wxStaticText* m_explanation = nullptr;
    wxTextCtrl* m_url = nullptr;
    wxCheckBox* m_notRunning = nullptr;
    wxStaticText* m_status = nullptr;
};

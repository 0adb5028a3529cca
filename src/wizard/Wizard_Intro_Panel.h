#pragma once
// The header at the top of every page but the intro page: a white band with
// the page's title in bold, its description below, and the package's header
// picture on the right.
#include <wx/panel.h>

class MyWizard;
class wxStaticText;

class Wizard_Intro_Panel : public wxPanel
{
  public:
    Wizard_Intro_Panel(wxWindow* parent, MyWizard* wizard);
    void SetHeader(const wxString& title, const wxString& description);

  private:
    wxStaticText* m_title;
    wxStaticText* m_description;
};

// A page's layout panel starts with the header and a line under it; the
// panel's own controls follow in the returned sizer.
class wxBoxSizer;
wxBoxSizer* BeginPageLayout(wxPanel* panel, MyWizard* wizard, Wizard_Intro_Panel** header);

#pragma once
// The controls of the local folder page: the folder to install into, the
// name of the folder the installation creates inside it, and the buttons
// that change either.
#include <wx/panel.h>

class MyWizard;
class Wizard_Intro_Panel;
class wxButton;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_Install_Loc : public wxPanel
{
  public:
    enum {
        ID_PANEL = 10043,
        ID_HEADER = 10001,
        ID_CHANGE = 10000,
        ID_FOLDER = 10002,
        ID_BROWSE = 10005,
    };

    Wizard_Panel_Install_Loc(wxWindow* parent, MyWizard* wizard);

    // The folder as typed, and whether it holds more than white space.
    wxString GetFolder() const;
    void SetFolder(const wxString& folder);
    bool HasFolder() const;
    // A saved installation's folder is shown but cannot be changed.
    void SetFolderFixed(bool fixed);
    // While the folder is checked nothing on the page can be changed.
    void SetBusy(bool busy);
    // The description of the package folder and whether Change is offered.
    void UpdateFolderTexts();

    wxTextCtrl* GetFolderField() const { return m_folder; }
    wxButton* GetChangeButton() const { return m_change; }
    wxButton* GetBrowseButton() const { return m_browse; }
    wxStaticText* GetDescription() const { return m_description; }

  private:
    void OnChangePackageFolder(wxCommandEvent& event);
    void OnFolderText(wxCommandEvent& event);
    void OnBrowseFolder(wxCommandEvent& event);
    void ApplyEditable();

    MyWizard* m_wizard;
    Wizard_Intro_Panel* m_header = nullptr;
    wxStaticText* m_description = nullptr;
    wxButton* m_change = nullptr;
    wxTextCtrl* m_folder = nullptr;
    wxButton* m_browse = nullptr;
    bool m_fixed = false;
    bool m_busy = false;
};

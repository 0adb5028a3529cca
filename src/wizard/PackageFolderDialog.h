#pragma once
// Edits the name of the package folder, the folder below the chosen location
// that receives the application. The name is cleaned up and must stay one
// folder name; an empty name puts the application into the location itself.
#include <wx/dialog.h>
#include <wx/strconv.h>

class wxTextCtrl;

class Package_Folder_Dialog : public wxDialog
{
  public:
    enum {
        ID_DIALOG = 10085,
        ID_NAME = 10000,
        ID_OK = 10087,
        ID_CANCEL = 10088,
    };

    Package_Folder_Dialog(const wxString& initialName, wxWindow* parent, wxWindowID id = ID_DIALOG,
                          const wxString& title = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxSize(300, 150),
                          long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    // After OK: the cleaned name.
    const wxString& GetFolderName() const { return m_name; }

  private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxString m_name;
    wxTextCtrl* m_field = nullptr;
};

class CInstaller;
// "Change...": asks for a new package folder name and, on OK, gives it to
// the installer core and the account record.
void ChangePackageFolder(wxWindow* parent, CInstaller& installer);

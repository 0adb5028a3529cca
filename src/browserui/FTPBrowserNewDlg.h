#pragma once
// Asks for the name of a new folder on the server, below the parent folder
// it shows. It creates nothing: on OK the browser queues the creation with
// the name checked here.
#include <wx/dialog.h>

class wxStaticText;
class wxTextCtrl;

class CFTPBrowserNewDlg : public wxDialog
{
  public:
    enum {
        ID_NAME = 10082,
        ID_OK = 10000,
        ID_CANCEL = 10001,
    };

    // The title given is replaced by the protocol's own ("New FTP folder",
    // "New SFTP folder").
    CFTPBrowserNewDlg(const wxString& name, const wxString& parentPath, wxWindow* parent, wxWindowID id,
                      const wxString& title, const wxPoint& pos, const wxSize& size, long style);

    // The checked name (stripped of surrounding blanks) after OK.
    const wxString& GetFolderName() const { return m_name; }
    const wxString& GetParentPath() const { return m_parentPath; }
    // The name field's text as typed.
    wxString GetTypedName() const;
    wxTextCtrl* GetNameField() const { return m_nameField; }

  private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxString m_name;
    wxString m_parentPath;
    wxStaticText* m_parentLabel = nullptr;
    wxTextCtrl* m_nameField = nullptr;

    wxDECLARE_EVENT_TABLE();
};

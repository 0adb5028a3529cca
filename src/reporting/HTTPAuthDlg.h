#pragma once
// The login prompt: the web server's user name and password, or (in the FTP
// password mode) only the account's password below a user name that cannot
// be changed. It shows the values given to it and returns what was entered;
// the caller decides where to keep them.
#include <wx/dialog.h>

class CInstaller;
class CPackageDescriptor;
class wxStaticText;
class wxTextCtrl;

class CHTTPAuthDlg : public wxDialog
{
  public:
    enum EMode { MODE_WEB_LOGIN = 0, MODE_FTP_PASSWORD = 1 };
    enum {
        ID_DIALOG = 10022,
        ID_USER = 10023,
        ID_PASSWORD = 10080,
        ID_OK = 10000,
        ID_CANCEL = 10001,
    };

    // Shows the installer's stored web login. The title is always the
    // product name followed by " Setup"; the given one is not used.
    CHTTPAuthDlg(wxWindow* parent, CInstaller* installer, CPackageDescriptor* descriptor, int mode,
                 wxWindowID id = ID_DIALOG, const wxString& title = wxEmptyString,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                 long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Shows userName and password. prompt: the text above the fields; empty
    // for the mode's own.
    CHTTPAuthDlg(wxWindow* parent, const wxString& productName, int mode, const wxString& userName,
                 const wxString& password, const wxString& prompt = wxEmptyString);

    // Filled by OK (and Enter in the password field).
    wxString m_user;
    wxString m_password;

  private:
    void Build(const wxString& productName, int mode, const wxString& userName, const wxString& password,
               const wxString& prompt);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxStaticText* m_prompt = nullptr;
    wxTextCtrl* m_userField = nullptr;
    wxTextCtrl* m_passwordField = nullptr;
};

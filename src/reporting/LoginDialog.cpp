/*
 * Runs the login dialog in web-login mode and writes the entered values back only when it ends
 * with OK.
 */
#include "reporting/LoginDialog.h"

#include "reporting/HTTPAuthDlg.h"

bool AskLogin(wxWindow* parent, const wxString& caption, const wxString& message, wxString& userName,
              wxString& password)
{
    CHTTPAuthDlg dialog(parent, caption, CHTTPAuthDlg::MODE_WEB_LOGIN, userName, password, message);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    userName = dialog.m_user;
    password = dialog.m_password;
    return true;
}

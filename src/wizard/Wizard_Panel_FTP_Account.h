#pragma once
// The controls of the remote account page: one tab for an FTP and one for an
// SFTP account, each with the login, the port, the install folder on the
// server and a status line; the FTP tab also asks whether to insist on TLS.
#include <wx/panel.h>

class MyWizard;
class Wizard_Intro_Panel;
class wxButton;
class wxCheckBox;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;

class Wizard_Panel_FTP_Account : public wxPanel
{
  public:
    enum {
        ID_PANEL = 10034,
        ID_HEADER = 10009,
        ID_NOTEBOOK = 10006,
        ID_FTP_TAB = 10010,
        ID_SFTP_TAB = 10007,
        ID_FTP_HOST = 10000,
        ID_FTP_USER = 10002,
        ID_FTP_PASSWORD = 10003,
        ID_FTP_PORT = 10005,
        ID_FTP_CHANGE = 10001,
        ID_FTP_FOLDER = 10004,
        ID_FTP_BROWSE = 10083,
        ID_FTP_REQUIRE_TLS = 10084,
        ID_SFTP_HOST = 10008,
        ID_SFTP_USER = 10012,
        ID_SFTP_PASSWORD = 10011,
        ID_SFTP_PORT = 10013,
        ID_SFTP_CHANGE = 10014,
        ID_SFTP_FOLDER = 10015,
        ID_SFTP_BROWSE = 10016,
    };

    // The controls of one tab.
    struct Tab {
        wxPanel* panel = nullptr;
        wxTextCtrl* host = nullptr;
        wxTextCtrl* userName = nullptr;
        wxTextCtrl* password = nullptr;
        wxTextCtrl* port = nullptr;
        // FTP only: refuse a server that offers no TLS (null on SFTP, which
        // is always encrypted).
        wxCheckBox* requireTls = nullptr;
        wxStaticText* description = nullptr;
        wxButton* change = nullptr;
        wxTextCtrl* folder = nullptr;
        wxButton* browse = nullptr;
        wxStaticText* status = nullptr;
    };

    Wizard_Panel_FTP_Account(wxWindow* parent, MyWizard* wizard);

    Wizard_Intro_Panel* GetHeader() const { return m_header; }
    wxNotebook* GetNotebook() const { return m_notebook; }
    const Tab& GetTab(bool sftp) const { return sftp ? m_sftp : m_ftp; }
    bool IsSftpSelected() const;
    void SelectTab(bool sftp);

  private:
    wxPanel* BuildTab(bool sftp, Tab& tab);

    Wizard_Intro_Panel* m_header = nullptr;
    wxNotebook* m_notebook = nullptr;
    Tab m_ftp;
    Tab m_sftp;
};

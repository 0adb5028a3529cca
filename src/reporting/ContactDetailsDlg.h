#pragma once
// Asks who sends an error report: name, e-mail address and telephone
// number, each optional. Send keeps them trimmed; Cancel sends nothing.
#include "core/Installer.h"

#include <wx/dialog.h>

class wxTextCtrl;

class CContactDetailsDlg : public wxDialog
{
  public:
    enum {
        ID_DIALOG = 10052,
        ID_NAME = 10000,
        ID_EMAIL = 10001,
        ID_TELEPHONE = 10002,
        ID_SEND = 10053,
        ID_CANCEL = 10054,
    };

    CContactDetailsDlg(wxWindow* parent, wxWindowID id = ID_DIALOG, const wxString& title = wxEmptyString,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 230),
                       long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    // Name, e-mail address and telephone number; empty until Send.
    const CReportContact& GetContact() const { return m_contact; }

  private:
    void CreateControls();
    void OnSend(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    CReportContact m_contact;
    wxTextCtrl* m_name = nullptr;
    wxTextCtrl* m_email = nullptr;
    wxTextCtrl* m_telephone = nullptr;
};

#include "reporting/ErrorDlg.h"

#include "core/Installer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

// Long messages (server replies, paths) wrap instead of widening the box.
const int kMessageWidth = 460;

} // namespace

CErrorDlg::CErrorDlg(wxWindow* parent, CInstaller* installer, bool offerReport, bool waitForAnswer,
                     const wxString& message, int helpContext, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxDialog(parent, ID_DIALOG, title, pos, size, style), m_installer(installer), m_message(message),
      m_helpContext(helpContext), m_offerReport(offerReport), m_waitForAnswer(waitForAnswer),
      m_sendReport(offerReport)
{
    CreateControls();

    // A message may hold "&" (server replies, URLs): shown as it is.
    m_text->SetLabelText(m_message);
    m_text->Wrap(kMessageWidth);
    wxButton* ok = static_cast<wxButton*>(FindWindow(ID_OK));
    wxButton* cancel = static_cast<wxButton*>(FindWindow(ID_CANCEL));
    if (!m_sendReport) {
        m_sendBox->SetValue(false);
        m_sendBox->Hide();
        FindWindow(ID_VIEW_LOG)->Hide();
    }
    if (m_waitForAnswer)
        ok->SetLabel(_("Retry"));
    else
        cancel->Hide();
    // Escape and the close box act as the button that leaves without going
    // on, so the box's state counts however the dialog is left.
    SetEscapeId(m_waitForAnswer ? int(ID_CANCEL) : int(ID_OK));
    SetAffirmativeId(ID_OK);
    ok->SetDefault();
    ok->SetFocus();

    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
}

void CErrorDlg::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    m_text = new wxStaticText(this, wxID_STATIC, _("Error Text"));
    column->Add(m_text, 1, wxEXPAND | wxALL, 10);

    m_sendBox =
        new wxCheckBox(this, ID_SEND_REPORT, _("Send log of error (no sensitive information transferred)"));
    m_sendBox->SetValue(true);
    column->Add(m_sendBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxEXPAND | wxALL, 5);
    row->Add(new wxButton(this, ID_VIEW_LOG, _("View Log")), 0, wxALL, 5);
    row->AddStretchSpacer(1);
    row->Add(new wxButton(this, ID_OK, _("OK")), 0, wxALL, 5);
    row->Add(new wxButton(this, ID_CANCEL, _("Cancel")), 0, wxALL, 5);

    Bind(wxEVT_BUTTON, &CErrorDlg::OnViewLog, this, ID_VIEW_LOG);
    Bind(wxEVT_BUTTON, &CErrorDlg::OnOK, this, ID_OK);
    Bind(wxEVT_BUTTON, &CErrorDlg::OnCancel, this, ID_CANCEL);
}

void CErrorDlg::OnViewLog(wxCommandEvent&)
{
    // Nothing to tell the user when the copy cannot be made.
    if (m_installer)
        m_installer->ShowLog();
}

void CErrorDlg::OnOK(wxCommandEvent&)
{
    m_sendReport = m_sendBox->GetValue();
    EndModal(wxID_OK);
}

void CErrorDlg::OnCancel(wxCommandEvent&)
{
    m_sendReport = m_sendBox->GetValue();
    EndModal(wxID_CANCEL);
}

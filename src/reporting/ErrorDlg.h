#pragma once
// The error dialog of a failed installation step: the message, for the first
// error of a run a ticked box that offers to send the log, "View Log", and
// OK (or "Retry" and "Cancel" when a worker waits for the decision).
//
// Whether the report may be offered at all is the caller's decision: it
// knows whether this is the run's first error dialog.
#include <wx/dialog.h>

class CInstaller;
class wxCheckBox;
class wxStaticText;

class CErrorDlg : public wxDialog
{
  public:
    enum {
        ID_DIALOG = 10075,
        ID_VIEW_LOG = 10076,
        ID_OK = 10077,
        ID_SEND_REPORT = 10078,
        ID_CANCEL = 10079,
    };

    // helpContext is kept for the caller; the dialog does not use it.
    CErrorDlg(wxWindow* parent, CInstaller* installer, bool offerReport, bool waitForAnswer,
              const wxString& message, int helpContext, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 100),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    // After ShowModal: the box was ticked when the dialog was left (always
    // false when no report was offered).
    bool ShouldSendReport() const { return m_sendReport; }
    int GetHelpContext() const { return m_helpContext; }

  private:
    void CreateControls();
    void OnViewLog(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    CInstaller* m_installer;
    wxString m_message;
    int m_helpContext;
    bool m_offerReport;
    bool m_waitForAnswer;
    bool m_sendReport;
    wxStaticText* m_text = nullptr;
    wxCheckBox* m_sendBox = nullptr;
};

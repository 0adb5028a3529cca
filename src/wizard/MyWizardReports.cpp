// The wizard's error dialog and the error report it may send.
#include "wizard/MyWizard.h"

#include "core/Installer.h"
#include "engine/loader/MakerSites.h"
#include "platform/Encoding.h"
#include "reporting/ContactDetailsDlg.h"
#include "reporting/ErrorDlg.h"

#include <atomic>
#include <thread>
#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace
{

// The post may take the connect time-out twice (primary and fallback), so it
// runs on a thread of its own while this thread keeps the windows drawn and
// shows that something happens. Input is blocked meanwhile, as in a modal
// dialog.
bool SendReportInBackground(wxWindow* owner, CInstaller& installer, const wxString& message,
                            const CReportContact& contact)
{
    std::atomic<bool> done{false};
    bool accepted = false;
    // The thread gets copies of its own: no text buffer is shared between threads.
    const std::wstring text = message.ToStdWstring();
    const CReportContact sender{contact.name.ToStdWstring(), contact.email.ToStdWstring(),
                                contact.telephone.ToStdWstring()};
    std::thread thread([&] {
        accepted = SendErrorReportToMaker(installer, wxString(text), sender);
        done = true;
    });
    {
        wxWindowDisabler disabler;
        wxBusyCursor busy;
        wxBusyInfo info(_("Sending the error report..."), owner);
        while (!done) {
            wxTheApp->Yield(true);
            wxMilliSleep(20);
        }
    }
    thread.join();
    return accepted;
}

} // namespace

// Shows one worker error. The run's first error dialog may offer to send the
// log: with offerReport the report question is added to the message and the
// box "Send log of error" is ticked; every later dialog of the run offers
// nothing, whether or not the first one did, so no dialog ever asks the
// question without the box to answer it.
//
// True when the user left it with Cancel, and always when no worker waits
// for the answer. The caller hands the answer to the waiting workers
// (CInstaller::AnswerWorkers: 2 for true, 0 for false), after this returns,
// so a report is sent before a worker goes on.
bool MyWizard::ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer, int code)
{
    const bool offer = offerReport && !m_reportOffered;
    m_reportOffered = true;

    wxString text = message;
    if (offer) {
        text += "\n\n";
        text += _(
            "Would you like to send a log of this setup procedure to the provider of this installer in order "
            "to report this event?");
    }
    text += "\n";

    CErrorDlg dialog(this, m_installer, offer, waitForAnswer, text, code, ProductName(), wxDefaultPosition,
                     wxSize(400, 100), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    const int result = dialog.ShowModal();
    if (offer && dialog.ShouldSendReport())
        SubmitErrorReport(message);
    if (!waitForAnswer)
        return true;
    return result == wxID_CANCEL;
}

// Asks for contact details and sends the report with this run's log (the
// installer masks every password in it). When neither endpoint accepts it,
// the user is asked to mail the log and its folder is opened. True when the
// report was accepted.
bool MyWizard::SubmitErrorReport(const wxString& message)
{
    CContactDetailsDlg contactDialog(this, CContactDetailsDlg::ID_DIALOG, _("Contact"), wxDefaultPosition,
                                     wxSize(400, 230), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    if (contactDialog.ShowModal() != wxID_OK)
        return false;
    const CReportContact contact = contactDialog.GetContact();

    if (SendReportInBackground(this, *m_installer, message, contact)) {
        wxMessageBox(_("The report was sent successfully."), ProductName(), wxOK | wxICON_INFORMATION, this);
        return true;
    }

    const CMakerSites sites = GetMakerSites();
    const wxString logName = wxFileName(FromAnsi(m_installer->GetLogPath())).GetFullName();
    wxString text =
        wxString::Format(_("There was a problem sending the error report to %s"), ReportEndpoint(sites));
    text += "\n\n";
    text += wxString::Format(
        _("This application will now open Explorer to show the folder containing the log file '%s'") + "\n\n",
        logName);
    text += _("Please email this file to ") + FromAnsi(sites.supportAddress);
    wxMessageBox(text, ProductName(), wxOK | wxICON_EXCLAMATION, this);
    // The folder that holds the log, above the program's own.
    Open(FromAnsi(m_installer->GetLogFolder()), SHELL_OPEN);
    return false;
}

/*
 * Maps each kind of session question to a dialog. The trust questions go to their own dialogs, a
 * missing web server gets OK and Cancel, notices get a plain OK box, and every other kind gets a
 * Yes/No box.
 */
#include "reporting/QuestionDialog.h"

#include "reporting/TrustDialog.h"

#include <wx/msgdlg.h>

long IconStyle(CUserPrompt::EIcon icon)
{
    switch (icon) {
    case CUserPrompt::ICON_INFORMATION:
        return wxICON_INFORMATION;
    case CUserPrompt::ICON_WARNING:
        return wxICON_WARNING;
    case CUserPrompt::ICON_ERROR:
        return wxICON_ERROR;
    case CUserPrompt::ICON_QUESTION:
        return wxICON_QUESTION;
    default:
        // An unknown icon adds no style bits, so the box shows no icon.
        return 0;
    }
}

CAnswer AskInWindow(wxWindow* parent, const CQuestion& question, const wxString& caption)
{
    CAnswer answer;
    // The question's own caption wins; the window's caption is used only when it is empty.
    const wxString title = question.caption.empty() ? caption : question.caption;
    switch (question.kind) {
    case CQuestion::TRUST_HOST_KEY:
        answer.yes = AskTrustHostKey(parent, question.host, question.keyType, question.fingerprint);
        break;
    case CQuestion::TRUST_CERTIFICATE:
        answer.yes = AskTrustCertificate(parent, question.host, question.reason, question.ftpServer);
        break;
    case CQuestion::PLAIN_FTP_LOGIN:
        answer.yes = AskPlainFtpLogin(parent, question.host);
        break;
    case CQuestion::NO_WEB_SERVER:
        // Yes only for OK; Cancel or closing the box counts as no.
        answer.yes = wxMessageBox(question.text, title, wxOK | wxCANCEL | wxICON_INFORMATION, parent) == wxOK;
        break;
    case CQuestion::NOTICE:
    case CQuestion::SCRIPT_REPLY:
    case CQuestion::WEB_ADDRESS_UNKNOWN:
        wxMessageBox(question.text, title, wxOK | IconStyle(question.icon), parent);
        // A notice counts as accepted however the box is closed.
        answer.yes = true;
        break;
    default: {
        long style = wxYES_NO | IconStyle(question.icon);
        // The box defaults to Yes unless the question asks otherwise, in which case wxNO_DEFAULT
        // makes No the default.
        if (!question.defaultYes)
            style |= wxNO_DEFAULT;
        answer.yes = wxMessageBox(question.text, title, style, parent) == wxYES;
        break;
    }
    }
    return answer;
}

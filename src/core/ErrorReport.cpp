// The error report: this run's log and the user's contact details, posted as
// a form to the maker's report script.
//
// The field layout is what the report script reads, keys in this order and
// the two manufacturer keys followed directly by their values. Every value
// is percent-encoded: the log holds server replies and file names, and an
// unescaped "&" or "=" in it would cut it short or forge fields.
#include "core/Installer.h"

#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/CurlManager.h"

namespace
{

std::string FormValue(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return EscapeUrlComponent(std::string(utf8.data(), utf8.length()));
}

std::string FormValue(const std::string& narrow)
{
    return FormValue(FromAnsi(narrow));
}

} // namespace

bool CInstaller::SendErrorReport(const wxString& endpoint, const wxString& message,
                                 const CReportContact& contact)
{
    wxString log;
    ReadLog(log);
    // Lines are masked as they are written; a password entered after a line
    // was written is masked here.
    const std::string maskedLog = MaskPasswords(ToAnsi(log));
    const std::string maskedMessage = MaskPasswords(ToAnsi(message));

    std::string body;
    body += "name=" + FormValue(contact.name);
    body += "&email=" + FormValue(contact.email);
    body += "&tel=" + FormValue(contact.telephone);
    body += "&msg=" + FormValue(maskedMessage);
    body += "&log=" + FormValue(maskedLog);
    body += "&package-name=" + FormValue(m_descriptor.GetProductName());
    body += "&manufacturer" + FormValue(std::string("not set"));
    body += "&manufacturer-email" + FormValue(m_descriptor.GetManufacturerEmail());
    body += "&";

    CCurlManager session;
    wxString reply;
    const int result = session.HttpPostForm(endpoint, wxString::FromUTF8(body), reply);
    if (result != 0) {
        Log("Error report to " + endpoint + " failed: " + session.GetLastErrorText() + "\n");
        return false;
    }
    if (reply != "OK") {
        Log("Error report to " + endpoint + " was not accepted\n");
        return false;
    }
    return true;
}

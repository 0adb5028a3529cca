/*
 * Turns failure codes into text for the user. TransferErrorText takes libcurl result codes and
 * replaces the common connection and login failures with its own translated explanations; any
 * other code falls back to libcurl's message. RemoteErrorTextFor takes the server's last reply:
 * FTP reply numbers or SFTP status numbers, picked by the account protocol. Known numbers get
 * fixed English text, and any other gets a generic text that shows the code.
 */
#include "transfer/TransferErrorText.h"

#include <curl/curl.h>
#include <wx/intl.h>

namespace
{

// Looks the UTF-8 text up in the active wxWidgets translation catalog; without an entry the
// English text is returned.
wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// Only these FTP replies have a text of their own; null tells the caller to build the generic
// message.
const char* FtpReplyText(long reply)
{
    switch (reply) {
    case 452:
        return "Insufficient storage space or file is busy/unwriteable";
    case 550:
        return "Action not taken. The directory already exists or file is unavailable";
    case 552:
        return "Storage allocation on remote server has been reached";
    case 553:
        return "File is not writeable. Attempted to write to a remote file without the needed privileges. "
               "Please check permissions";
    default:
        return nullptr;
    }
}

// SFTP status numbers with their own text; any other gives null, and the caller then shows the
// generic message with the number.
const char* SftpStatusText(long status)
{
    switch (status) {
    case 2:
        return "File does not exist";
    case 3:
        return "Insufficient permissions";
    case 4:
        return "Generic failure";
    case 5:
        return "Bad message. Possible SFTP incompatibility detected";
    case 6:
        return "No connection to remote server exists";
    case 7:
        return "Connection to remote server was lost";
    case 10:
        return "Path invalid or does not exist";
    case 11:
        return "File already exists";
    case 12:
        return "File has read only permissions";
    case 14:
        return "Insufficient space";
    case 15:
        return "Storage quota reached";
    case 17:
        return "File locked by other process";
    case 18:
        return "Directory is not empty";
    case 19:
        return "Specified location is not a directory";
    case 20:
        return "Filename is not valid";
    case 22:
        return "Failed to delete file";
    default:
        return nullptr;
    }
}

} // namespace

wxString TransferErrorText(int result)
{
    switch (result) {
    case 6:
        return Tr("Unable to resolve host.");
    case 7:
        return Tr("Unable to connect to the remote server.");
    case 9:
        // Each sentence is translated on its own and the two are joined with a space, so each
        // stays a separate catalog entry.
        return Tr("Access denied.") + " " + Tr("Check login information & folder permissions");
    case 10:
        return Tr("The password is incorrect.");
    case 12:
        return Tr("Unknown username.");
    case 28:
        return Tr("Connection timed out.");
    case 56:
        return Tr("A data transfer error occurred.") + " " +
               Tr("Perhaps a firewall is blocking the connection?");
    case 64:
        // Only FTP asks for TLS this way, and only when it is required.
        return Tr("The FTP server does not offer encryption (TLS), which this installation requires. The "
                  "login was not sent.");
    case 67:
        return Tr("Access denied.") + " " + Tr("Check the username and password.");
    case 79:
        return Tr("An unknown SSH error has occurred.") + "\n" +
               Tr("Please check SSH logs on the remote server.");
    default:
        // Every code not handled above gets libcurl's own description, passed through the catalog
        // as well.
        return Tr(curl_easy_strerror(static_cast<CURLcode>(result)));
    }
}

// These texts are not passed through Tr, unlike those of TransferErrorText.
wxString RemoteErrorTextFor(int protocol, long response)
{
    if (protocol == 0) {
        const char* text = FtpReplyText(response);
        if (text)
            return wxString::FromUTF8(text);
        // Example: an FTP reply of 421 has no entry, so the text ends with "FTP Code: 421".
        return wxString::Format("A generic error has occurred.\nFTP Code: %ld", response);
    }
    if (protocol == 1) {
        const char* text = SftpStatusText(response);
        if (text)
            return wxString::FromUTF8(text);
        return wxString::Format("A generic error has occurred.\nSFTP Code: %ld", response);
    }
    // Reached for any protocol value other than 0 or 1.
    return "An unknown error has occurred";
}

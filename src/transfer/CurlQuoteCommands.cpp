// Remote file commands. FTP commands go on the control connection after the
// empty transfer of the folder URL (one CWD per folder); SFTP commands are
// interpreted by libcurl on its SFTP channel, with paths relative to the
// login's home folder.
#include "transfer/CurlManager.h"

#include "platform/Encoding.h"
#include "transfer/CurlHooks.h"

namespace
{

// Chooses between FTP commands and SFTP commands: any account protocol other than PROTOCOL_FTP
// takes the SFTP form.
bool IsSftp()
{
    return GetAccountRecord().protocol != PROTOCOL_FTP;
}

// Turns the percent-escaped folder part of a URL back into the plain path that SFTP commands take,
// so "my%20site/" becomes "my site/"; when libcurl cannot decode it, the narrow text is used as it
// stands.
std::string Unescape(const wxString& text)
{
    const std::string narrow = ToAnsi(text);
    int length = 0;
    char* plain = curl_easy_unescape(nullptr, narrow.c_str(), static_cast<int>(narrow.size()), &length);
    if (!plain)
        return narrow;
    std::string result(plain, static_cast<size_t>(length));
    curl_free(plain);
    return result;
}

// libcurl reads a quoted SFTP argument with backslash escapes for the quote
// and the backslash, so any file name survives as one argument.
std::string QuoteSftpPath(const std::string& path)
{
    // Example: it's becomes 'it\'s' and a\b becomes 'a\\b'.
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += "'";
    return quoted;
}

// Accepts one to four octal digits, so "644" and "0755" pass while "", "0o755", "888" and "07555"
// are refused.
bool IsValidMode(const std::string& mode)
{
    if (mode.empty() || mode.size() > 4)
        return false;
    for (char c : mode) {
        if (c < '0' || c > '7')
            return false;
    }
    return true;
}

} // namespace

// Reports a refused command as a libcurl argument error without touching the network; the response
// code is cleared so no earlier server reply is read as the reason, and the error text quotes the
// command.
int CCurlManager::RefuseCommand(const std::string& command)
{
    m_lastResult = CURLE_BAD_FUNCTION_ARGUMENT;
    m_lastResponse = 0;
    m_lastErrorText = wxString::Format("Refused to send a remote command with an unusable name or mode: %s",
                                       FromAnsi(command));
    return m_lastResult;
}

int CCurlManager::RunQuoteCommands(const wxString& url, const std::vector<std::string>& commands,
                                   bool keepHandle, int port)
{
    // A line break would end the command early and start one of the name's
    // choosing on the control connection.
    for (const std::string& command : commands) {
        // The search string holds three characters, so a NUL is refused too: it would cut the
        // command short when its C string is handed to libcurl.
        if (command.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            m_lastErrorText.clear();
            return RefuseCommand(command);
        }
    }
    CURL* curl = BeginOperation(keepHandle);
    if (!curl)
        return m_lastResult;
    SetCommonOptions(curl, url, port, Transfer::Command, false);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // The folder URL only opens the session and changes into the folder; no listing is read before
    // the commands.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    for (const std::string& command : commands) {
        // Commands are appended in the given order, so RNFR precedes RNTO; on a failed append
        // m_quote keeps the commands added so far and the operation ends with CURLE_OUT_OF_MEMORY.
        curl_slist* list = curl_slist_append(m_quote, command.c_str());
        if (!list) {
            m_lastResult = CURLE_OUT_OF_MEMORY;
            return EndOperation(curl, keepHandle);
        }
        m_quote = list;
    }
    // Post-transfer commands run after libcurl has reached the folder, so FTP paths are relative
    // to it; they are sent once, without retry.
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, m_quote);
    Perform(curl, false);
    return EndOperation(curl, keepHandle);
}

int CCurlManager::DirectoryExists(const wxString& folderUrl, const wxString& path, bool keepHandle, int port)
{
    CURL* curl = BeginOperation(keepHandle);
    if (!curl)
        return m_lastResult;
    SetCommonOptions(curl, DirectoryListingUrl(folderUrl, path), port, Transfer::Command, false);
    // Asks for a download, so the listing URL is read rather than written.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    Perform(curl, false);
    return EndOperation(curl, keepHandle);
}

int CCurlManager::MakeDirectory(const wxString& folderUrl, const wxString& path, bool keepHandle, int port)
{
    const std::string narrow = ToAnsi(path);
    if (!IsSftp()) {
        // FTP: paths are relative to the folder the connection changed into; a trailing slash is
        // added when missing, so "MKD sub" is sent as "MKD sub/".
        std::string command = "MKD " + narrow;
        if (command.back() != '/')
            command += "/";
        return RunQuoteCommands(folderUrl, {command}, keepHandle, port);
    }
    wxString commandUrl;
    wxString folderPart;
    SplitSftpUrl(folderUrl, commandUrl, folderPart);
    return RunQuoteCommands(commandUrl, {"mkdir " + QuoteSftpPath(Unescape(folderPart) + narrow)}, keepHandle,
                            port);
}

int CCurlManager::RemoveDirectory(const wxString& folderUrl, const wxString& path, bool keepHandle, int port)
{
    const std::string narrow = ToAnsi(path);
    if (!IsSftp()) {
        // Same slash rule as MakeDirectory: "RMD old" is sent as "RMD old/".
        std::string command = "RMD " + narrow;
        if (command.back() != '/')
            command += "/";
        return RunQuoteCommands(folderUrl, {command}, keepHandle, port);
    }
    wxString commandUrl;
    wxString folderPart;
    SplitSftpUrl(folderUrl, commandUrl, folderPart);
    return RunQuoteCommands(commandUrl, {"rmdir " + QuoteSftpPath(Unescape(folderPart) + narrow)}, keepHandle,
                            port);
}

int CCurlManager::DeleteFile(const wxString& folderUrl, const wxString& path, bool keepHandle, int port)
{
    const std::string narrow = ToAnsi(path);
    // FTP deletes by a path relative to the folder URL, with no slash added; SFTP prefixes the
    // decoded folder part as MakeDirectory does.
    if (!IsSftp())
        return RunQuoteCommands(folderUrl, {"DELE " + narrow}, keepHandle, port);
    wxString commandUrl;
    wxString folderPart;
    SplitSftpUrl(folderUrl, commandUrl, folderPart);
    return RunQuoteCommands(commandUrl, {"rm " + QuoteSftpPath(Unescape(folderPart) + narrow)}, keepHandle,
                            port);
}

int CCurlManager::RenameFile(const wxString& folderUrl, const wxString& from, const wxString& to,
                             bool keepHandle, int port)
{
    const std::string fromNarrow = ToAnsi(from);
    const std::string toNarrow = ToAnsi(to);
    // FTP renames take two commands on the same connection, RNFR naming the old path and RNTO the
    // new one, both relative to the folder.
    if (!IsSftp())
        return RunQuoteCommands(folderUrl, {"RNFR " + fromNarrow, "RNTO " + toNarrow}, keepHandle, port);
    wxString commandUrl;
    wxString folderPart;
    SplitSftpUrl(folderUrl, commandUrl, folderPart);
    // Both SFTP names get the same decoded folder prefix before quoting.
    const std::string folder = Unescape(folderPart);
    return RunQuoteCommands(
        commandUrl, {"rename " + QuoteSftpPath(folder + fromNarrow) + " " + QuoteSftpPath(folder + toNarrow)},
        keepHandle, port);
}

int CCurlManager::ChangePermissions(const wxString& folderUrl, const wxString& path, const std::string& mode,
                                    bool keepHandle, int port)
{
    // The mode comes from archives and server replies: only octal digits
    // may reach the command line.
    if (!IsValidMode(mode))
        return RefuseCommand(mode);
    const std::string narrow = ToAnsi(path);
    if (!IsSftp()) {
        // With quoting on, a path holding a double quote is refused, since it would end the quoted
        // argument early.
        if (GetQuotePaths()) {
            if (narrow.find('"') != std::string::npos)
                return RefuseCommand(narrow);
            return RunQuoteCommands(folderUrl, {"SITE chmod " + mode + " \"" + narrow + "\""}, keepHandle,
                                    port);
        }
        // Without quoting, the path follows the mode as it stands, e.g. "SITE chmod 644
        // index.html".
        return RunQuoteCommands(folderUrl, {"SITE chmod " + mode + " " + narrow}, keepHandle, port);
    }
    wxString commandUrl;
    wxString folderPart;
    SplitSftpUrl(folderUrl, commandUrl, folderPart);
    // SFTP example: chmod 755 'www/cgi-bin/run.sh'.
    return RunQuoteCommands(
        commandUrl, {"chmod " + mode + " " + QuoteSftpPath(Unescape(folderPart) + narrow)}, keepHandle, port);
}

// What the work folder holds from the start: the file with the helper key
// (see WorkFolderName.h) and the ping script, under its own name: over
// FTP/SFTP for a remote installation, written to disk for a local one. The
// package's unpack script is not placed: no request of this program calls
// it, and a script on the server that nothing needs is only a risk.
#include "core/Installer.h"
#include "core/WorkFolderName.h"
#include "engine/account/AccountTest.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/CurlManager.h"

#include <cerrno>
#include <cstring>
#include <wx/intl.h>

bool CAccountTest::UploadPingScript(CCurlManager& session, wxString& message, bool record)
{
    return PlaceScript(session, m_installer.GetDescriptor().GetHelperScript(), wxString(),
                       wxGetTranslation("The following error occurred while trying to write a file \nto the "
                                        "installation directory:\n"),
                       record, message);
}

bool CAccountTest::PlaceHelperKey(CCurlManager& session, wxString& message)
{
    const wxString path = WorkFolderPath() + "/" + kHelperKeyFileName;
    for (const CCreatedItem& item : m_installer.GetCreatedFiles()) {
        if (item.path == path)
            return true;
    }
    CNamedDocument keyFile{kHelperKeyFileName, HelperKeyFileText(m_installer.GetHelperKey())};
    if (m_installer.GetHelperKey().empty() || keyFile.content.empty()) {
        message = wxGetTranslation("The installer could not draw a random key for its helper scripts.");
        return false;
    }
    return PlaceScript(session, keyFile, wxString(),
                       wxGetTranslation("The following error occurred while trying to write a file to the "
                                        "installation folder:\n"),
                       true, message);
}

bool CAccountTest::PlaceScript(CCurlManager& session, const CNamedDocument& script,
                               const wxString& remoteError, const wxString& localError, bool record,
                               wxString& message)
{
    // The name comes from the package: it must name a file in the work
    // folder, nothing beside or above it.
    if (!IsPlainName(script.name)) {
        message =
            wxString::Format(wxGetTranslation("The package's helper file name '%s' is not a file name."),
                             FromAnsi(script.name));
        return false;
    }
    const wxString path = WorkFolderPath() + "/" + FromAnsi(script.name);
    // On record before it is written: what a failed write leaves goes
    // with the rest.
    if (record)
        m_installer.AddCreatedFile(path, true);

    if (m_remote) {
        const wxString url = AccountFolderUrl() + EscapeUrlPath(path);
        if (session.UploadBuffer(url, script.content, static_cast<int>(script.content.size()), true, true) !=
            0) {
            message = remoteError + session.GetLastErrorText();
            return false;
        }
    } else {
        errno = 0;
        if (!WriteWholeFile(LocalPath(path), script.content)) {
            message = localError + FromAnsi(strerror(errno != 0 ? errno : EIO));
            return false;
        }
    }
    return true;
}

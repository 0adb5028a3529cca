#pragma once
// Questions of trust: an SFTP host key not seen before, a web or FTP
// server's certificate that does not verify, an FTP server seen for the
// first time without encryption. They show what identifies the peer and
// default to No. True when the user trusts it.
#include <wx/string.h>

class wxWindow;

bool AskTrustHostKey(wxWindow* parent, const wxString& host, const wxString& keyType,
                     const wxString& fingerprint);
// ftpServer: the certificate is the FTP server's (explicit TLS), not the web server's.
bool AskTrustCertificate(wxWindow* parent, const wxString& host, const wxString& reason,
                         bool ftpServer = false);
// The FTP server offers no TLS: log in with the password unencrypted?
bool AskPlainFtpLogin(wxWindow* parent, const wxString& host);

#pragma once
// Questions of trust: an SFTP host key not seen before, a web server's
// certificate that does not verify. They show what identifies the peer and
// default to No. True when the user trusts it.
#include <wx/string.h>

class wxWindow;

bool AskTrustHostKey(wxWindow* parent, const wxString& host, const wxString& keyType,
                     const wxString& fingerprint);
bool AskTrustCertificate(wxWindow* parent, const wxString& host, const wxString& reason);

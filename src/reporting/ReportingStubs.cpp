// Placeholders until the dialogs land.
#include "reporting/LoginDialog.h"
#include "reporting/TrustDialog.h"

// Each of these returns false, so every login and trust question reads as declined.
bool AskLogin(wxWindow*, const wxString&, const wxString&, wxString&, wxString&) { return false; }
bool AskTrustHostKey(wxWindow*, const wxString&, const wxString&, const wxString&) { return false; }
bool AskTrustCertificate(wxWindow*, const wxString&, const wxString&) { return false; }

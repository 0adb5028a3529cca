#pragma once
// The login prompt as a question: a user name and a password for the web
// server. Modal; true for OK, with both values as entered.
#include <wx/string.h>

class wxWindow;

// caption: the product name (the title adds " Setup"). message: the text
// above the fields; empty for the standard request of the web site.
// userName and password: in, the values the fields show first (the login
// the installation keeps); out, what was entered (unchanged on Cancel).
bool AskLogin(wxWindow* parent, const wxString& caption, const wxString& message, wxString& userName,
              wxString& password);

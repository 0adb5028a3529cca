#pragma once
// The login prompt: a user name and a password for the web server (or the
// account's password). Modal; true for OK with both fields filled in.
#include <wx/string.h>

class wxWindow;

bool AskLogin(wxWindow* parent, const wxString& caption, const wxString& message, wxString& userName,
              wxString& password);

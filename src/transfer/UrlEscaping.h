#pragma once
// URL escaping as the transfer session uses it (the component and path
// escaping come from platform, shared with every layer) and the password mask
// for URLs that are logged or shown.
#include "platform/UrlEscaping.h"

#include <wx/string.h>

// Replaces the password of every "scheme://user:password@" in the text with
// "***", so that URLs can go into log lines, error texts and dialogs.
wxString MaskUrlPassword(const wxString& text);

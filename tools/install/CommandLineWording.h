#pragma once
// The engine's texts are written for the wizard ("click Next to try
// again"). On the command line nothing can be clicked: every text printed
// passes through here and such a sentence becomes what works instead. The
// wizard's texts stay as they are.
#include <wx/string.h>

wxString CommandLineWording(const wxString& text);

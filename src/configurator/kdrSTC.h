#pragma once
// The editing control of the configuration file editor: the toolkit's
// styled text control, with nothing of its own; the editor sets it up.
#include <wx/stc/stc.h>

class kdrSTC : public wxStyledTextCtrl
{
  public:
    kdrSTC(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style = 0,
           const wxString& name = "stcwindow")
        : wxStyledTextCtrl(parent, id, pos, size, style, name)
    {
    }
};

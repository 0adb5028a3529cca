/*
 * Builds the review page: a header, an instruction, and below it a read-only, word-wrapped rich
 * text control that fills the rest of the page. Other code fills the summary through GetSummary.
 */
#include "wizard/Wizard_Panel_Review.h"

#include "wizard/Wizard_Intro_Panel.h"

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

Wizard_Panel_Review::Wizard_Panel_Review(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, ID_PANEL, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);

    // The instruction, right before the summary, names it for screen readers.
    auto* instruction = new wxStaticText(this, wxID_STATIC,
                                         _("Click Back to make changes, or Install to begin installation."));
    column->Add(instruction, 0, wxEXPAND | wxALL, 5);
    m_summary = new wxTextCtrl(this, ID_SUMMARY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_WORDWRAP);
    // The system menu colour sets the read-only summary apart from the window colour of an
    // editable field.
    m_summary->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU));
    // Proportion 1 lets the summary take all the height left under the instruction.
    column->Add(m_summary, 1, wxEXPAND | wxALL, 5);

    m_header->SetHeader(_("Ready to Install"), _("Installation may now proceed"));
}

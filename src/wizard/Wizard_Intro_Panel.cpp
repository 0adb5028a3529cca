/*
 * Builds the white header band that sits at the top of the pages, and the helper that puts it,
 * with a line under it, at the start of a page's vertical sizer. The title and description start
 * with fixed texts that SetHeader replaces, laying the band out again afterwards.
 */
#include "wizard/Wizard_Intro_Panel.h"

#include "wizard/MyWizard.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

Wizard_Intro_Panel::Wizard_Intro_Panel(wxWindow* parent, MyWizard* wizard) : wxPanel(parent, wxID_ANY)
{
    const wxColour white(255, 255, 255);
    SetBackgroundColour(white);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_title = new wxStaticText(this, wxID_STATIC, _("License Agreement"));
    wxFont bold = m_title->GetFont();
    bold.MakeBold();
    m_title->SetFont(bold);
    m_title->SetBackgroundColour(white);
    column->Add(m_title, 0, wxALL, 5);
    m_description =
        new wxStaticText(this, wxID_STATIC, _("Please read the following information before continuing."));
    m_description->SetBackgroundColour(white);
    column->Add(m_description, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // The description's border becomes 30 on the left only, indenting it under the title; the
    // flags given in Add are replaced.
    column->GetItem(m_description)->SetBorder(30);
    column->GetItem(m_description)->SetFlag(wxLEFT);
    row->Add(column, 1, wxEXPAND);
    wxBitmap picture = wizard->LoadHeaderBitmap("res/motif2.png");
    // Without the picture, a 53 by 53 spacer keeps the band the same height and the text in the
    // same place.
    if (picture.IsOk())
        row->Add(new wxStaticBitmap(this, wxID_STATIC, picture, wxDefaultPosition, wxSize(53, 53)), 0, wxALL,
                 5);
    else
        row->Add(53, 53, 0, wxALL, 5);
    SetSizer(row);
}

void Wizard_Intro_Panel::SetHeader(const wxString& title, const wxString& description)
{
    m_title->SetLabel(title);
    m_description->SetLabel(description);
    Layout();
}

wxBoxSizer* BeginPageLayout(wxPanel* panel, MyWizard* wizard, Wizard_Intro_Panel** header)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    *header = new Wizard_Intro_Panel(panel, wizard);
    column->Add(*header, 0, wxEXPAND);
    column->Add(new wxStaticLine(panel, wxID_STATIC), 0, wxEXPAND | wxALL, 5);
    // The panel owns the returned sizer. Callers add their controls to it rather than setting
    // another sizer on the panel.
    panel->SetSizer(column);
    return column;
}

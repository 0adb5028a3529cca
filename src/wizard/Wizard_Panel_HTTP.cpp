/*
 * Builds the web server page: a header, a notice with a globe image, an explanation label, the
 * install location URL field, a "not running yet" checkbox and a status label. Getters hand these
 * controls to the code that fills and reads them. The page's only behaviour of its own is that
 * ticking the checkbox disables the URL field.
 */
#include "wizard/Wizard_Panel_HTTP.h"

#include "wizard/Wizard_Intro_Panel.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "wizard/globe.xpm"

Wizard_Panel_HTTP::Wizard_Panel_HTTP(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, ID_PANEL, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);

    auto* notice = new wxBoxSizer(wxHORIZONTAL);
    // The bitmap comes from the XPM data compiled in by the globe.xpm include.
    notice->Add(new wxStaticBitmap(this, wxID_STATIC, wxBitmap(globe_xpm)), 0,
                wxALL | wxALIGN_CENTER_VERTICAL, 5);
    notice->Add(new wxStaticText(this, wxID_STATIC, _("This installer needs a web server for some tasks")), 1,
                wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(notice, 0, wxEXPAND | wxALL, 5);

    m_explanation = new wxStaticText(this, wxID_STATIC, _("Instructions"));
    column->Add(m_explanation, 0, wxEXPAND | wxALL, 10);

    // The label comes right before its field: screen readers name the field by it.
    auto* grid = new wxFlexGridSizer(2, 0, 5);
    // The grid has two columns with a 5-pixel column gap. Column 1 grows, so the URL field takes
    // the page's width.
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_STATIC, _("Install location URL:")), 0,
              wxLEFT | wxALIGN_CENTER_VERTICAL, 35);
    m_url = new wxTextCtrl(this, ID_URL, wxEmptyString);
    grid->Add(m_url, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    column->Add(grid, 0, wxEXPAND | wxRIGHT, 10);

    column->AddSpacer(10);
    m_notRunning = new wxCheckBox(this, ID_NOT_RUNNING, _("My web server is not running yet"));
    // The box starts unticked, so the URL field starts enabled, the same state the handler would
    // give it.
    m_notRunning->SetValue(false);
    column->Add(m_notRunning, 0, wxLEFT, 35);

    column->AddSpacer(15);
    m_status = new wxStaticText(this, wxID_STATIC, _("Action being carried out by page"));
    column->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT, 35);

    // The checkbox's command event travels up to this panel, so the handler is bound here by
    // ID_NOT_RUNNING.
    Bind(wxEVT_CHECKBOX, &Wizard_Panel_HTTP::OnNotRunningClicked, this, ID_NOT_RUNNING);
}

void Wizard_Panel_HTTP::OnNotRunningClicked(wxCommandEvent& event)
{
    // The field is enabled exactly when the box is unticked. This runs only on clicks, because a
    // programmatic SetValue on the checkbox raises no event.
    m_url->Enable(!m_notRunning->GetValue());
    // Skip passes the click on to any further handlers up the chain.
    event.Skip();
}

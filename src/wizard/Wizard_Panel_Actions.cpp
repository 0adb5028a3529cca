/*
 * Builds the actions page's display. Under the shared header comes a two-column grid of captions
 * and values for task, file, speed and times. Below it are two rows, each with a caption, a
 * right-aligned byte count and a gauge. ValueText makes every value text fixed-size and ellipsized
 * in the middle. The public pointers are left for the page's code to update while tasks run.
 */
#include "wizard/Wizard_Panel_Actions.h"

#include "wizard/Wizard_Intro_Panel.h"

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

// The values change many times a second: a fixed-size text does not make
// the page lay itself out again each time.
wxStaticText* ValueText(wxWindow* parent, const wxString& text, long align = wxALIGN_LEFT,
                        const wxSize& size = wxDefaultSize)
{
    return new wxStaticText(parent, wxID_STATIC, text, wxDefaultPosition, size,
                            align | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
}

} // namespace

Wizard_Panel_Actions::Wizard_Panel_Actions(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, ID_PANEL, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);

    // Two columns, with 10 pixels between rows and 50 between caption and value. Column 1 grows,
    // so the values take the spare width.
    auto* grid = new wxFlexGridSizer(2, 10, 50);
    grid->AddGrowableCol(1);
    auto addRow = [&](const wxString& caption, wxStaticText*& captionText, const wxString& value,
                      wxStaticText*& valueText) {
        captionText = new wxStaticText(this, wxID_STATIC, caption);
        grid->Add(captionText, 0, wxALIGN_CENTER_VERTICAL);
        valueText = ValueText(this, value);
        grid->Add(valueText, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    };
    // The task caption's pointer is not kept past this constructor, unlike the other captions.
    wxStaticText* taskCaption = nullptr;
    // Placeholders: the page empties them before it is seen.
    addRow(_("Task:"), taskCaption, "do not translate!", taskText);
    addRow(_("File:"), fileCaption, "do not translate!", fileText);
    addRow(_("Speed:"), speedCaption, _("0 KB/s"), speedText);
    addRow(_("Elapsed Time:"), elapsedCaption, _("0s"), elapsedText);
    addRow(_("Remaining Time:"), remainingCaption, _("0s"), remainingText);
    column->Add(grid, 0, wxEXPAND | wxALL, 10);

    // The captions are created wider than their text, so that the longer
    // captions of later steps fit without a new layout.
    const wxSize bytesSize(FromDIP(260), -1);
    auto addGauge = [&](const wxString& caption, wxStaticText*& captionText, wxStaticText*& bytes,
                        wxGauge*& gauge, int id) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        captionText = new wxStaticText(this, wxID_STATIC, caption + wxString(' ', 24));
        row->Add(captionText, 0, wxALIGN_CENTER_VERTICAL);
        row->AddStretchSpacer();
        // The byte counts get a fixed width of 260 DIPs, scaled to the screen's DPI, so a growing
        // count does not shift the caption.
        bytes = ValueText(this, "filename", wxALIGN_RIGHT, bytesSize);
        row->Add(bytes, 0, wxALIGN_CENTER_VERTICAL);
        column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
        // Both gauges run from 0 to kGaugeRange, so progress shows as a fraction times 1000; half
        // done is 500.
        gauge = new wxGauge(this, id, kGaugeRange, wxDefaultPosition, wxDefaultSize,
                            wxGA_HORIZONTAL | wxGA_SMOOTH);
        gauge->SetValue(0);
        column->Add(gauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    };
    addGauge(_("Current File:"), itemCaption, itemBytes, itemGauge, ID_ITEM_GAUGE);
    addGauge(_("Overall Progress:"), overallCaption, overallBytes, overallGauge, ID_OVERALL_GAUGE);

    m_header->SetHeader(_("Installer Actions"), _("Please wait while the installer carries out tasks"));
}

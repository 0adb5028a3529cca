#pragma once
// The actions page's display: the task and the file at hand, speed, elapsed
// and remaining time, and two gauges (the current file, the whole step) with
// their byte counts.
#include <wx/panel.h>

class MyWizard;
class Wizard_Intro_Panel;
class wxGauge;
class wxStaticText;

class Wizard_Panel_Actions : public wxPanel
{
  public:
    enum { ID_PANEL = 10040, ID_HEADER = 10036, ID_ITEM_GAUGE = 10051, ID_OVERALL_GAUGE = 10037 };
    // Both gauges run to this.
    static const int kGaugeRange = 1000;

    Wizard_Panel_Actions(wxWindow* parent, MyWizard* wizard);

    wxStaticText* taskText = nullptr;
    wxStaticText* fileCaption = nullptr;
    wxStaticText* fileText = nullptr;
    wxStaticText* speedCaption = nullptr;
    wxStaticText* speedText = nullptr;
    wxStaticText* elapsedCaption = nullptr;
    wxStaticText* elapsedText = nullptr;
    wxStaticText* remainingCaption = nullptr;
    wxStaticText* remainingText = nullptr;
    wxStaticText* itemCaption = nullptr;
    wxStaticText* itemBytes = nullptr;
    wxGauge* itemGauge = nullptr;
    wxStaticText* overallCaption = nullptr;
    wxStaticText* overallBytes = nullptr;
    wxGauge* overallGauge = nullptr;

  private:
    Wizard_Intro_Panel* m_header = nullptr;
};

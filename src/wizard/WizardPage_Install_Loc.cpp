#include "wizard/WizardPage_Install_Loc.h"

#include "core/Installer.h"
#include "wizard/MyWizard.h"
#include "wizard/Wizard_Panel_Install_Loc.h"

#include <wx/sizer.h>

WizardPage_Install_Loc::WizardPage_Install_Loc(MyWizard* wizard) : CWizardPage(wizard, PAGE_INSTALL_LOC)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_panel = new Wizard_Panel_Install_Loc(this, wizard);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Install_Loc::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Install_Loc::OnPageChanging, this);
}

void WizardPage_Install_Loc::ResetPage()
{
    CInstaller& installer = m_wizard->GetInstaller();
    const int mode = installer.GetStartMode();
    m_panel->SetBusy(false);
    m_panel->SetFolderFixed(mode == START_CONTINUE || mode == START_CONFIGURE);
    m_accepted = false;
    m_panel->SetFolder(installer.GetLocalFolder());
    m_wizard->EnableBack(true);
    m_wizard->EnableCancel(true);
    m_wizard->EnableNext(m_panel->HasFolder());
}

void WizardPage_Install_Loc::OnPageChanged(wxWizardEvent& event)
{
    m_wizard->GetSession().ResetAccount();
    ResetPage();
    m_panel->UpdateFolderTexts();
    event.Skip();
}

void WizardPage_Install_Loc::OnPageChanging(wxWizardEvent& event)
{
    // Not skipped: the wizard honours a veto only from a handler that took
    // the event.
    CInstaller& installer = m_wizard->GetInstaller();
    if (!event.GetDirection()) {
        // Kept as Next would keep it, so that coming back shows it again;
        // only Next checks it. The work folders earlier runs left in it stay
        // until the user has agreed to install there (the account test
        // removes them).
        m_wizard->GetSession().KeepLocalFolder(m_panel->GetFolder());
        return;
    }
    if (m_accepted)
        return;
    // A saved installation continued without its work folder gets a new one.
    if (installer.GetStartMode() == START_CONTINUE && installer.GetWorkFolderName().empty())
        installer.NewWorkFolderName();
    if (!m_wizard->GetSession().TestLocalFolder(m_panel->GetFolder()))
        event.Veto();
}

void WizardPage_Install_Loc::OnSessionBusy(bool busy)
{
    m_panel->SetBusy(busy);
    m_wizard->EnableBack(!busy);
    m_wizard->EnableCancel(!busy);
    m_wizard->EnableNext(!busy && m_panel->HasFolder());
}

void WizardPage_Install_Loc::OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString&)
{
    if (phase != ESessionPhase::ACCOUNT)
        return;
    if (!ok) {
        // The session has said why; the folder can be corrected and Next
        // repeats every check.
        ResetPage();
        return;
    }
    m_accepted = true;
    m_wizard->EnableNext(true);
    m_wizard->EnableBack(true);
    m_wizard->PressNext();
}

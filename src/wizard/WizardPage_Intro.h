#pragma once
// The first page: the welcome, and when this package was installed before,
// the saved installations with the choice of a fresh install, continuing an
// unfinished one or configuring one. The choice is the start mode that steers
// the wizard; the selected installation is loaded into the installer core
// and the account record before the next page is shown.
#include "wizard/WizardPage.h"

#include <map>
#include <wx/string.h>

class wxListCtrl;
class wxListEvent;
class wxPanel;
class wxRadioButton;
class wxStaticText;

class WizardPage_Intro : public CWizardPage
{
  public:
    explicit WizardPage_Intro(MyWizard* wizard);

    // Loads the selected saved installation first while a reload is due.
    wxWizardPage* GetNext() const override;

    // The start mode the radio buttons give (EStartMode).
    int GetChosenStartMode() const;
    // The selected row, -1 for none.
    long GetSelectedRow() const;

    // For tests and the accessibility tree; a removed button is null.
    wxListCtrl* GetList() const { return m_list; }
    wxRadioButton* GetFreshButton() const { return m_fresh; }
    wxRadioButton* GetConfigureButton() const { return m_configure; }
    wxRadioButton* GetContinueButton() const { return m_continue; }
    wxStaticText* GetDescription() const { return m_description; }

  private:
    bool FillList();
    void UpdateChoice();
    void ReloadSelection();
    void RemoveButton(wxRadioButton*& button);
    void NoteSelection();
    wxString RowName(long row) const;

    void OnIntroShown(wxWizardEvent& event);
    void OnIntroLeaving(wxWizardEvent& event);
    void OnChoiceChanged(wxCommandEvent& event);
    void OnListKey(wxListEvent& event);
    void OnColumnResized(wxListEvent& event);

    wxPanel* m_content = nullptr;
    wxStaticText* m_description = nullptr;
    wxRadioButton* m_fresh = nullptr;
    wxRadioButton* m_configure = nullptr;
    wxRadioButton* m_continue = nullptr;
    wxStaticText* m_listLabel = nullptr;
    wxListCtrl* m_list = nullptr;

    bool m_reloadPending = true;
    bool m_noPreviousInstallation = false;
    bool m_filled = false;
    // The protocol of the installation loaded last.
    bool m_selectionSftp = false;
    std::map<long, wxString> m_rowNames;
};

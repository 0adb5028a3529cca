#pragma once
// The configuration tool: lists the package's configuration files, fetches
// them from the installation, lets the user edit them one at a time, saves
// them back and opens the application in the browser. The transfers run as
// tasks of an installation session of its own, which asks their questions
// (an unknown host key, a certificate) here and hands over each task's
// result. Modal; start-up shows it after the wizard when the done page asked
// for it.
#include "configurator/ConfigFileSet.h"
#include "engine/session/InstallSession.h"
#include "wizard/StoppableBusyCursor.h"

#include <atomic>
#include <memory>
#include <vector>
#include <wx/dialog.h>
#include <wx/timer.h>

class CInstaller;
class CPackageDescriptor;
class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticBox;
class wxStaticText;

class CConfigurator : public wxDialog, public CSessionFrontEnd
{
  public:
    enum {
        ID_CONFIGURATOR = 10065,
        ID_LIST = 10066,
        ID_LAUNCH = 10067,
        ID_HEADER = 10073,
        ID_HELP = 10012,
        ID_SAVE = 10001,
        ID_CLOSE = 10002,
        ID_LOGIN = 10022,
    };

    CConfigurator(wxWindow* parent, CInstaller* installer, CPackageDescriptor* descriptor,
                  wxWindowID id = ID_CONFIGURATOR, const wxString& title = _("Configurator"),
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                  long style = wxCAPTION | wxSYSTEM_MENU);
    ~CConfigurator() override;

    // Records the configured installation first when the tool ends with
    // anything but Cancel and every file is configured.
    void EndModal(int retCode) override;

    // The session's front end.
    CAnswer Ask(const CQuestion& question) override;
    void WakeFrontEnd() override;
    bool Open(const wxString& target, EShellVerb verb) override;
    void StartTimer(int milliseconds) override;
    void StopTimer() override;
    void OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override {}
    void OnConfigurationDone(const CConfigTaskResult& result) override;

    // For the tests, which work the window as the user does.
    wxListCtrl* GetList() const { return m_list; }
    wxButton* GetSaveButton() const { return m_save; }
    wxButton* GetLaunchButton() const { return m_launch; }
    wxButton* GetCloseButton() const { return m_close; }
    wxStaticBox* GetSettingsBox() const { return m_box; }
    const CConfigFileSet& GetFiles() const { return m_files; }
    wxString GetItemState(int row) const;
    wxString GetTargetText() const;
    bool IsUserShown() const;

  private:
    void CreateControls();
    void StartFetch();
    void StartFetchTask();
    void StartSave();
    void SetItemState(int row, const wxString& text);
    void SetAllStates(EConfigFileState state);
    void RefreshItemStates();
    void FitColumn(int column);
    void UpdateControls(bool enable);
    void EditItem(int row);
    void SaveItems();
    void LaunchApplication();
    void ConfirmClose();
    wxString ProductName() const;
    wxString ToolCaption() const;
    bool AskPassword();

    void OnItemSelected(wxListEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnColumnEndDrag(wxListEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnLaunch(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    CInstaller* m_installer;
    CPackageDescriptor* m_descriptor;
    CConfigFileSet m_files;
    wxListCtrl* m_list = nullptr;
    wxButton* m_save = nullptr;
    wxButton* m_launch = nullptr;
    wxButton* m_close = nullptr;
    wxStaticBox* m_box = nullptr;
    wxStaticText* m_userLabel = nullptr;
    wxStaticText* m_userValue = nullptr;
    wxStaticText* m_targetValue = nullptr;
    bool m_exitAfterSave = false;
    bool m_launchAfterSave = false;
    CStoppableBusyCursor m_busy;
    std::unique_ptr<CInstallSession> m_session;
    std::atomic<bool> m_pumpQueued{false};
    wxTimer m_sessionTimer;
};

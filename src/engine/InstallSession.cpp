// Placeholder: the session's implementation lands with its own commit.
#include "engine/InstallSession.h"

// Has no members, so m_impl carries no state.
class CInstallSession::CImpl
{
};

// Both references are ignored; only an empty CImpl is made for m_impl.
CInstallSession::CInstallSession(CInstaller&, CSessionFrontEnd&) : m_impl(std::make_unique<CImpl>()) {}
CInstallSession::~CInstallSession() = default;
// Phase always reports IDLE, whatever was called before.
ESessionPhase CInstallSession::Phase() const { return ESessionPhase::IDLE; }
void CInstallSession::ResetAccount() {}
// Both tests answer false whatever is passed.
bool CInstallSession::TestAccount(const CAccountFields&) { return false; }
bool CInstallSession::TestLocalFolder(const wxString&) { return false; }
void CInstallSession::RequestAccountRetest() {}
wxString CInstallSession::FoundWebAddress() const { return wxString(); }
void CInstallSession::ResetWebServer() {}
// Answers NEXT_STAY for every address and flag, while LeaveWebServerBackwards always answers true.
CWebServerTestFlow::ENext CInstallSession::TestWebServer(const wxString&, bool) { return CWebServerTestFlow::NEXT_STAY; }
bool CInstallSession::LeaveWebServerBackwards() { return true; }
// This and the commands below it, through CancelQuestions, return at once; ActionsErrorSeen
// answers false.
void CInstallSession::StartActions() {}
void CInstallSession::LeaveActionsBackwards() {}
bool CInstallSession::ActionsErrorSeen() const { return false; }
void CInstallSession::SuspendWorker() {}
void CInstallSession::ResumeWorker() {}
void CInstallSession::RollBack() {}
void CInstallSession::Abandon() {}
void CInstallSession::RunAll(const CPlan&) {}
void CInstallSession::Pump() {}
void CInstallSession::OnTimer() {}
void CInstallSession::CancelQuestions() {}

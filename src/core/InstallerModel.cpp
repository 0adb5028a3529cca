/*
 * Builds each wizard phase once and indexes it by its own id. Callers fetch phases through
 * GetPhase, and only the start phase stores a value.
 */
#include "core/InstallerModel.h"

bool CPhaseStart::SetValue(int key, int value)
{
    if (key != kStartModeKey)
        return false;
    m_startMode = value;
    return true;
}

int CPhaseStart::GetValue(int key) const
{
    return key == kStartModeKey ? m_startMode : 0;
}

CInstallerModel::CInstallerModel()
{
    std::unique_ptr<CPhase> phases[] = {
        std::make_unique<CPhaseStart>(),     std::make_unique<CPhaseLicense>(),
        std::make_unique<CPhaseIntroFile>(), std::make_unique<CPhaseFTP>(),
        std::make_unique<CPhaseLocal>(),     std::make_unique<CPhaseHTTP>(),
        std::make_unique<CPhaseAction>(),
    };
    for (std::unique_ptr<CPhase>& phase : phases) {
        int id = phase->GetId();
        // Keyed by the phase's own id, so the map never disagrees with GetId; the moved-from array
        // slots are left empty.
        m_phases[id] = std::move(phase);
    }
}

CInstallerModel::~CInstallerModel() = default;

CPhase* CInstallerModel::GetPhase(int id) const
{
    auto found = m_phases.find(id);
    return found == m_phases.end() ? nullptr : found->second.get();
}

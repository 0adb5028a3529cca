#pragma once
// The wizard's phase model: one object per phase, looked up by id. Only the
// start phase keeps a value, the start mode chosen on the intro page.
#include <map>
#include <memory>
#include <wx/string.h>

enum EPhaseId {
    PHASE_START = 1,
    PHASE_LICENSE = 2,
    PHASE_INTRO_FILE = 3,
    PHASE_FTP = 5,
    PHASE_LOCAL = 6,
    PHASE_HTTP = 7,
    PHASE_ACTION = 8,
};

// Start modes (the intro page's choice).
enum EStartMode {
    START_FRESH = 0,
    START_CONTINUE = 1,
    START_CONFIGURE = 3,
};

// The start phase keeps the start mode under this key.
inline constexpr int kStartModeKey = 1;

class CPhase
{
  public:
    virtual void Deactivate() { m_active = false; }
    virtual int GetId() const = 0;
    virtual bool Query(int, int) const { return false; }
    virtual bool SetValue(int key, int value) { return false; }
    virtual wxString GetText() const { return wxString(); }
    virtual int GetValue(int key) const { return 0; }
    virtual ~CPhase() = default;

    bool IsActive() const { return m_active; }

  private:
    bool m_active = true;
};

class CPhaseStart : public CPhase
{
  public:
    int GetId() const override { return PHASE_START; }
    bool SetValue(int key, int value) override;
    int GetValue(int key) const override;

  private:
    int m_startMode = START_FRESH;
};

class CPhaseLicense : public CPhase
{
  public:
    int GetId() const override { return PHASE_LICENSE; }
};

class CPhaseIntroFile : public CPhase
{
  public:
    int GetId() const override { return PHASE_INTRO_FILE; }
};

class CPhaseFTP : public CPhase
{
  public:
    int GetId() const override { return PHASE_FTP; }
};

class CPhaseLocal : public CPhase
{
  public:
    int GetId() const override { return PHASE_LOCAL; }
};

class CPhaseHTTP : public CPhase
{
  public:
    int GetId() const override { return PHASE_HTTP; }
};

class CPhaseAction : public CPhase
{
  public:
    int GetId() const override { return PHASE_ACTION; }
};

class CInstallerModel
{
  public:
    CInstallerModel();
    ~CInstallerModel();
    CInstallerModel(const CInstallerModel&) = delete;
    CInstallerModel& operator=(const CInstallerModel&) = delete;

    // The phase of that id, or nullptr for an id that names none.
    CPhase* GetPhase(int id) const;

  private:
    std::map<int, std::unique_ptr<CPhase>> m_phases;
};

#pragma once
// A private instance of tests/hosting/fault_ftpd.py, the scriptable FTP
// server that makes on demand the faults no real server makes: on a free port
// of the hosting stack's fault address, with a root, a command log and a
// control file of its own; stopped and removed when the object goes.
#include <string>
#include <vector>

namespace tessaly_test
{

class FaultServer
{
  public:
    // arguments are added to the server's command line ("--refuse", ...).
    explicit FaultServer(const std::vector<std::string>& arguments = {});
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // Whether it listens (it wrote its port in time).
    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    // The folder it serves as the FTP root.
    const std::string& Root() const { return m_root; }
    // Rewrites the control file; the server reads it before the next command.
    void Control(const std::string& json);
    // The command log: "<session> > <command>", "<session> < <reply>" and
    // "<session> * <event>", one a line.
    std::string LogText() const;
    std::vector<std::string> Log() const;
    // Commands of that verb the server received ("STOR", "MKD"...).
    int CountCommands(const std::string& verb) const;

  private:
    std::string m_folder;
    std::string m_root;
    std::string m_log;
    std::string m_control;
    int m_port = 0;
    int m_pid = 0;
};

} // namespace tessaly_test

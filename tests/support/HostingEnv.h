#pragma once
// The variables of the running loopback hosting stack (tests/hosting,
// `hostingctl env`): hosts, ports, logins, folders and pins of its servers.
// Read once per process from $TESSALY_HOSTING_ENV, or else from
// /tmp/tessaly-hosting.env, which hostingctl start writes.
#include <map>
#include <string>
#include <vector>

namespace tessaly_test
{

class HostingEnv
{
  public:
    static const HostingEnv& Get();
    // Whether the stack is up: its file names an FTP host and a web root
    // that exists.
    bool Loaded() const { return m_loaded; }
    // The value, empty when the variable is not set.
    std::string operator[](const std::string& name) const;
    // Every variable the file holds; none without the file.
    const std::map<std::string, std::string>& Variables() const { return m_vars; }

  private:
    HostingEnv();
    bool m_loaded = false;
    std::map<std::string, std::string> m_vars;
};

// The error reports the stack's report endpoint double stored (JSON texts)
// that contain marker.
std::vector<std::string> StoredReportsWith(const std::string& marker);

} // namespace tessaly_test

// Skips the current test when the hosting stack is not running.
#define REQUIRE_HOSTING()                                                                                    \
    do {                                                                                                     \
        if (!tessaly_test::HostingEnv::Get().Loaded())                                                       \
            GTEST_SKIP() << "the hosting stack is not running (no /tmp/tessaly-hosting.env): start it with " \
                            "tests/hosting/hostingctl start";                                                \
    } while (0)

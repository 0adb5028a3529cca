#pragma once
// Sets an environment variable for the life of the object and puts back what
// was there before (or removes it again); the environment of a child process.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tessaly_test
{

class ScopedEnv
{
  public:
    // A null value removes the variable for the object's life.
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

// The environment for a child process (the envp of posix_spawn and execve):
// this process's, with variables set over those of the same name, and
// without the names leaveOut answers true for.
class ChildEnvironment
{
  public:
    explicit ChildEnvironment(const std::map<std::string, std::string>& variables,
                              const std::function<bool(const std::string& name)>& leaveOut = nullptr);
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    char* const* Get() const { return m_pointers.data(); }

  private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

} // namespace tessaly_test

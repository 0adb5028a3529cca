#pragma once
// Sets an environment variable for the life of the object and puts back what
// was there before (or removes it again).
#include <string>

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

} // namespace tessaly_test

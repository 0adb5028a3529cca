/*
 * Changes process environment variables for a scope and builds envp arrays for child processes.
 * ScopedEnv records the previous value before changing it, so its destructor can restore or remove
 * it. ChildEnvironment copies environ, drops overridden or left-out names and appends the given
 * variables. It keeps a null-terminated pointer array into its own strings.
 */
#include "support/ScopedEnv.h"

#include <cstdlib>

extern char** environ;

namespace tessaly_test
{

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (old)
        m_old = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ChildEnvironment::ChildEnvironment(const std::map<std::string, std::string>& variables,
                                   const std::function<bool(const std::string& name)>& leaveOut)
{
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // An entry without '=' is taken whole as its name.
        const std::string name = text.substr(0, text.find('='));
        if (!variables.count(name) && !(leaveOut && leaveOut(name)))
            m_entries.push_back(text);
    }
    for (const auto& variable : variables)
        m_entries.push_back(variable.first + "=" + variable.second);
    // Pointers are taken only after m_entries is complete, so no later growth moves the strings;
    // copying is deleted for the same reason.
    for (std::string& entry : m_entries)
        m_pointers.push_back(&entry[0]);
    m_pointers.push_back(nullptr);
}

} // namespace tessaly_test

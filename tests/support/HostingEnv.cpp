/*
 * Loads the hosting stack's variables from a NAME=value file into a map once per process and
 * offers lookups by name, plus a search through stored report files. Get builds the single
 * instance on first use; operator[] answers empty for unknown names.
 */
#include "support/HostingEnv.h"

#include "support/Files.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace tessaly_test
{

namespace
{

std::string TrimEnd(const std::string& text)
{
    // Strips trailing spaces, tabs and line endings, so CRLF files give the same values; an
    // all-blank value becomes empty.
    size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

HostingEnv::HostingEnv()
{
    const char* custom = getenv("TESSALY_HOSTING_ENV");
    std::ifstream in(custom != nullptr && *custom != '\0' ? custom : "/tmp/tessaly-hosting.env");
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        // line[0] is read only after an '=' was found, so the line is not empty; names keep any
        // surrounding spaces.
        if (equals == std::string::npos || line[0] == '#') {
            continue;
        }
        m_vars[line.substr(0, equals)] = TrimEnd(line.substr(equals + 1));
    }
    struct stat info;
    // The stack counts as up only when the FTP host is set and the web root path exists on this
    // machine.
    m_loaded = !(*this)["TESSALY_FTP_HOST"].empty() && stat((*this)["TESSALY_WEB_ROOT"].c_str(), &info) == 0;
}

const HostingEnv& HostingEnv::Get()
{
    // The instance is constructed on the first call; C++11 makes this initialization thread-safe.
    static HostingEnv env;
    return env;
}

std::string HostingEnv::operator[](const std::string& name) const
{
    auto found = m_vars.find(name);
    return found == m_vars.end() ? std::string() : found->second;
}

std::vector<std::string> StoredReportsWith(const std::string& marker)
{
    std::vector<std::string> found;
    const std::string folder = HostingEnv::Get()["TESSALY_DOUBLES_DATA"] + "/reports";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string text = ReadFile(folder + "/" + entry->d_name);
        if (text.find(marker) != std::string::npos) {
            found.push_back(text);
        }
    }
    closedir(dir);
    return found;
}

} // namespace tessaly_test

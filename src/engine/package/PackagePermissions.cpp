/*
 * Turns the descriptor's path and mode pairs into a map keyed by normalised path, so that "data",
 * "./data/" and "data\" all find one entry. ParsePermissionText decides which modes are kept.
 */
#include "engine/package/PackagePermissions.h"

#include "package/PackageDescriptor.h"

namespace
{

// "./data/" and "data\" name the same as "data".
std::string NormalizedPath(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Repeated prefixes go too: "././a" becomes "a", while a lone "." stays.
    while (path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

CPackagePermissions::CPackagePermissions(const CPackageDescriptor& descriptor)
{
    for (const auto& entry : descriptor.GetPermissions()) {
        const std::string path = NormalizedPath(entry.first);
        // An empty path (the package folder itself) or a mode that is not one to four octal digits
        // is dropped; a path listed twice keeps the last mode seen.
        if (path.empty() || ParsePermissionText(entry.second) < 0)
            continue;
        m_modes[path] = entry.second;
    }
}

std::string CPackagePermissions::Find(const std::string& relative) const
{
    if (m_modes.empty())
        return std::string();
    const auto found = m_modes.find(NormalizedPath(relative));
    return found == m_modes.end() ? std::string() : found->second;
}

int ParsePermissionText(const std::string& text)
{
    if (text.empty() || text.size() > 4)
        return -1;
    int mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return -1;
        // Octal accumulation, e.g. "1777" gives 512 + 448 + 56 + 7 = 1023.
        mode = mode * 8 + (c - '0');
    }
    return mode;
}

/*
 * Makes a uniquely named folder below the temporary folder with mkdtemp and later deletes it with
 * a depth-first walk. Remove clears the stored path only once the folder is really gone, so a
 * failed Remove can be tried again.
 */
#include "PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>
#include <vector>

namespace
{

int RemoveEntry(const char* path, const struct stat* info, int flag, struct FTW* walk)
{
    // A failure is not fatal: one stubborn entry should not leave the rest
    // behind, and Remove checks the outcome afterwards.
    if (flag == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

} // namespace

std::string SystemTempFolder()
{
    const char* tmp = getenv("TMPDIR");
    if (tmp && tmp[0] == '/') {
        std::string folder(tmp);
        // "/tmp//" becomes "/tmp", while "/" is kept.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return "/tmp";
}

bool CPrivateFolder::Create(std::string& error)
{
    std::string pattern = SystemTempFolder() + "/tessaly-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    if (!made) {
        error = "cannot create a private folder in " + SystemTempFolder() + ": " + strerror(errno);
        return false;
    }
    m_path = made;
    return true;
}

bool CPrivateFolder::Remove()
{
    if (m_path.empty())
        return true;
    // FTW_DEPTH visits contents before their folder, so rmdir finds it empty; FTW_PHYS removes
    // links instead of following them.
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    bool gone = access(m_path.c_str(), F_OK) != 0;
    if (gone)
        m_path.clear();
    return gone;
}

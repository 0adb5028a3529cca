#include "transfer/PackagePath.h"

#include "platform/Encoding.h"

namespace
{

bool IsSafeComponent(const std::string& piece)
{
    if (piece.empty() || piece == "." || piece == "..")
        return false;
    for (char c : piece) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A backslash is a separator to Windows servers and to some FTP
        // servers; control characters can end an FTP command.
        if (c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

// A relative "/"-separated path of safe components; one trailing "/" marks a
// folder. The empty path is the package folder itself.
bool IsSafeRemotePath(const std::string& path)
{
    if (path.empty())
        return true;
    if (path[0] == '/')
        return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (!IsSafeComponent(path.substr(start, slash - start)))
            return false;
        start = slash + 1;
    }
    return true;
}

} // namespace

bool MapArchiveEntryPath(const std::string& entryName, const wxString& packagePrefix, wxString& mapped)
{
    const std::string prefix = ToAnsi(packagePrefix);
    // The archive's own top folder is replaced, but the prefix itself must
    // be a plain relative folder too.
    if (!IsSafeRemotePath(prefix) || (!prefix.empty() && prefix.back() == '/'))
        return false;
    if (entryName.empty() || entryName[0] == '/' || entryName.find('\\') != std::string::npos)
        return false;
    std::string result;
    const size_t slash = entryName.find('/');
    if (slash == std::string::npos) {
        result = entryName;
    } else if (prefix.empty()) {
        result = entryName.substr(slash + 1);
    } else {
        result = prefix + entryName.substr(slash);
    }
    if (!IsSafeRemotePath(result))
        return false;
    mapped = FromAnsi(result);
    return true;
}

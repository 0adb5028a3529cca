// The loader archive downloaded from the maker's site to this machine, for
// the relayed and the local path: the server's System Data is posted, the
// reply's digest checked against the "X-Tessaly-Sha256" header, and the
// checked bytes kept in a private temporary folder until they are used.
#include "core/Installer.h"
#include "core/InstallerCurlProgress.h"
#include "engine/loader/LoaderProvisioning.h"
#include "engine/webserver/HelperRequests.h"
#include "package/Archive.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "transfer/CurlManager.h"

#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <wx/intl.h>

namespace
{

// Every literal message in this file goes through here as UTF-8 and is translated at run time.
wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

const char kDigestHeader[] = "X-Tessaly-Sha256";
const char kArchiveName[] = "quar-vel-loaders.tar.gz";

// Trims spaces, tabs and line ends and lowercases the rest, so a header such as " AB12\r" compares
// as "ab12". Text that is all whitespace gives an empty string.
std::string LowerTrimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    std::string lower = text.substr(first, last - first + 1);
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The archive waits in a folder of its own that only this user may enter
// (mode 0700): between the digest check and the reading of the archive
// nobody else can put another file in its place, whatever $TMPDIR allows.
bool WritePrivateArchive(const std::string& bytes, std::string& path)
{
    const char* tmp = getenv("TMPDIR");
    // Only an absolute TMPDIR is used; an unset, empty or relative one falls back to /tmp.
    const std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tessaly-loaders-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    // mkdtemp fills in the X's in the buffer itself, which is why a writable copy of the pattern
    // is needed.
    if (!mkdtemp(folder.data()))
        return false;
    const std::string file = std::string(folder.data()) + "/" + kArchiveName;
    // O_EXCL makes the open fail if any file of that name already exists, rather than writing into
    // it.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    size_t written = 0;
    // The loop is needed because write may take fewer bytes than asked. A failed open skips the
    // loop and is caught through the close result below.
    while (fd >= 0 && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const int closed = fd >= 0 ? close(fd) : -1;
    // On a short write or a failed close the file goes first, so the now empty folder can be
    // removed and nothing is left behind.
    if (written != bytes.size() || closed != 0) {
        unlink(file.c_str());
        rmdir(folder.data());
        return false;
    }
    path = file;
    return true;
}

} // namespace

// Returns an empty string if the digest cannot be computed, and an empty string never equals the
// non-empty expected value.
std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const int ok = EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    if (ok != 1)
        return std::string();
    return LowerHex(digest, length);
}

// Accepts only plain files and folders whose name passes IsSafeRelativePath and starts with the
// folder held in top; any other kind of entry, or a name outside that folder, is refused.
bool IsLoaderEntry(const CArchiveEntryInfo& entry)
{
    static const std::string top = "quarvel/";
    const std::string name = entry.name;
    const bool kindOk = entry.kind == ARCHIVE_ENTRY_FILE || entry.kind == ARCHIVE_ENTRY_FOLDER;
    return kindOk && IsSafeRelativePath(name) && name.compare(0, top.size(), top) == 0;
}

// Walks the entries in order and stops at the first refused one, naming it in refusedName. A file
// with a negative size, or one that cannot be skipped, is refused too. File sizes add up, e.g.
// files of 100 and 50 bytes give 150. The result is true only when the archive also reports no
// read error.
bool CheckLoaderArchive(CArchiveBase& archive, long long& totalBytes, std::string& refusedName)
{
    totalBytes = 0;
    refusedName.clear();
    CArchiveEntryInfo entry;
    while (archive.NextItem(entry)) {
        const std::string name = entry.name;
        if (!IsLoaderEntry(entry)) {
            refusedName = name;
            return false;
        }
        if (entry.kind == ARCHIVE_ENTRY_FILE) {
            if (entry.size < 0 || !archive.SkipItem(entry)) {
                refusedName = name;
                return false;
            }
            totalBytes += entry.size;
        }
    }
    return !archive.HadError();
}

bool CLoaderProvisioning::DownloadLoaders(const std::string& host, int attempt, std::string& archivePath,
                                          const wxString& systemData, wxString& error)
{
    // Without the server's System Data there is nothing to post, so no request is made.
    if (systemData.empty()) {
        error = "Error: Data about end server missing";
        return false;
    }
    StepStart(130);
    // The size is not known before the reply.
    m_stepProgress.SetDownloadSide(true);
    // The progress counters start from zero for this download.
    m_stepProgress.current = 0;
    m_stepProgress.doneBefore = 0;
    m_stepProgress.extraBase = 0;
    m_stepProgress.overallTotal = 500000;

    const wxString url = LoaderControllerUrl(FromAnsi(host), "dl");
    CCurlManager session(true);
    wxString reply;
    int contentLength = 0;
    const int result = session.HttpDownload(url, &m_stepProgress, reply, true, systemData, contentLength);
    // A stop by the user answers true with this marker in error, unlike the failures below, so
    // callers can tell a stop from a failure.
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        error = "CURLE_ABORTED_BY_CALLBACK";
        return true;
    }
    if (result != CURLE_OK) {
        error = Tr("Error downloading Loaders from:\n") + url + "\n" + session.GetLastErrorText() + "\n";
        return false;
    }
    const std::string& bytes = session.GetRawBody();
    // The body is checked for "ERROR:" before the status code, so a message the site sends in the
    // body is shown as it came.
    if (bytes.find("ERROR:") != std::string::npos) {
        error = session.GetBody();
        return false;
    }
    if (session.GetLastResponse() != 200) {
        error = Tr("Error downloading Loaders from:\n") + url + "\n" +
                wxString::Format("HTTP %ld", session.GetLastResponse()) + "\n";
        return false;
    }

    // An archive without the digest header is refused rather than used unchecked.
    const std::string expected = LowerTrimmed(session.GetReplyHeader(kDigestHeader));
    if (expected.empty()) {
        error = wxString::Format(
            Tr("The Loader archive from %s came without its checksum, so it was not used.\n"), url);
        m_installer.Log("Loader archive refused: no " + wxString(kDigestHeader) + " header\n");
        return false;
    }
    const std::string actual = Sha256Hex(bytes);
    // The expected value was lowercased above, so the comparison is exact and case-insensitive as
    // far as hex letters go.
    if (actual != expected) {
        error = wxString::Format(
            Tr("The Loader archive from %s does not match its checksum, so it was not used.\n"), url);
        m_installer.Log("Loader archive refused: SHA-256 " + FromAnsi(actual) + ", the site announced " +
                        FromAnsi(expected) + "\n");
        return false;
    }

    // Only bytes that passed the digest check reach the disk, and archivePath is set only when the
    // whole file was written.
    if (!WritePrivateArchive(bytes, archivePath)) {
        error = Tr("Unable to create temporary file for Loaders.") + "\n";
        return false;
    }
    return true;
}

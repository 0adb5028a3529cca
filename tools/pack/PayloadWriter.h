#pragma once
// The payload (the application as one archive) and the locale archive.
// Either section is built from a folder, or an existing payload archive is
// checked and measured. Item count, total bytes and the MD5 digests of the
// configuration files come from what is actually packed.
#include "ArchiveOut.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace pack
{

struct CPayloadSummary {
    int64_t itemCount = 0;  // files and folders
    int64_t totalBytes = 0; // unpacked bytes of the files
    // Lower-case hex MD5 of each wanted path that the payload holds.
    std::map<std::string, std::string> digests;
};

class CPayloadWriter
{
  public:
    // wanted: paths inside the payload whose digests the summary must carry.
    explicit CPayloadWriter(std::set<std::string> wanted) : m_wanted(std::move(wanted)) {}

    // Links that lead out of the application folder are refused unless
    // this is set; then they are followed with a notice on standard error.
    void FollowOutsideLinks(bool follow) { m_followOutsideLinks = follow; }

    // Packs everything below folder, sorted by name, links followed (those
    // inside the folder always, others as FollowOutsideLinks says). A name
    // longer than the installer reads (1023 bytes) is refused.
    // Every entry goes below topFolder/, the folder the installer renames to
    // the package folder; digests are keyed by the path below it.
    CPayloadSummary WriteFolder(const std::string& folder, const std::string& topFolder,
                                EArchiveFormat format, const std::string& output);

    // Reads a tar.gz or ZIP payload through. Its entries must be plain files
    // and folders with relative names that stay inside the application.
    CPayloadSummary ScanArchive(const std::string& archive);

    // The locale archive: "locale-files/", then "locale-files/<lang>/..." for
    // each language folder of translations (none when translations is empty).
    static void WriteLocale(const std::string& translations, const std::string& output);

  private:
    std::set<std::string> m_wanted;
    bool m_followOutsideLinks = false;
};

} // namespace pack

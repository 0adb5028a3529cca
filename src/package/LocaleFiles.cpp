/*
 * Finds a translated document on disk under the locale folder. It tries language folders in a
 * fixed order and reads the first regular file found into memory.
 */
#include "package/LocaleFiles.h"

#include "package/PathRules.h"

#include <cstdio>
#include <sys/stat.h>

namespace
{

bool ReadRegularFile(const std::string& path, std::string& content)
{
    struct stat info;
    int rc = stat(path.c_str(), &info);
    // Only regular files count: a folder or device that has the document's name is passed over, so
    // the search goes on.
    if (rc != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        size_t got = fread(buffer, 1, sizeof(buffer), file);
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    // A read error throws away what was read. content is replaced only on success.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        return false;
    }
    content.swap(bytes);
    return true;
}

} // namespace

bool CLocaleFiles::FindTranslation(const std::string& documentName, const std::string& localeCode,
                                   std::string& content) const
{
    // The name comes from the package: it must stay inside the language folder.
    if (!IsPlainName(documentName)) {
        return false;
    }
    auto tryFolder = [&](const std::string& language) {
        if (!IsPlainName(language)) {
            return false;
        }
        std::string folder = m_localeFolder;
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        return ReadRegularFile(folder + language + "/" + documentName, content);
    };
    auto search = [&](const std::string& code) {
        if (code.empty()) {
            return false;
        }
        if (tryFolder(code)) {
            return true;
        }
        // Example: the code "pt_BR" tries pt_BR, then pt, then each listed language that starts
        // with "pt", such as "pt_PT". For a code of two characters or fewer, the prefix equals the
        // code and is not tried twice.
        std::string prefix = code.substr(0, 2);
        if (prefix != code && tryFolder(prefix)) {
            return true;
        }
        for (const std::string& language : m_languages) {
            if (language.compare(0, 2, prefix) == 0 && language.size() >= prefix.size() &&
                tryFolder(language)) {
                return true;
            }
        }
        return false;
    };
    // The default language is searched only when nothing matched localeCode.
    return search(localeCode) || search(m_defaultLanguage);
}

// The package's documents in the user's language, and the installation notes
// shown on the desktop.
#include "core/Installer.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "platform/ShellOpener.h"

#include <cstdio>
#include <cstring>
#include <wx/intl.h>

namespace
{

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

wxString CInstaller::GetLocaleCode() const
{
    // The system language's canonical name (such as "de_DE") picks the translation; an unknown
    // language falls back to the descriptor's default language.
    int language = wxLocale::GetSystemLanguage();
    if (language != wxLANGUAGE_UNKNOWN && language != wxLANGUAGE_DEFAULT) {
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
        if (info && !info->CanonicalName.empty())
            return info->CanonicalName;
    }
    return FromAnsi(m_descriptor.GetDefaultLanguage());
}

std::string CInstaller::TranslatedText(const CNamedDocument& document) const
{
    // A document without a name has no text here, whatever its content; otherwise a translation
    // under its name for the locale wins over the descriptor's content.
    if (document.name.empty())
        return std::string();
    std::string translated;
    if (m_localeFiles.FindTranslation(document.name, ToAnsi(GetLocaleCode()), translated))
        return translated;
    return document.content;
}

std::string CInstaller::GetLicenceText() const
{
    return TranslatedText(m_descriptor.GetLicence());
}

std::string CInstaller::GetNotesText() const
{
    return TranslatedText(m_descriptor.GetNotes());
}

CNamedDocument CInstaller::GetReadme() const
{
    CNamedDocument readme = m_descriptor.GetReadme();
    readme.content = TranslatedText(readme);
    return readme;
}

bool CInstaller::ShowNotes() const
{
    std::string name = m_descriptor.GetNotes().name;
    if (name.empty())
        return false;
    // A web address is handed to the shell as is, and its success is the answer.
    if (StartsWith(name, "http://") || StartsWith(name, "https://"))
        return ShellOpen(FromAnsi(name), SHELL_OPEN);
    if (!IsPlainName(name))
        return false;
    // Otherwise the translated notes are written under that name beside the program, then opened;
    // a failed open still answers true once the file is written.
    std::string path = m_programFolder + name;
    if (!WriteWholeFile(path, GetNotesText()))
        return false;
    ShellOpen(FromAnsi(path), SHELL_OPEN);
    return true;
}

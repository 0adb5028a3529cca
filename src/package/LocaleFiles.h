#pragma once
// The package's unpacked translations: the "locale-files/" folder beside the
// program, the package's default language and the language folders found.
#include <string>
#include <vector>

class CLocaleFiles
{
  public:
    void SetLocaleFolder(const std::string& folder) { m_localeFolder = folder; }
    const std::string& GetLocaleFolder() const { return m_localeFolder; }
    void SetSecondLanguage(const std::string& language) { m_defaultLanguage = language; }
    const std::string& GetSecondLanguage() const { return m_defaultLanguage; }
    void AddLanguage(const std::string& language) { m_languages.push_back(language); }
    const std::vector<std::string>& GetLanguages() const { return m_languages; }

    // The content of the translation named documentName for localeCode: the
    // folder of the full code, then of its first two characters, then every
    // listed language sharing those two; then the same with the default
    // language. False when none is found or readable.
    bool FindTranslation(const std::string& documentName, const std::string& localeCode,
                         std::string& content) const;

  private:
    std::string m_localeFolder;
    std::string m_defaultLanguage;
    std::vector<std::string> m_languages;
};

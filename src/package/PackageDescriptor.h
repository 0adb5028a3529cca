#pragma once
// Everything the packager said about the packaged application, read once
// from the descriptor file (a keyed tree file inflated from the package) and
// read-only afterwards. Loading also writes the program's translation
// catalogs and the plug-in files out of the descriptor.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CLocaleFiles;
class CTreeFile;

struct CNamedDocument {
    std::string name;
    std::string content; // arbitrary bytes
};

struct CDescriptorPicture {
    bool use = false;
    std::string bytes; // PNG
};

class CPackageDescriptor
{
  public:
    CPackageDescriptor() = default;

    void SetDescriptorFilePath(const std::string& path) { m_descriptorFilePath = path; }
    const std::string& GetDescriptorFilePath() const { return m_descriptorFilePath; }

    // Loads the descriptor file set above; programPath (argument 0) gives the
    // folder that receives "Plugins" and "locale". Stores the default
    // language into localeFiles. False when the plug-in folder cannot be
    // created (the later fields keep their defaults) or when the descriptor
    // file is missing, empty or damaged (what it held is still loaded).
    bool Load(CLocaleFiles& localeFiles, const std::string& programPath);

    std::string GetProductName() const { return m_productName; }
    std::string GetProductVersion() const { return m_productVersion; }
    std::string GetPackagerVersion() const { return m_packagerVersion; }
    std::string GetLaunchPage() const { return m_launchPage; }
    std::string GetHelpSiteAddress() const { return m_helpSiteAddress; }
    std::string GetPackageFolderName() const { return m_packageFolderName; }
    CNamedDocument GetLicence() const { return m_licence; }
    CNamedDocument GetReadme() const { return m_readme; }
    CNamedDocument GetNotes() const { return m_notes; }
    bool AreNotesExternal() const { return m_notesExternal; }
    bool IsPostInstallAfterConfig() const { return m_postInstallAfterConfig; }
    CNamedDocument GetHelperScript() const { return m_helperScript; }
    CNamedDocument GetEncodedTestFile() const { return m_encodedTestFile; }
    CNamedDocument GetEncodedTestFile2() const { return m_encodedTestFile2; }
    CNamedDocument GetConfigTestFile() const { return m_configTestFile; }
    CNamedDocument GetUnpackScript() const { return m_unpackScript; }
    int32_t GetPackageId() const { return m_packageId; }
    int32_t GetItemCount() const { return m_itemCount; }
    int32_t GetTotalBytes() const { return m_totalBytes; }
    bool HasEncodedFiles() const { return m_encodedFiles; }
    bool IsAllBinary() const { return m_allBinary; }
    bool IsUploadAsArchive() const { return m_uploadAsArchive; }
    bool IsPostInstallInteractive() const { return m_postInstallInteractive; }
    bool WarnOnPermissions() const { return m_permissionsWarning; }
    bool UseServerPermissions() const { return m_useServerPermissions; }
    bool FolderNameMayChange() const { return m_folderNameMayChange; }
    bool IsLocalInstallAllowed() const { return m_localInstallAllowed; }
    bool PictureHasTitle() const { return m_pictureHasTitle; }
    // Item 1094: loaders travel through this program, not server to server.
    bool RelayLoaders() const { return m_relayLoaders; }
    std::string GetManufacturerEmail() const { return m_manufacturerEmail; }
    std::string GetPostInstallPage() const { return m_postInstallPage; }
    std::vector<std::string> GetConfigFiles() const { return m_configFiles; }
    std::vector<std::string> GetConfigDigests() const { return m_configDigests; }
    std::vector<std::string> GetConfigFilePermissions() const { return m_configFilePermissions; }
    // The content slot of each configuration file (index-aligned with
    // GetConfigFiles; empty until fetched): the bytes the fetch task read or
    // the save task wrote last. A worker writes it, the configuration tool
    // reads it after the task's completion report.
    std::string GetConfigContent(size_t index) const
    {
        return index < m_configContents.size() ? m_configContents[index] : std::string();
    }
    void SetConfigContent(size_t index, const std::string& bytes)
    {
        if (index >= m_configContents.size())
            m_configContents.resize(index + 1);
        m_configContents[index] = bytes;
    }
    std::string GetDefaultLanguage() const { return m_defaultLanguage; }
    bool GetSecondPermissionFlag() const { return m_secondPermissionFlag; }
    // (path, mode) pairs.
    std::vector<std::pair<std::string, std::string>> GetPermissions() const { return m_permissions; }
    // Key 1: the wizard's side picture, key 2: "motif2.png". An absent key
    // gives an unused, empty picture.
    CDescriptorPicture GetPicture(int key) const;
    bool HasDriverMismatch() const { return m_driverMismatch; }

  private:
    void LoadPictures(const CTreeFile& tree);
    bool WritePlugins(const CTreeFile& tree, const std::string& programFolder);
    void WriteCatalogs(const CTreeFile& tree, const std::string& programFolder);

    std::string m_descriptorFilePath;
    std::string m_productName;
    std::string m_productVersion;
    std::string m_packagerVersion;
    std::string m_launchPage;
    std::string m_helpSiteAddress;
    std::string m_packageFolderName;
    CNamedDocument m_licence;
    CNamedDocument m_readme;
    CNamedDocument m_notes;
    bool m_notesExternal = false;
    bool m_postInstallAfterConfig = false;
    CNamedDocument m_helperScript;
    CNamedDocument m_encodedTestFile;
    CNamedDocument m_encodedTestFile2;
    CNamedDocument m_configTestFile;
    CNamedDocument m_unpackScript;
    int32_t m_packageId = 0;
    int32_t m_itemCount = 0;
    int32_t m_totalBytes = 0;
    bool m_encodedFiles = false;
    bool m_allBinary = false;
    bool m_uploadAsArchive = false;
    bool m_postInstallInteractive = false;
    bool m_permissionsWarning = false;
    bool m_useServerPermissions = false;
    bool m_folderNameMayChange = false;
    bool m_localInstallAllowed = true;
    bool m_pictureHasTitle = false;
    bool m_relayLoaders = false;
    std::string m_manufacturerEmail;
    std::string m_postInstallPage;
    std::vector<std::string> m_configFiles;
    std::vector<std::string> m_configDigests;
    std::vector<std::string> m_configFilePermissions;
    std::vector<std::string> m_configContents;
    std::string m_defaultLanguage;
    bool m_secondPermissionFlag = false;
    std::vector<std::pair<std::string, std::string>> m_permissions;
    std::map<int, CDescriptorPicture> m_pictures;
    bool m_driverMismatch = false;
};

#pragma once
// Writes the package descriptor, a keyed tree file, from the manifest and
// what the payload turned out to hold.
#include "Manifest.h"
#include "PayloadWriter.h"
#include "package/TreeFile.h"

#include <string>
#include <vector>

namespace pack
{

// The helper files chosen for the package (manifest or server folder); an
// empty path leaves the item out.
struct CHelperFiles {
    std::string helperScript;
    std::string encodedTestFile;
    std::string encodedTestFile2;
    std::string configTestFile;
    std::string unpackScript;
};

class CDescriptorWriter
{
  public:
    // workFolder receives the compiled catalogs.
    CDescriptorWriter(const CPackManifest& manifest, const CPayloadSummary& payload,
                      const CHelperFiles& helpers, const std::string& workFolder)
        : m_manifest(manifest), m_payload(payload), m_helpers(helpers), m_workFolder(workFolder)
    {
    }

    // Throws CPackError when a file cannot be read or written.
    void Write(const std::string& path);

  private:
    // Stores bytes as a zlib blob and answers the value that refers to it.
    CTreeValue Blob(const std::string& bytes);
    void AddSplitDocument(int32_t nameKey, int32_t contentKey, const std::string& path);
    void AddGroupedDocument(int32_t key, const std::string& path);
    void AddStringList(int32_t key, const std::vector<std::string>& values);
    void AddPictures();
    void AddPlugins();
    void AddCatalogs();

    const CPackManifest& m_manifest;
    const CPayloadSummary& m_payload;
    const CHelperFiles& m_helpers;
    std::string m_workFolder;
    CTreeFile m_tree;
};

} // namespace pack

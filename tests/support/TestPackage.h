#pragma once
// Test support: temporary folders and a builder of installation-executable
// like files (stub bytes, descriptor section, payload, locale section,
// trailer), with archives made by libarchive's writer.
#include "package/TreeFile.h"
#include "support/Files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly_test
{

enum class TestEntryType {
    Auto,     // a folder when the name ends in "/", else a regular file
    Symlink,  // content is the link target
    Hardlink, // content is the linked name
};

struct TestEntry {
    std::string name;
    std::string content;
    int mode = -1; // -1: 0755 for folders, 0644 for files
    TestEntryType type = TestEntryType::Auto;
};

enum class TarFormat {
    Gnu,   // GNU tar: long names through long-name records
    Ustar, // POSIX ustar: long names through the 155-character prefix
    Pax,
};

// Whole archives in memory.
std::string MakeTarGz(const std::vector<TestEntry>& entries, TarFormat format = TarFormat::Gnu);
std::string MakeZip(const std::vector<TestEntry>& entries);
// One zlib (RFC 1950) stream.
std::string ZlibCompress(const std::string& bytes);

// Four 32-bit little-endian fields.
std::string MakeTrailer(int32_t reserved, int32_t descriptorStart, int32_t payloadStart, int32_t localeStart);
// Writes body followed by a trailer of the given fields.
bool WriteWithTrailer(const std::string& path, const std::string& body, int32_t reserved,
                      int32_t descriptorStart, int32_t payloadStart, int32_t localeStart);

// Builds an installation executable:
//   [stub][descriptor: zlib][payload][locale: tar.gz][trailer]
// The descriptor is a keyed tree file written with CTreeFile's write mode;
// callers add items through Descriptor() or the helpers below.
class TestPackage
{
  public:
    // workFolder receives the intermediate descriptor file.
    explicit TestPackage(const std::string& workFolder);
    ~TestPackage();
    TestPackage(const TestPackage&) = delete;
    TestPackage& operator=(const TestPackage&) = delete;

    void SetStub(const std::string& bytes) { m_stub = bytes; }

    // The descriptor tree in write mode (created on first use).
    CTreeFile& Descriptor();
    CTreeItem& AddString(int32_t key, const std::string& text);
    CTreeItem& AddInt(int32_t key, int32_t value);
    // A blob item (kind 0 stored, 1 zlib) at the root.
    CTreeItem& AddBlob(int32_t key, const std::string& bytes, int kind = 1);
    // A blob child of parent.
    CTreeItem& AddBlobChild(CTreeItem& parent, int32_t key, const std::string& bytes, int kind = 1);
    // Split document: a name item and a content blob, both at the root.
    void AddDocument(int32_t nameKey, int32_t contentKey, const std::string& name,
                     const std::string& content);
    // Grouped document: one item whose child 1 is the blob and child 2 the name.
    CTreeItem& AddGroupedDocument(int32_t key, const std::string& name, const std::string& content);
    // A list: children keyed 0..n-1 holding the strings.
    CTreeItem& AddStringList(int32_t key, const std::vector<std::string>& values);

    // Replaces the descriptor section with these raw bytes (no tree is written).
    void SetDescriptorSectionRaw(const std::string& bytes);

    void SetPayloadTarGz(const std::vector<TestEntry>& entries, TarFormat format = TarFormat::Gnu);
    void SetPayloadZip(const std::vector<TestEntry>& entries);
    void SetPayloadRaw(const std::string& bytes) { m_payload = bytes; }

    // Without a call the locale section is a tar.gz holding only "locale-files/".
    void SetLocaleTarGz(const std::vector<TestEntry>& entries, TarFormat format = TarFormat::Gnu);
    void SetLocaleRaw(const std::string& bytes);

    // Writes the whole file; false on any failure.
    bool Write(const std::string& path);

    // Section starts and lengths of the last Write.
    int32_t DescriptorStart() const { return m_descriptorStart; }
    int32_t PayloadStart() const { return m_payloadStart; }
    int32_t LocaleStart() const { return m_localeStart; }
    int32_t PayloadLength() const { return m_localeStart - m_payloadStart; }
    int32_t LocaleLength() const { return m_localeLength; }

  private:
    std::string m_descriptorPath;
    CTreeFile m_tree;
    bool m_treeCreated = false;
    bool m_descriptorRaw = false;
    std::string m_descriptorSection;
    std::string m_stub = "#!stub\n";
    std::string m_payload;
    std::string m_locale;
    bool m_localeSet = false;
    int32_t m_descriptorStart = 0;
    int32_t m_payloadStart = 0;
    int32_t m_localeStart = 0;
    int32_t m_localeLength = 0;
};

} // namespace tessaly_test

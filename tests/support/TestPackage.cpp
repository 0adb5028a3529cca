/*
 * Builds package files for tests: tar.gz and zip archives through libarchive, zlib-compressed
 * descriptor trees, and a 16-byte trailer of four little-endian values. TestPackage gathers four
 * sections: a stub, a descriptor, a payload and a locale archive. The descriptor is either built
 * item by item in a CTreeFile on disk or given raw. Write joins the sections in that order and
 * appends a trailer holding each section's start offset. Descriptor items belong before Write,
 * which closes the tree; later additions recreate the descriptor file.
 */
#include "support/TestPackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tessaly_test
{

namespace
{

// This is libarchive's write callback: it appends each block to the std::string passed as client
// data and reports every byte as taken.
la_ssize_t AppendToString(struct archive*, void* clientData, const void* buffer, size_t length)
{
    static_cast<std::string*>(clientData)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

std::string WriteArchive(const std::vector<TestEntry>& entries, bool zip, TarFormat format)
{
    std::string out;
    struct archive* writer = archive_write_new();
    // Zip archives get no extra filter; tar archives in the chosen format are gzip-compressed.
    if (zip) {
        archive_write_set_format_zip(writer);
    } else {
        switch (format) {
        case TarFormat::Gnu:
            archive_write_set_format_gnutar(writer);
            break;
        case TarFormat::Ustar:
            archive_write_set_format_ustar(writer);
            break;
        case TarFormat::Pax:
            archive_write_set_format_pax_restricted(writer);
            break;
        }
        archive_write_add_filter_gzip(writer);
    }
    // Setting the last block to 1 byte stops libarchive from padding the output to a full block,
    // so the archive ends right after its data.
    archive_write_set_bytes_in_last_block(writer, 1);
    int rc = archive_write_open(writer, &out, nullptr, AppendToString, nullptr);
    if (rc != ARCHIVE_OK) {
        archive_write_free(writer);
        throw std::runtime_error("archive writer cannot open");
    }
    for (const TestEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        // A name ending in "/" makes an Auto entry a folder.
        bool folder = !e.name.empty() && e.name.back() == '/';
        switch (e.type) {
        case TestEntryType::Auto:
            archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
            // A negative mode picks the defaults: 0755 for folders and 0644 for files.
            archive_entry_set_perm(entry, e.mode >= 0 ? e.mode : (folder ? 0755 : 0644));
            archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(e.content.size()));
            break;
        case TestEntryType::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            // For a Symlink entry, content is the link target, not data.
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case TestEntryType::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // For a Hardlink entry, content names the entry it links to, and no data follows.
            archive_entry_set_hardlink(entry, e.content.c_str());
            archive_entry_set_size(entry, 0);
            break;
        }
        rc = archive_write_header(writer, entry);
        // Warnings are tolerated; only ARCHIVE_FAILED and ARCHIVE_FATAL, which are below
        // ARCHIVE_WARN, abort.
        if (rc < ARCHIVE_WARN) {
            std::string error = archive_error_string(writer) ? archive_error_string(writer) : "?";
            archive_entry_free(entry);
            archive_write_free(writer);
            throw std::runtime_error("archive writer: " + error);
        }
        // Only Auto files with content carry data; folders and links have size 0.
        if (e.type == TestEntryType::Auto && !folder && !e.content.empty()) {
            la_ssize_t written = archive_write_data(writer, e.content.data(), e.content.size());
            if (written < 0) {
                archive_entry_free(entry);
                archive_write_free(writer);
                throw std::runtime_error("archive writer cannot write data");
            }
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// Writes the value little-endian: 0x01020304 gives the bytes 04 03 02 01.
void PutI32(std::string& out, int32_t value)
{
    auto raw = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((raw >> shift) & 0xFF));
    }
}

} // namespace

std::string MakeTarGz(const std::vector<TestEntry>& entries, TarFormat format)
{
    return WriteArchive(entries, false, format);
}

std::string MakeZip(const std::vector<TestEntry>& entries)
{
    return WriteArchive(entries, true, TarFormat::Gnu);
}

std::string ZlibCompress(const std::string& bytes)
{
    // compressBound gives the largest possible output; compress2 then sets length to the actual
    // size, and the buffer is cut to it.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    int rc =
        compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(length);
    return out;
}

// The trailer is sixteen bytes: the reserved field, then the three section offsets, each as four
// little-endian bytes.
std::string MakeTrailer(int32_t reserved, int32_t descriptorStart, int32_t payloadStart, int32_t localeStart)
{
    std::string out;
    PutI32(out, reserved);
    PutI32(out, descriptorStart);
    PutI32(out, payloadStart);
    PutI32(out, localeStart);
    return out;
}

bool WriteWithTrailer(const std::string& path, const std::string& body, int32_t reserved,
                      int32_t descriptorStart, int32_t payloadStart, int32_t localeStart)
{
    return WriteFile(path, body + MakeTrailer(reserved, descriptorStart, payloadStart, localeStart));
}

TestPackage::TestPackage(const std::string& workFolder)
{
    // The process id plus a counter shared by all instances keeps descriptor files apart, both
    // across processes and within one.
    static int counter = 0;
    m_descriptorPath =
        workFolder + "/test-descriptor-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

TestPackage::~TestPackage()
{
    // The tree is closed before its backing file is unlinked.
    m_tree.Close();
    unlink(m_descriptorPath.c_str());
}

CTreeFile& TestPackage::Descriptor()
{
    // The descriptor file is created on first use and again after each Write.
    if (!m_treeCreated) {
        if (!m_tree.Create(m_descriptorPath)) {
            throw std::runtime_error("cannot create " + m_descriptorPath);
        }
        m_treeCreated = true;
    }
    return m_tree;
}

CTreeItem& TestPackage::AddString(int32_t key, const std::string& text)
{
    return Descriptor().AddItem(key, CTreeValue::String(text));
}

CTreeItem& TestPackage::AddInt(int32_t key, int32_t value)
{
    return Descriptor().AddItem(key, CTreeValue::Int32(value));
}

CTreeItem& TestPackage::AddBlob(int32_t key, const std::string& bytes, int kind)
{
    CBlobRef ref = Descriptor().WriteBlob(bytes, kind);
    return Descriptor().AddItem(key, CTreeValue::Blob(ref));
}

CTreeItem& TestPackage::AddBlobChild(CTreeItem& parent, int32_t key, const std::string& bytes, int kind)
{
    CBlobRef ref = Descriptor().WriteBlob(bytes, kind);
    return parent.AddChild(key, CTreeValue::Blob(ref));
}

void TestPackage::AddDocument(int32_t nameKey, int32_t contentKey, const std::string& name,
                              const std::string& content)
{
    AddString(nameKey, name);
    AddBlob(contentKey, content);
}

CTreeItem& TestPackage::AddGroupedDocument(int32_t key, const std::string& name, const std::string& content)
{
    CTreeItem& item = Descriptor().AddItem(key, CTreeValue());
    // A grouped document is an item with no value; its child 1 holds the content blob and child 2
    // the name.
    AddBlobChild(item, 1, content);
    item.AddChild(2, CTreeValue::String(name));
    return item;
}

CTreeItem& TestPackage::AddStringList(int32_t key, const std::vector<std::string>& values)
{
    CTreeItem& list = Descriptor().AddItem(key, CTreeValue());
    for (size_t i = 0; i < values.size(); ++i) {
        // Children are keyed by position: values {"a","b"} give child 0 "a" and child 1 "b".
        list.AddChild(static_cast<int32_t>(i), CTreeValue::String(values[i]));
    }
    return list;
}

void TestPackage::SetDescriptorSectionRaw(const std::string& bytes)
{
    // A raw section replaces the tree: Write puts these bytes in uncompressed and ignores any
    // items.
    m_descriptorRaw = true;
    m_descriptorSection = bytes;
}

void TestPackage::SetPayloadTarGz(const std::vector<TestEntry>& entries, TarFormat format)
{
    m_payload = MakeTarGz(entries, format);
}

void TestPackage::SetPayloadZip(const std::vector<TestEntry>& entries)
{
    m_payload = MakeZip(entries);
}

void TestPackage::SetLocaleTarGz(const std::vector<TestEntry>& entries, TarFormat format)
{
    m_locale = MakeTarGz(entries, format);
    m_localeSet = true;
}

void TestPackage::SetLocaleRaw(const std::string& bytes)
{
    m_locale = bytes;
    m_localeSet = true;
}

bool TestPackage::Write(const std::string& path)
{
    std::string descriptor = m_descriptorSection;
    if (!m_descriptorRaw) {
        Descriptor();
        // Closing the tree makes the file hold everything added; the file is then read back and
        // zlib-compressed as the descriptor section.
        if (!m_tree.Close()) {
            return false;
        }
        // Items added after a Write start a new tree.
        m_treeCreated = false;
        descriptor = ZlibCompress(ReadFile(m_descriptorPath));
    }
    if (!m_localeSet) {
        // Without a locale, a tar.gz holding the single empty folder entry "locale-files/" is
        // used.
        m_locale = MakeTarGz({{"locale-files/", ""}});
    }
    std::string body = m_stub;
    // Offsets are byte positions in body: a 100-byte stub, a 50-byte descriptor and a 200-byte
    // payload give 100, 150 and 350.
    m_descriptorStart = static_cast<int32_t>(body.size());
    body += descriptor;
    m_payloadStart = static_cast<int32_t>(body.size());
    body += m_payload;
    m_localeStart = static_cast<int32_t>(body.size());
    body += m_locale;
    m_localeLength = static_cast<int32_t>(m_locale.size());
    // The trailer's first field is always 0 here, and the locale length kept in the object is not
    // written.
    return WriteWithTrailer(path, body, 0, m_descriptorStart, m_payloadStart, m_localeStart);
}

} // namespace tessaly_test

// The keyed tree file: blob data, then an index of typed, keyed items with
// children, then the index's offset in the last four bytes (all integers
// little-endian). The index is read whole into memory and parsed with every
// count, length and nesting level checked against what is left of it, so a
// damaged file can neither make us read outside it nor recurse without end.
#include "package/TreeFile.h"

#include "package/Inflate.h"

#include <stdexcept>
#include <zlib.h>

// Gives the index reader the child list it fills.
class CTreeItemAccess
{
  public:
    // The reader fills m_children through this class because the list is private to CTreeItem.
    static std::vector<std::unique_ptr<CTreeItem>>& Children(CTreeItem& item) { return item.m_children; }
};

namespace
{

// The descriptor nests five levels deep; anything far deeper is damage.
constexpr int kMaxDepth = 64;
// zlib cannot expand a stream by more than about 1032 to 1.
constexpr int64_t kMaxInflateRatio = 1032;
// Unsupported compression kinds read as zero bytes; a damaged index must not
// make that an allocation of gigabytes.
constexpr int32_t kMaxZeroBlob = 16 * 1024 * 1024;
// Matches the largest positive 16-bit count. SerialiseItem refuses anything larger, which the
// reader would take as a negative count and therefore no children.
constexpr int32_t kMaxChildCount = 32767;

// A lookup that finds nothing returns this shared empty item. A caller can chain get_item and
// get_value through a missing branch and get empty values instead of a null.
const CTreeItem& EmptyItem()
{
    static const CTreeItem empty;
    return empty;
}

// Parses the in-memory index. m_position only moves forward after Need has confirmed the bytes
// exist, so it never passes the end of m_bytes.
class CIndexReader
{
  public:
    explicit CIndexReader(const std::string& bytes) : m_bytes(bytes) {}

    bool Damaged() const { return m_damaged; }

    // The first index byte is skipped; Close writes a 0 there. It is followed by the 32-bit
    // top-level item count.
    bool ReadIndex(std::vector<std::unique_ptr<CTreeItem>>& items)
    {
        uint8_t ignored = 0;
        int32_t count = 0;
        if (!ReadU8(ignored) || !ReadI32(count)) {
            return Fail();
        }
        if (count < 0) {
            return Fail();
        }
        return ReadItems(items, count, 0);
    }

  private:
    // Marks the index as damaged. Items parsed before the failure stay in the tree.
    bool Fail()
    {
        m_damaged = true;
        return false;
    }

    // Since m_position never exceeds the size, the subtraction cannot wrap.
    bool Need(size_t count) const { return m_bytes.size() - m_position >= count; }

    bool ReadU8(uint8_t& value)
    {
        if (!Need(1)) {
            return false;
        }
        value = static_cast<uint8_t>(m_bytes[m_position]);
        m_position += 1;
        return true;
    }

    bool ReadI16(int16_t& value)
    {
        if (!Need(2)) {
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_position);
        // Assembles the value as unsigned and then casts it, so 0xFFFF reads as -1.
        value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        m_position += 2;
        return true;
    }

    bool ReadI32(int32_t& value)
    {
        if (!Need(4)) {
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_position);
        uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        value = static_cast<int32_t>(raw);
        m_position += 4;
        return true;
    }

    // Types the reader does not know consume no bytes. Only their type is kept, and SerialiseItem
    // writes them back the same way.
    bool ReadValue(uint8_t type, int kind, CTreeValue& value)
    {
        switch (type) {
        case TREE_INT8: {
            uint8_t v = 0;
            if (!ReadU8(v)) {
                return false;
            }
            value = CTreeValue::Int8(static_cast<int8_t>(v));
            return true;
        }
        case TREE_INT16: {
            int16_t v = 0;
            if (!ReadI16(v)) {
                return false;
            }
            value = CTreeValue::Int16(v);
            return true;
        }
        case TREE_INT32: {
            int32_t v = 0;
            if (!ReadI32(v)) {
                return false;
            }
            value = CTreeValue::Int32(v);
            return true;
        }
        case TREE_STRING: {
            int32_t length = 0;
            if (!ReadI32(length)) {
                return false;
            }
            // A negative or over-long length fails before any copy is made, so a damaged length
            // cannot trigger a huge allocation.
            if (length < 0 || !Need(static_cast<size_t>(length))) {
                return false;
            }
            value = CTreeValue::String(m_bytes.substr(m_position, static_cast<size_t>(length)));
            m_position += static_cast<size_t>(length);
            return true;
        }
        case TREE_BLOB: {
            CBlobRef ref;
            // Only the reference is read here. The blob's bytes stay in the file until ReadBlob is
            // called.
            if (!ReadI32(ref.offset) || !ReadI32(ref.storedLength) || !ReadI32(ref.unpackedLength)) {
                return false;
            }
            ref.kind = kind;
            value = CTreeValue::Blob(ref);
            return true;
        }
        default:
            value = CTreeValue::Untyped(type);
            return true;
        }
    }

    bool ReadItems(std::vector<std::unique_ptr<CTreeItem>>& items, int32_t count, int depth)
    {
        if (depth > kMaxDepth) {
            return Fail();
        }
        for (int32_t i = 0; i < count; ++i) {
            int32_t key = 0;
            uint8_t typeByte = 0;
            if (!ReadI32(key) || !ReadU8(typeByte)) {
                return Fail();
            }
            int16_t childCount = 0;
            // The type byte holds bit 7 for "children follow", bits 5-6 for the blob kind and bits
            // 0-4 for the type. For example, 0xA5 means children, kind 1, type 5.
            bool hasChildren = (typeByte & 0x80) != 0;
            if (hasChildren && !ReadI16(childCount)) {
                return Fail();
            }
            uint8_t type = typeByte & 0x1F;
            int kind = (typeByte >> 5) & 0x03;
            CTreeValue value;
            if (!ReadValue(type, kind, value)) {
                return Fail();
            }
            // The item is stored before its children are read. On damage the partly filled branch
            // stays in the tree.
            items.push_back(std::make_unique<CTreeItem>(key, std::move(value)));
            // A count of 32768 or more reads as negative: no children.
            if (childCount > 0) {
                CTreeItem& item = *items.back();
                if (!ReadItems(CTreeItemAccess::Children(item), childCount, depth + 1)) {
                    // The nested call has already set the damaged flag, so this simply passes the
                    // failure up.
                    return false;
                }
            }
        }
        return true;
    }

    const std::string& m_bytes;
    size_t m_position = 0;
    bool m_damaged = false;
};

// Writes the same little-endian layout that ReadI16 and ReadI32 expect.
void PutI16(std::string& out, int16_t value)
{
    auto raw = static_cast<uint16_t>(value);
    out.push_back(static_cast<char>(raw & 0xFF));
    out.push_back(static_cast<char>((raw >> 8) & 0xFF));
}

void PutI32(std::string& out, int32_t value)
{
    auto raw = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((raw >> shift) & 0xFF));
    }
}

// The buffer is sized to exactly length bytes. A read that comes up short fails instead of
// returning partial data.
bool ReadWholeRange(FILE* file, int64_t start, int64_t length, std::string& bytes)
{
    int rc = fseeko(file, static_cast<off_t>(start), SEEK_SET);
    if (rc != 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    if (length == 0) {
        return true;
    }
    size_t got = fread(&bytes[0], 1, bytes.size(), file);
    return got == bytes.size();
}

} // namespace

// --- CTreeValue ---------------------------------------------------------

CTreeValue CTreeValue::Int8(int8_t v)
{
    // m_int holds every integer width sign-extended to 32 bits, so GetInt needs no conversion.
    CTreeValue value;
    value.m_type = TREE_INT8;
    value.m_int = v;
    return value;
}

CTreeValue CTreeValue::Int16(int16_t v)
{
    CTreeValue value;
    value.m_type = TREE_INT16;
    value.m_int = v;
    return value;
}

CTreeValue CTreeValue::Int32(int32_t v)
{
    CTreeValue value;
    value.m_type = TREE_INT32;
    value.m_int = v;
    return value;
}

CTreeValue CTreeValue::String(const std::string& v)
{
    CTreeValue value;
    value.m_type = TREE_STRING;
    value.m_string = v;
    return value;
}

CTreeValue CTreeValue::Blob(const CBlobRef& ref)
{
    CTreeValue value;
    value.m_type = TREE_BLOB;
    value.m_blob = ref;
    return value;
}

CTreeValue CTreeValue::Untyped(uint8_t type)
{
    CTreeValue value;
    // The mask keeps the stored type within the five bits of the type byte.
    value.m_type = type & 0x1F;
    return value;
}

// A non-integer value reads as 0 rather than failing.
int32_t CTreeValue::GetInt() const
{
    if (m_type == TREE_INT8 || m_type == TREE_INT16 || m_type == TREE_INT32) {
        return m_int;
    }
    return 0;
}

std::string CTreeValue::GetString() const
{
    if (m_type == TREE_STRING) {
        return m_string;
    }
    return std::string();
}

CBlobRef CTreeValue::GetBlob() const
{
    if (m_type == TREE_BLOB) {
        return m_blob;
    }
    // The all-negative reference makes ReadBlob return an empty string, because its unpacked
    // length is not positive.
    return CBlobRef{-1, -1, -1, 0};
}

// --- CTreeItem ----------------------------------------------------------

CTreeItem::CTreeItem(const CTreeItem& other) : m_key(other.m_key), m_value(other.m_value)
{
    // Children are held by unique_ptr, so each one is copied into a new node to make the copy
    // independent.
    m_children.reserve(other.m_children.size());
    for (const auto& child : other.m_children) {
        m_children.push_back(std::make_unique<CTreeItem>(*child));
    }
}

CTreeItem& CTreeItem::operator=(const CTreeItem& other)
{
    if (this != &other) {
        // Copying first and then moving the copy in leaves *this untouched if the copy throws.
        CTreeItem copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Only direct children are searched, and the first child with the key wins. With mustExist set, a
// miss throws std::runtime_error; otherwise it gives an empty value.
CTreeValue CTreeItem::get_value(int32_t key, bool mustExist) const
{
    for (const auto& child : m_children) {
        if (child->m_key == key) {
            return child->m_value;
        }
    }
    if (mustExist) {
        throw std::runtime_error("get_value:: not found");
    }
    return CTreeValue();
}

const CTreeItem& CTreeItem::get_item(int32_t key, bool mustExist) const
{
    for (const auto& child : m_children) {
        if (child->m_key == key) {
            return *child;
        }
    }
    if (mustExist) {
        throw std::runtime_error("get_item:: not found");
    }
    return EmptyItem();
}

// Keys are not checked for duplicates. A second child with the same key is stored, but lookups
// only ever find the first.
CTreeItem& CTreeItem::AddChild(int32_t key, CTreeValue value)
{
    m_children.push_back(std::make_unique<CTreeItem>(key, std::move(value)));
    return *m_children.back();
}

CTreeItem* CTreeItem::FindChild(int32_t key)
{
    for (auto& child : m_children) {
        if (child->m_key == key) {
            return child.get();
        }
    }
    return nullptr;
}

// --- CTreeFile ----------------------------------------------------------

namespace
{

// Writes fields in the order ReadItems reads them: key, type byte, optional 16-bit child count,
// value, then children in order. Kind bits are set only for blobs.
bool SerialiseItem(const CTreeItem& item, std::string& out)
{
    const CTreeValue& value = item.GetValue();
    size_t childCount = item.GetChildCount();
    if (childCount > static_cast<size_t>(kMaxChildCount)) {
        return false;
    }
    uint8_t type = value.GetType() & 0x1F;
    uint8_t typeByte = type;
    if (type == TREE_BLOB) {
        typeByte |= static_cast<uint8_t>((value.GetBlob().kind & 0x03) << 5);
    }
    if (childCount > 0) {
        typeByte |= 0x80;
    }
    PutI32(out, item.GetKey());
    out.push_back(static_cast<char>(typeByte));
    if (childCount > 0) {
        PutI16(out, static_cast<int16_t>(childCount));
    }
    switch (type) {
    case TREE_INT8:
        out.push_back(static_cast<char>(static_cast<int8_t>(value.GetInt())));
        break;
    case TREE_INT16:
        PutI16(out, static_cast<int16_t>(value.GetInt()));
        break;
    case TREE_INT32:
        PutI32(out, value.GetInt());
        break;
    case TREE_STRING: {
        std::string text = value.GetString();
        PutI32(out, static_cast<int32_t>(text.size()));
        out += text;
        break;
    }
    case TREE_BLOB: {
        CBlobRef ref = value.GetBlob();
        PutI32(out, ref.offset);
        PutI32(out, ref.storedLength);
        PutI32(out, ref.unpackedLength);
        break;
    }
    // Unknown types write no value bytes, just as the reader consumes none for them.
    default:
        break;
    }
    for (size_t i = 0; i < childCount; ++i) {
        if (!SerialiseItem(item.GetChild(i), out)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Closing a file opened with Create writes its index, so destroying the object finishes the file.
CTreeFile::~CTreeFile()
{
    Close();
}

// Returns false only when the file cannot be opened. Every later problem returns true with the
// damaged flag set, keeping whatever items were read. The file stays open so ReadBlob can use it.
bool CTreeFile::Open(const std::string& path)
{
    Close();
    m_root = CTreeItem();
    m_damaged = false;
    m_fileSize = 0;
    m_writing = false;

    m_file = fopen(path.c_str(), "rb");
    if (m_file == nullptr) {
        return false;
    }
    int rc = fseeko(m_file, 0, SEEK_END);
    if (rc != 0) {
        m_damaged = true;
        return true;
    }
    m_fileSize = static_cast<int64_t>(ftello(m_file));
    if (m_fileSize < 4) {
        // An empty descriptor (a section that inflated to nothing) holds no
        // items; anything shorter than the offset field is damage.
        m_damaged = m_fileSize != 0;
        return true;
    }
    std::string offsetBytes;
    if (!ReadWholeRange(m_file, m_fileSize - 4, 4, offsetBytes)) {
        m_damaged = true;
        return true;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(offsetBytes.data());
    // The offset is read as a signed 32-bit value. A value at or above 2^31 becomes negative and
    // is rejected below.
    int64_t indexOffset =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    if (indexOffset < 0 || indexOffset > m_fileSize - 4) {
        m_damaged = true;
        return true;
    }
    std::string index;
    // Example: in a 100-byte file whose last four bytes give 60, the index is bytes 60 to 95 (36
    // bytes). An offset equal to size - 4 gives an empty index, which ReadIndex marks as damaged.
    if (!ReadWholeRange(m_file, indexOffset, m_fileSize - 4 - indexOffset, index)) {
        m_damaged = true;
        return true;
    }
    CIndexReader reader(index);
    reader.ReadIndex(CTreeItemAccess::Children(m_root));
    m_damaged = reader.Damaged();
    return true;
}

CTreeValue CTreeFile::get_value(int32_t key, bool mustExist) const
{
    return m_root.get_value(key, mustExist);
}

const CTreeItem& CTreeFile::get_item(int32_t key, bool mustExist) const
{
    return m_root.get_item(key, mustExist);
}

std::string CTreeFile::ReadBlob(const CBlobRef& ref) const
{
    // Blobs are read only from files opened with Open. A written file has no complete index yet.
    if (m_file == nullptr || m_writing || ref.unpackedLength <= 0) {
        return std::string();
    }
    // Kind 0 is stored raw and kind 1 is zlib-compressed. Any other kind gives that many zero
    // bytes, up to 16 MiB.
    if (ref.kind != 0 && ref.kind != 1) {
        if (ref.unpackedLength > kMaxZeroBlob) {
            return std::string();
        }
        return std::string(static_cast<size_t>(ref.unpackedLength), '\0');
    }
    int64_t end = static_cast<int64_t>(ref.offset) + static_cast<int64_t>(ref.storedLength);
    if (ref.offset < 0 || ref.storedLength < 0 || end > m_fileSize) {
        return std::string();
    }
    // The buffer is capped by what the stored bytes could hold. For example, kind 1 with 10 stored
    // bytes and a claimed 1,000,000 unpacked gives 10 × 1032 + 1024 = 11,344 bytes.
    int64_t capacity = ref.unpackedLength;
    if (ref.kind == 0 && capacity > ref.storedLength) {
        capacity = ref.storedLength;
    }
    if (ref.kind == 1 && capacity > static_cast<int64_t>(ref.storedLength) * kMaxInflateRatio + 1024) {
        capacity = static_cast<int64_t>(ref.storedLength) * kMaxInflateRatio + 1024;
    }
    int rc = fseeko(m_file, static_cast<off_t>(ref.offset), SEEK_SET);
    if (rc != 0) {
        return std::string();
    }
    std::string bytes(static_cast<size_t>(capacity), '\0');
    CCompressedArchive archive(ref.kind);
    archive.Attach(m_file);
    size_t produced = archive.ReadBlob(&bytes[0], bytes.size(), static_cast<size_t>(ref.storedLength));
    archive.Detach();
    // The result is cut to the bytes actually produced, so a short or damaged blob comes back
    // shorter instead of padded.
    bytes.resize(produced);
    return bytes;
}

bool CTreeFile::Create(const std::string& path)
{
    Close();
    m_root = CTreeItem();
    m_damaged = false;
    m_fileSize = 0;
    m_file = fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        m_writing = false;
        return false;
    }
    // Every created file starts with a top-level item keyed 1280 holding Int32 0.
    m_writing = true;
    AddItem(1280, CTreeValue::Int32(0));
    return true;
}

CTreeItem& CTreeFile::AddItem(int32_t key, CTreeValue value)
{
    return m_root.AddChild(key, std::move(value));
}

CTreeItem* CTreeFile::FindItem(int32_t key)
{
    return m_root.FindChild(key);
}

// On any failure the returned reference is left unfilled and nothing is recorded. The caller must
// store a successful reference in an item itself.
CBlobRef CTreeFile::WriteBlob(const std::string& bytes, int kind)
{
    CBlobRef ref;
    if (m_file == nullptr || !m_writing || (kind != 0 && kind != 1)) {
        return ref;
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        return ref;
    }
    std::string stored;
    if (kind == 1) {
        uLongf length = compressBound(static_cast<uLong>(bytes.size()));
        stored.resize(length);
        // compressBound gives a buffer large enough for any input, and the buffer is then shrunk
        // to the real compressed length.
        int rc = compress2(reinterpret_cast<Bytef*>(&stored[0]), &length,
                           reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                           Z_BEST_COMPRESSION);
        if (rc != Z_OK) {
            return ref;
        }
        stored.resize(length);
    }
    const std::string& out = kind == 1 ? stored : bytes;
    int rc = fseeko(m_file, 0, SEEK_END);
    if (rc != 0) {
        return ref;
    }
    off_t offset = ftello(m_file);
    // Blobs are appended at the end of the file. Offsets and lengths must fit the 32-bit fields of
    // the reference.
    if (offset < 0 || static_cast<int64_t>(offset) + static_cast<int64_t>(out.size()) > INT32_MAX) {
        return ref;
    }
    size_t written = fwrite(out.data(), 1, out.size(), m_file);
    if (written != out.size()) {
        return ref;
    }
    ref.offset = static_cast<int32_t>(offset);
    ref.storedLength = static_cast<int32_t>(out.size());
    // unpackedLength holds the original size, which ReadBlob uses to size its output.
    ref.unpackedLength = static_cast<int32_t>(bytes.size());
    ref.kind = kind;
    return ref;
}

// For a written file, this appends the index after all blobs: a 0 byte, the count, the items, and
// finally the index's own start offset. For example, blobs ending at 500 with a 40-byte index give
// a 544-byte file whose last four bytes read 500.
bool CTreeFile::Close()
{
    if (m_file == nullptr) {
        return true;
    }
    bool ok = true;
    if (m_writing) {
        std::string index;
        index.push_back('\0');
        size_t count = m_root.GetChildCount();
        ok = count <= static_cast<size_t>(INT32_MAX);
        PutI32(index, static_cast<int32_t>(count));
        for (size_t i = 0; ok && i < count; ++i) {
            ok = SerialiseItem(m_root.GetChild(i), index);
        }
        off_t offset = -1;
        if (ok) {
            int rc = fseeko(m_file, 0, SEEK_END);
            ok = rc == 0;
        }
        if (ok) {
            offset = ftello(m_file);
            ok =
                offset >= 0 && static_cast<int64_t>(offset) + static_cast<int64_t>(index.size()) <= INT32_MAX;
        }
        if (ok) {
            // The offset field is added only after all other checks pass. A failed Close therefore
            // leaves a file without a valid offset, which Open treats as damaged.
            PutI32(index, static_cast<int32_t>(offset));
            size_t written = fwrite(index.data(), 1, index.size(), m_file);
            ok = written == index.size();
        }
        // Buffered data is flushed and checked, and the file is closed even when writing the index
        // failed.
        int rc = fflush(m_file);
        if (rc != 0) {
            ok = false;
        }
    }
    int rc = fclose(m_file);
    if (rc != 0) {
        ok = false;
    }
    // Clearing these fields makes a second Close, including the one in the destructor, do nothing.
    m_file = nullptr;
    m_writing = false;
    return ok;
}

#pragma once
// The keyed tree file: blob data, then an index of typed, keyed items with
// children, then the index offset in the last four bytes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum ETreeValueType : uint8_t {
    TREE_NONE = 0,
    TREE_INT8 = 1,
    TREE_INT16 = 2,
    TREE_INT32 = 3,
    TREE_STRING = 4,
    TREE_BLOB = 5,
};

// Compression kinds of a blob: 0 stored, 1 one zlib stream.
struct CBlobRef {
    int32_t offset = -1;
    int32_t storedLength = -1;
    int32_t unpackedLength = -1;
    int kind = 0;
};

class CTreeValue
{
  public:
    CTreeValue() = default;
    static CTreeValue Int8(int8_t v);
    static CTreeValue Int16(int16_t v);
    static CTreeValue Int32(int32_t v);
    static CTreeValue String(const std::string& v);
    static CTreeValue Blob(const CBlobRef& ref);
    // A value of a type this reader does not know: kept with no value.
    static CTreeValue Untyped(uint8_t type);

    uint8_t GetType() const { return m_type; }
    int32_t GetInt() const;        // types 1-3, else 0
    std::string GetString() const; // type 4, else ""
    CBlobRef GetBlob() const;      // type 5, else {-1,-1,-1,0}

  private:
    uint8_t m_type = TREE_NONE;
    int32_t m_int = 0;
    std::string m_string;
    CBlobRef m_blob;
};

class CTreeItem
{
  public:
    CTreeItem() = default;
    CTreeItem(int32_t key, CTreeValue value) : m_key(key), m_value(std::move(value)) {}
    CTreeItem(const CTreeItem& other);
    CTreeItem& operator=(const CTreeItem& other);
    CTreeItem(CTreeItem&&) = default;
    CTreeItem& operator=(CTreeItem&&) = default;

    int32_t GetKey() const { return m_key; }
    const CTreeValue& GetValue() const { return m_value; }
    size_t GetChildCount() const { return m_children.size(); }
    const CTreeItem& GetChild(size_t index) const { return *m_children[index]; }

    // First child with this key, in file order. Without mustExist a missing
    // key gives an empty value or item; with it, a std::runtime_error whose
    // text is "get_value:: not found" / "get_item:: not found".
    CTreeValue get_value(int32_t key, bool mustExist = false) const;
    const CTreeItem& get_item(int32_t key, bool mustExist = false) const;

    // Write mode. The answered reference stays valid while the tree lives,
    // however many items are added after it.
    CTreeItem& AddChild(int32_t key, CTreeValue value);
    // Write mode: the first child with this key, or nullptr.
    CTreeItem* FindChild(int32_t key);
    void SetValue(CTreeValue value) { m_value = std::move(value); }

  private:
    friend class CTreeFile;
    friend class CTreeItemAccess;
    int32_t m_key = 0;
    CTreeValue m_value;
    // Children live on the heap so that references handed out by AddChild
    // survive later additions.
    std::vector<std::unique_ptr<CTreeItem>> m_children;
};

class CTreeFile
{
  public:
    CTreeFile() = default;
    ~CTreeFile();
    CTreeFile(const CTreeFile&) = delete;
    CTreeFile& operator=(const CTreeFile&) = delete;

    // Read mode. Opens the file, keeps it open for ReadBlob and reads the
    // whole index. False when the file cannot be opened; a damaged index
    // leaves the items read so far and never reads outside the file.
    bool Open(const std::string& path);

    // Root look-ups, as on CTreeItem.
    CTreeValue get_value(int32_t key, bool mustExist = false) const;
    const CTreeItem& get_item(int32_t key, bool mustExist = false) const;
    const CTreeItem& GetRoot() const { return m_root; }

    // The blob's unpacked bytes; empty when the unpacked length is 0 or
    // less. Kinds 2 and 3 read as unpacked-length zero bytes. Never longer
    // than the unpacked length.
    std::string ReadBlob(const CBlobRef& ref) const;

    // True when Open met an index that does not fit the file (offsets,
    // counts, lengths or nesting); the items read before that are kept.
    bool IsDamaged() const { return m_damaged; }

    // Write mode: a new file whose root starts with item 1280 = int32 0 (the
    // descriptor keeps its pictures as children of that item: FindItem(1280)).
    bool Create(const std::string& path);
    CTreeItem& AddItem(int32_t key, CTreeValue value);
    // Write mode: the first root item with this key, or nullptr.
    CTreeItem* FindItem(int32_t key);
    // Writes the bytes (kind 0) or their zlib stream (kind 1) at the end of
    // the blob area and answers the reference to store in an item.
    CBlobRef WriteBlob(const std::string& bytes, int kind);

    // Write mode: writes the index and its offset. Both modes close the file.
    bool Close();

  private:
    FILE* m_file = nullptr;
    bool m_writing = false;
    bool m_damaged = false;
    int64_t m_fileSize = 0;
    CTreeItem m_root;
};

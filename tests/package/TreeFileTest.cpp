/*
 * Writes a CTreeFile through Create, AddItem, WriteBlob and Close, reopens it and reads it back,
 * and feeds hand-built byte strings to Open and ReadBlob to see how odd, damaged and hostile input
 * is handled. The helpers lay out those bytes the way the tests expect the reader to parse them:
 * little-endian integers, a blob area, then an index of items with each item's children right
 * after it, and finally the index offset. Lookups are run both in their lenient form, which yields
 * empty values, and with the must-exist flag, which throws.
 */
#include "package/TreeFile.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tessaly_test;

namespace
{

void PutI16(std::string& out, int16_t value)
{
    // The cast to unsigned keeps the two's complement bits, so -2 becomes 0xFFFE and goes out low
    // byte first as FE FF.
    auto raw = static_cast<uint16_t>(value);
    out.push_back(static_cast<char>(raw & 0xFF));
    out.push_back(static_cast<char>(raw >> 8));
}

void PutI32(std::string& out, int32_t value)
{
    auto raw = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((raw >> shift) & 0xFF));
    }
}

// A tree file of the given blob area and raw index items.
std::string TreeBytes(const std::string& blobs, int32_t rootCount, const std::string& items)
{
    std::string out = blobs;
    // The index starts where the blobs end, and this position is also written as the file's last
    // four bytes, where a reader finds it; with no blobs it is 0.
    auto indexOffset = static_cast<int32_t>(out.size());
    out.push_back('\0');
    PutI32(out, rootCount);
    out += items;
    PutI32(out, indexOffset);
    return out;
}

std::string Item(int32_t key, uint8_t typeByte, const std::string& value, int childCount = -1)
{
    std::string out;
    PutI32(out, key);
    // Bit 0x80 of the type byte marks an item that carries a 16-bit child count, and its children
    // come after its value. For example, Item(4, 9, "", 2) gives 04 00 00 00, then 0x89, then 02
    // 00.
    out.push_back(static_cast<char>(childCount >= 0 ? (typeByte | 0x80) : typeByte));
    if (childCount >= 0) {
        PutI16(out, static_cast<int16_t>(childCount));
    }
    return out + value;
}

std::string I32(int32_t v)
{
    std::string out;
    PutI32(out, v);
    return out;
}

class TreeFileTest : public ::testing::Test
{
  protected:
    // Declared before path, so the folder already exists when path is initialised from it.
    TempFolder folder;
    std::string path = folder.File("tree");
};

TEST_F(TreeFileTest, WrittenTreeReadsBack)
{
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) {
        big[i] = static_cast<char>(i);
    }
    {
        CTreeFile tree;
        ASSERT_TRUE(tree.Create(path));
        CTreeItem& list = tree.AddItem(10, CTreeValue());
        CTreeItem& first = list.AddChild(0, CTreeValue::String("zero"));
        // Many later additions must not invalidate earlier references.
        for (int i = 1; i < 200; ++i) {
            list.AddChild(i, CTreeValue::Int16(static_cast<int16_t>(i)));
            tree.AddItem(1000 + i, CTreeValue::Int8(static_cast<int8_t>(i)));
        }
        first.AddChild(7, CTreeValue::Int32(-5));
        tree.AddItem(20, CTreeValue::Blob(tree.WriteBlob(big, 1)));
        tree.AddItem(21, CTreeValue::Blob(tree.WriteBlob("stored bytes", 0)));
        tree.AddItem(22, CTreeValue::String(std::string("a\0b", 3)));
        // Key 1280 is never added in this test. Yet FindItem's result is dereferenced here, and
        // the reopened tree has 1280 as its first root item with an int32 value, so the test
        // relies on the tree holding that item on its own.
        tree.FindItem(1280)->AddChild(1, CTreeValue::Int8(1));
        ASSERT_TRUE(tree.Close());
    }
    CTreeFile tree;
    ASSERT_TRUE(tree.Open(path));
    EXPECT_FALSE(tree.IsDamaged());
    EXPECT_EQ(tree.GetRoot().GetChild(0).GetKey(), 1280);
    EXPECT_EQ(tree.get_value(1280).GetType(), TREE_INT32);
    EXPECT_EQ(tree.get_item(1280).get_value(1).GetInt(), 1);
    const CTreeItem& list = tree.get_item(10);
    ASSERT_EQ(list.GetChildCount(), 200u);
    EXPECT_EQ(list.get_value(0).GetString(), "zero");
    EXPECT_EQ(list.get_item(0).get_value(7).GetInt(), -5);
    EXPECT_EQ(list.get_value(199).GetInt(), 199);
    EXPECT_EQ(list.get_value(199).GetType(), TREE_INT16);
    EXPECT_EQ(tree.get_value(1100).GetInt(), 100);
    // The embedded zero byte must survive, so the string is stored with its length rather than
    // ended by a zero.
    EXPECT_EQ(tree.get_value(22).GetString(), std::string("a\0b", 3));

    CBlobRef packed = tree.get_value(20).GetBlob();
    EXPECT_EQ(packed.kind, 1);
    EXPECT_EQ(packed.unpackedLength, 100000);
    EXPECT_LT(packed.storedLength, 100000);
    EXPECT_EQ(tree.ReadBlob(packed), big);
    EXPECT_EQ(tree.ReadBlob(tree.get_value(21).GetBlob()), "stored bytes");
    EXPECT_TRUE(tree.Close());
}

TEST_F(TreeFileTest, LookupsWithoutAndWithMustExist)
{
    ASSERT_TRUE(WriteFile(path, TreeBytes("", 1, Item(5, 3, I32(1)))));
    CTreeFile tree;
    ASSERT_TRUE(tree.Open(path));
    // An absent key gives an empty value and an item without children instead of failing.
    EXPECT_EQ(tree.get_value(6).GetType(), TREE_NONE);
    EXPECT_EQ(tree.get_value(6).GetString(), "");
    EXPECT_EQ(tree.get_item(6).GetChildCount(), 0u);
    // GetBlob on a value that is no blob gives a reference with every field at -1 and kind 0.
    CBlobRef none = tree.get_value(5).GetBlob();
    EXPECT_EQ(none.offset, -1);
    EXPECT_EQ(none.storedLength, -1);
    EXPECT_EQ(none.unpackedLength, -1);
    EXPECT_EQ(none.kind, 0);
    try {
        tree.get_value(6, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "get_value:: not found");
    }
    try {
        tree.get_item(6, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "get_item:: not found");
    }
    EXPECT_EQ(tree.get_value(5, true).GetInt(), 1);
}

TEST_F(TreeFileTest, IntegerWidthsAndUnknownTypes)
{
    // As these cases read them, type bytes 1, 2 and 3 are signed 8-, 16- and 32-bit integers, 4 is
    // a string with a 32-bit length, and 9 is unknown. Item 4 has two children, 40 and 41, so the
    // six root items are keys 1, 2, 3, 4, 5 and the second 1.
    std::string items = Item(1, 3, I32(-1)) + Item(2, 1, std::string(1, '\x80')) + Item(3, 2, "\xff\x7f") +
                        Item(4, 9, "", 2) + Item(40, 1, "\x01") + Item(41, 4, I32(2) + "hi") +
                        Item(5, 4, I32(0)) + Item(1, 1, "\x07");
    ASSERT_TRUE(WriteFile(path, TreeBytes("", 6, items)));
    CTreeFile tree;
    ASSERT_TRUE(tree.Open(path));
    EXPECT_FALSE(tree.IsDamaged());
    EXPECT_EQ(tree.get_value(1).GetInt(), -1); // first item of a key wins
    EXPECT_EQ(tree.get_value(2).GetInt(), -128);
    EXPECT_EQ(tree.get_value(3).GetInt(), 32767);
    const CTreeItem& odd = tree.get_item(4);
    // An unknown type keeps its number, reads as 0 and takes no value bytes; otherwise children 40
    // and 41 could not parse.
    EXPECT_EQ(odd.GetValue().GetType(), 9);
    EXPECT_EQ(odd.GetValue().GetInt(), 0);
    ASSERT_EQ(odd.GetChildCount(), 2u);
    EXPECT_EQ(odd.get_value(40).GetInt(), 1);
    EXPECT_EQ(odd.get_value(41).GetString(), "hi");
    EXPECT_EQ(tree.get_value(5).GetType(), TREE_STRING);
    EXPECT_EQ(tree.GetRoot().GetChildCount(), 6u);
}

TEST_F(TreeFileTest, ChildCountAbove32767MeansNoChildren)
{
    // 0x8000 becomes -32768 in 16 bits and is written as 00 80. The reader then gives item 1 no
    // children, so item 2 is read as the second root item.
    std::string items = Item(1, 1, "\x05", 0x8000) + Item(2, 1, "\x06");
    ASSERT_TRUE(WriteFile(path, TreeBytes("", 2, items)));
    CTreeFile tree;
    ASSERT_TRUE(tree.Open(path));
    EXPECT_EQ(tree.get_item(1).GetChildCount(), 0u);
    EXPECT_EQ(tree.get_value(2).GetInt(), 6);
}

TEST_F(TreeFileTest, BlobKindsAndLengths)
{
    std::string text = "hello, blob";
    std::string packed = ZlibCompress(text);
    std::string blobs = text + packed;
    auto blob = [](int32_t offset, int32_t stored, int32_t unpacked, int kind) {
        // The leading zero byte is cut off again below, leaving offset, stored length and unpacked
        // length as three 32-bit values.
        return std::string(1, '\0') + I32(offset) + I32(stored) + I32(unpacked);
    };
    struct Case {
        const char* what;
        int kind;
        int32_t offset, stored, unpacked;
        std::string expected;
    };
    auto n = static_cast<int32_t>(text.size());
    auto p = static_cast<int32_t>(packed.size());
    // The unpacked length caps what ReadBlob returns, and kinds 2 and 3 read as that many zero
    // bytes wherever they point. A range outside the file, unreadable zlib data or a kind 2 length
    // of 0x7fffffff each give an empty string. A zlib claim larger than the real output returns
    // only the real output.
    std::vector<Case> cases = {
        {"stored", 0, 0, n, n, text},
        {"zlib", 1, n, p, n, text},
        {"zlib cut to its unpacked length", 1, n, p, 5, "hello"},
        {"zlib that unpacks to less", 1, n, p, 100, text},
        {"stored longer than unpacked", 0, 0, n, 5, "hello"},
        {"unpacked length zero", 0, 0, n, 0, ""},
        {"negative unpacked length", 1, n, p, -3, ""},
        {"kind 2 reads zeros", 2, 0, 0, 10, std::string(10, '\0')},
        {"kind 3 reads zeros", 3, 12345678, 99, 4, std::string(4, '\0')},
        {"kind 2 with a huge length", 2, 0, 0, 0x7fffffff, ""},
        {"outside the file", 0, 1000000, 10, 10, ""},
        {"negative offset", 0, -4, 10, 10, ""},
        {"stored length past the end", 1, n, 0x7fff0000, n, ""},
        {"zlib bomb claim", 1, n, p, 0x7fffffff, text},
        {"garbage as zlib", 1, 0, n, 50, ""},
    };
    std::string items;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Type 5 marks a blob and bits 5 and 6 carry its kind, so kind 3 gives 5 | 96 = 0x65,
        // which leaves the child-count bit 0x80 clear.
        items += Item(static_cast<int32_t>(i), static_cast<uint8_t>(5 | (c.kind << 5)),
                      blob(c.offset, c.stored, c.unpacked, c.kind).substr(1));
    }
    ASSERT_TRUE(WriteFile(path, TreeBytes(blobs, static_cast<int32_t>(cases.size()), items)));
    CTreeFile tree;
    ASSERT_TRUE(tree.Open(path));
    ASSERT_FALSE(tree.IsDamaged());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CBlobRef ref = tree.get_value(static_cast<int32_t>(i)).GetBlob();
        EXPECT_EQ(ref.kind, c.kind) << c.what;
        EXPECT_EQ(tree.ReadBlob(ref), c.expected) << c.what;
    }
}

TEST_F(TreeFileTest, DamagedIndexStaysInsideTheFile)
{
    std::string good = Item(1, 1, "\x01") + Item(2, 4, I32(3) + "abc");
    std::string deep;
    // Each item declares one child, so the 100000 items form a single chain 100000 levels deep.
    for (int i = 0; i < 100000; ++i) {
        deep += Item(i, 1, "\x01", 1);
    }
    struct Case {
        const char* what;
        std::string bytes;
        size_t itemsKept;
    };
    // itemsKept counts the root items that survive the damage. Each case must still open but be
    // flagged as damaged.
    std::vector<Case> cases = {
        {"index offset past the end", good + I32(1000), 0},
        {"negative index offset", good + I32(-8), 0},
        {"index offset inside the offset field", "abcd" + I32(2), 0},
        {"three bytes", "abc", 0},
        {"huge root count", TreeBytes("", 0x7fffffff, good), 2},
        {"negative root count", TreeBytes("", -1, good), 0},
        {"string longer than the file",
         TreeBytes("", 2, Item(1, 1, "\x01") + Item(2, 4, I32(0x7ffffff0) + "x")), 1},
        {"negative string length", TreeBytes("", 1, Item(2, 4, I32(-2) + "abc")), 0},
        {"item cut short", TreeBytes("", 2, Item(1, 1, "\x01") + Item(2, 3, "\x01\x02")), 1},
        {"child count past the end", TreeBytes("", 1, Item(1, 1, "\x01", 30000)), 1},
        {"nesting far too deep", TreeBytes("", 1, deep), 1},
        {"blob fields cut short", TreeBytes("", 1, Item(1, 5, I32(0) + I32(1))), 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.bytes)) << c.what;
        CTreeFile tree;
        ASSERT_TRUE(tree.Open(path)) << c.what;
        EXPECT_TRUE(tree.IsDamaged()) << c.what;
        EXPECT_EQ(tree.GetRoot().GetChildCount(), c.itemsKept) << c.what;
    }
}

TEST_F(TreeFileTest, EmptyAndMissingFiles)
{
    CTreeFile tree;
    EXPECT_FALSE(tree.Open(folder.File("missing")));
    EXPECT_EQ(tree.GetRoot().GetChildCount(), 0u);

    // An empty file reads as an empty, undamaged tree, unlike the three-byte file above, which
    // counts as damaged.
    ASSERT_TRUE(WriteFile(path, ""));
    ASSERT_TRUE(tree.Open(path));
    EXPECT_FALSE(tree.IsDamaged());
    EXPECT_EQ(tree.GetRoot().GetChildCount(), 0u);
    EXPECT_EQ(tree.get_value(1000).GetString(), "");
}

TEST_F(TreeFileTest, WriteModeRefusesWhatTheFormatCannotHold)
{
    CTreeFile tree;
    ASSERT_TRUE(tree.Create(path));
    EXPECT_EQ(tree.WriteBlob("x", 2).offset, -1);
    CTreeItem& crowded = tree.AddItem(1, CTreeValue());
    // 32768 children exceed the largest 16-bit child count of 32767, so Close must fail.
    for (int i = 0; i < 32768; ++i) {
        crowded.AddChild(i, CTreeValue());
    }
    EXPECT_FALSE(tree.Close());
    EXPECT_FALSE(tree.Create(folder.File("no/such/folder")));
}

TEST_F(TreeFileTest, CopiesAreDeep)
{
    CTreeItem original(1, CTreeValue::Int8(1));
    original.AddChild(2, CTreeValue::String("child"));
    CTreeItem copy = original;
    original.FindChild(2)->SetValue(CTreeValue::String("changed"));
    EXPECT_EQ(copy.get_value(2).GetString(), "child");
    EXPECT_EQ(original.get_value(2).GetString(), "changed");
}

} // namespace

/*
 * Exercises the tar.gz and ZIP readers through their shared CArchiveBase interface, and the
 * whole-section check CheckArchiveSection. Most cases build an archive in memory with MakeTarGz or
 * MakeZip and write it to a file, either alone or between junk bytes via Embed. They open it as a
 * byte range and drain it with Walk, which calls NextItem, then GetCurrentItem and Read until the
 * entry runs dry. Damage comes from cutting, XOR-flipping bytes or patching known header offsets.
 * The checks expect the walk to stop with HadError set rather than hand out wrong or oversized
 * data.
 */
#include "package/ArchiveCheck.h"
#include "package/TGZArchive.h"
#include "package/ZipArchive.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>
#include <random>

using namespace tessaly_test;

namespace
{

// One entry as Walk saw it: the info fields, the bytes actually read, and whether GetCurrentItem
// gave an item at all; data may be shorter than size when reading stops early.
struct WalkedEntry {
    std::string name;
    std::string modeText;
    std::string permissionText;
    int32_t size;
    EArchiveEntryKind kind;
    std::string data;
    bool hasItem;
};

// Walks the whole archive reading every entry in chunks of the given size.
std::vector<WalkedEntry> Walk(CArchiveBase& archive, int chunk = 4096)
{
    std::vector<WalkedEntry> entries;
    CArchiveEntryInfo info;
    std::vector<char> buffer(static_cast<size_t>(chunk));
    // NextItem returns false both at the end and on an error; HadError tells the two apart.
    while (archive.NextItem(info)) {
        WalkedEntry e{info.name, info.modeText, info.permissionText, info.size, info.kind, "", false};
        CArchiveItemBase* item = archive.GetCurrentItem();
        e.hasItem = item != nullptr;
        while (item != nullptr) {
            // A zero or negative return ends the entry, so a failed read and a clean end look
            // alike here; callers compare data with size to tell them apart.
            int got = item->Read(buffer.data(), chunk);
            if (got <= 0) {
                break;
            }
            e.data.append(buffer.data(), static_cast<size_t>(got));
        }
        entries.push_back(e);
    }
    return entries;
}

std::string RandomBytes(size_t count, unsigned seed)
{
    // A fixed seed makes the bytes repeat from run to run, and random bytes barely compress, so an
    // archive's size tracks its content, which the cut cases rely on.
    std::mt19937 generator(seed);
    std::string out(count, '\0');
    for (char& c : out) {
        c = static_cast<char>(generator());
    }
    return out;
}

class ArchiveTest : public ::testing::Test
{
  protected:
    // Puts the archive between junk so that only the section is valid.
    std::string Embed(const std::string& archive)
    {
        std::string path = folder.File("carrier");
        EXPECT_TRUE(WriteFile(path, std::string("stub bytes before") + archive + "junk after the section"));
        // "stub bytes before" has 17 characters, so the archive starts at offset 17 and spans
        // exactly its own size, leaving the trailing text past start + length. Each call
        // overwrites the same carrier file and both fields.
        start = 17;
        length = static_cast<int32_t>(archive.size());
        return path;
    }

    TempFolder folder;
    int32_t start = 0;
    int32_t length = 0;
};

TEST_F(ArchiveTest, TarGzEntriesNamesModesAndData)
{
    std::string big = RandomBytes(300000, 1);
    // 5 + 295 = 300 characters, far beyond the 100-byte name field of a tar header.
    std::string longName = "long/" + std::string(295, 'n');
    std::vector<TestEntry> entries = {
        {"app/", "", 0755},    {"app/index.php", "<?php echo 1;", 0640}, {"app/big.bin", big, 0644},
        {"app/empty.txt", ""}, {"app/tool", "#!/bin/sh", 04755},         {"app/sticky/", "", 01777},
        {longName, "long"},
    };
    std::string path = Embed(MakeTarGz(entries));
    CTGZArchive archive;
    ASSERT_TRUE(archive.Open(path, start, length));
    // Chunks of 1000 bytes make big.bin take 300 reads, each ending mid-entry.
    std::vector<WalkedEntry> walked = Walk(archive, 1000);
    EXPECT_FALSE(archive.HadError());
    ASSERT_EQ(walked.size(), entries.size());
    struct Expect {
        std::string name, modeText, permissionText;
        EArchiveEntryKind kind;
    };
    // The mode text keeps the setuid (s) and sticky (t) bits and ends in a space, while the
    // permission text holds only the nine rwx bits: 04755 gives 755 and 01777 gives 777. Entries
    // given no mode come back as 644.
    std::vector<Expect> expected = {
        {"app/", "drwxr-xr-x ", "755", ARCHIVE_ENTRY_FOLDER},
        {"app/index.php", "-rw-r----- ", "640", ARCHIVE_ENTRY_FILE},
        {"app/big.bin", "-rw-r--r-- ", "644", ARCHIVE_ENTRY_FILE},
        {"app/empty.txt", "-rw-r--r-- ", "644", ARCHIVE_ENTRY_FILE},
        {"app/tool", "-rwsr-xr-x ", "755", ARCHIVE_ENTRY_FILE},
        {"app/sticky/", "drwxrwxrwt ", "777", ARCHIVE_ENTRY_FOLDER},
        {longName, "-rw-r--r-- ", "644", ARCHIVE_ENTRY_FILE},
    };
    for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].name, expected[i].name) << i;
        EXPECT_EQ(walked[i].modeText, expected[i].modeText) << i;
        EXPECT_EQ(walked[i].permissionText, expected[i].permissionText) << i;
        EXPECT_EQ(walked[i].kind, expected[i].kind) << i;
        // Empty content must still give an item with size 0.
        EXPECT_EQ(walked[i].size, static_cast<int32_t>(entries[i].content.size())) << i;
        EXPECT_EQ(walked[i].data, entries[i].content) << i;
        EXPECT_TRUE(walked[i].hasItem) << i;
    }
    EXPECT_TRUE(archive.Close());
}

// A name longer than the entry record holds is never cut (two cut names
// could become one file): the walk ends there with an error, in both kinds.
TEST_F(ArchiveTest, NamesTooLongForTheRecordEndTheWalk)
{
    // Each kind runs the same case; only the object picked by zip is opened, the other stays idle.
    for (bool zip : {false, true}) {
        std::vector<TestEntry> entries = {{"app/", ""}, {"app/" + std::string(1100, 'h'), "huge"}};
        std::string path = Embed(zip ? MakeZip(entries) : MakeTarGz(entries));
        CTGZArchive tar;
        CZipArchive zipArchive;
        CArchiveBase& archive = zip ? static_cast<CArchiveBase&>(zipArchive) : tar;
        ASSERT_TRUE(archive.Open(path, start, length));
        std::vector<WalkedEntry> walked = Walk(archive);
        // Only app/ arrives; the 1104-character name stops NextItem instead of coming back
        // shortened.
        EXPECT_EQ(walked.size(), 1u) << zip;
        EXPECT_TRUE(archive.HadError()) << zip;
    }
}

TEST_F(ArchiveTest, UstarPrefixNamesJoinWithASlash)
{
    // 60 + 1 + 40 + 1 + 29 = 131 characters, too long for the 100-byte name field, so the Ustar
    // writer splits at the last slash: 101 characters in the prefix field, 29 in the name. The
    // reader must rejoin them with the slash the split dropped.
    std::string folderPart = std::string(60, 'p') + "/" + std::string(40, 'q');
    std::string name = folderPart + "/" + std::string(29, 'f');
    ASSERT_EQ(name.size(), 131u);
    std::string path = Embed(MakeTarGz({{name, "data"}}, TarFormat::Ustar));
    CTGZArchive archive;
    ASSERT_TRUE(archive.Open(path, start, length));
    std::vector<WalkedEntry> walked = Walk(archive);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].name, name);
    EXPECT_EQ(walked[0].data, "data");
}

// ZIP members keep their whole names, so two names alike for their first
// 100 characters stay two files, and carry their modes as tar entries do:
// the permission step sends them to the server.
TEST_F(ArchiveTest, ZipEntriesKeepWholeNamesAndTheirModes)
{
    // Both names share their first 115 characters and differ only after them.
    std::string stem = "site/" + std::string(110, 'z');
    // 200000 bytes, half incompressible and half one repeated letter, read in chunks of 777 that
    // line up with neither half.
    std::string content = RandomBytes(100000, 2) + std::string(100000, 'a');
    std::vector<TestEntry> entries = {
        {"site/", ""},          {"site/index.php", "<?php", 0640}, {stem + "-one", "one"},
        {stem + "-two", "two"}, {"site/data/", "", 0770},          {"site/data.bin", content},
    };
    std::string path = Embed(MakeZip(entries));
    CZipArchive archive;
    ASSERT_TRUE(archive.Open(path, start, length));
    std::vector<WalkedEntry> walked = Walk(archive, 777);
    EXPECT_FALSE(archive.HadError());
    ASSERT_EQ(walked.size(), entries.size());
    struct Expect {
        std::string modeText, permissionText;
        EArchiveEntryKind kind;
    };
    std::vector<Expect> expected = {
        {"drwxr-xr-x ", "755", ARCHIVE_ENTRY_FOLDER}, {"-rw-r----- ", "640", ARCHIVE_ENTRY_FILE},
        {"-rw-r--r-- ", "644", ARCHIVE_ENTRY_FILE},   {"-rw-r--r-- ", "644", ARCHIVE_ENTRY_FILE},
        {"drwxrwx--- ", "770", ARCHIVE_ENTRY_FOLDER}, {"-rw-r--r-- ", "644", ARCHIVE_ENTRY_FILE},
    };
    for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].name, entries[i].name) << i;
        EXPECT_EQ(walked[i].data, entries[i].content) << i;
        EXPECT_EQ(walked[i].modeText, expected[i].modeText) << i;
        EXPECT_EQ(walked[i].permissionText, expected[i].permissionText) << i;
        EXPECT_EQ(walked[i].kind, expected[i].kind) << i;
    }
    CArchiveEntryInfo info;
    // With no entry left, SkipItem still returns true.
    EXPECT_TRUE(archive.SkipItem(info));
}

TEST_F(ArchiveTest, OneOpenArchivePerKind)
{
    std::string tarPath = folder.File("a.tgz");
    std::string zipPath = folder.File("a.zip");
    ASSERT_TRUE(WriteFile(tarPath, MakeTarGz({{"a", "1"}})));
    ASSERT_TRUE(WriteFile(zipPath, MakeZip({{"a", "1"}})));
    // Two objects of the same class may not be open at once, while a tar and a ZIP object may.
    CTGZArchive locale;
    CTGZArchive payload;
    CZipArchive zip;
    CZipArchive secondZip;
    ASSERT_TRUE(locale.OpenFile(tarPath));
    EXPECT_FALSE(payload.OpenFile(tarPath));
    ASSERT_TRUE(zip.OpenFile(zipPath));
    EXPECT_FALSE(secondZip.OpenFile(zipPath));
    EXPECT_TRUE(locale.Close());
    // Closing locale frees its kind, so payload can now open the same file.
    EXPECT_TRUE(payload.OpenFile(tarPath));
    EXPECT_EQ(Walk(payload).size(), 1u);
    payload.Close();
    zip.Close();
    // An archive object opens again after closing; the destructor closes.
    {
        CZipArchive scoped;
        EXPECT_TRUE(scoped.OpenFile(zipPath));
    }
    // zip was closed above and scoped closed on leaving its block, so this open succeeds.
    EXPECT_TRUE(zip.OpenFile(zipPath));
    EXPECT_EQ(Walk(zip).size(), 1u);
}

TEST_F(ArchiveTest, UnreadableZipDirectoryFailsAndLeavesTheCounter)
{
    std::string bad = folder.File("bad.zip");
    std::string good = folder.File("good.zip");
    std::string zip = MakeZip({{"a", "1"}});
    // Cut away the end of the central directory.
    ASSERT_TRUE(WriteFile(bad, zip.substr(0, zip.size() - 22)));
    ASSERT_TRUE(WriteFile(good, zip));
    CZipArchive archive;
    EXPECT_FALSE(archive.OpenFile(bad));
    EXPECT_FALSE(archive.OpenFile(folder.File("missing.zip")));
    // A range reaching 10 bytes past the file's end, and a negative start, are both refused.
    EXPECT_FALSE(archive.Open(good, 0, static_cast<int32_t>(zip.size()) + 10)); // past the file
    EXPECT_FALSE(archive.Open(good, -1, 10));
    // After four failed opens the same object still opens, so no failure may leave it counted as
    // open.
    EXPECT_TRUE(archive.OpenFile(good));
}

TEST_F(ArchiveTest, SkipItemTellsWhetherTheWholeEntryCame)
{
    // 200000 incompressible bytes fill most of the gzip stream, so cutting it in half lands inside
    // the second entry's data while its header survives.
    std::string data = RandomBytes(200000, 3);
    std::string tgz = MakeTarGz({{"first", "abc"}, {"second", data}});
    std::string whole = folder.File("whole.tgz");
    std::string cut = folder.File("cut.tgz");
    ASSERT_TRUE(WriteFile(whole, tgz));
    ASSERT_TRUE(WriteFile(cut, tgz.substr(0, tgz.size() / 2)));

    CTGZArchive archive;
    CArchiveEntryInfo info;
    ASSERT_TRUE(archive.OpenFile(whole));
    ASSERT_TRUE(archive.NextItem(info));
    EXPECT_TRUE(archive.SkipItem(info));
    ASSERT_TRUE(archive.NextItem(info));
    EXPECT_TRUE(archive.SkipItem(info));
    EXPECT_FALSE(archive.NextItem(info));
    EXPECT_FALSE(archive.HadError());
    archive.Close();

    ASSERT_TRUE(archive.OpenFile(cut));
    ASSERT_TRUE(archive.NextItem(info));
    EXPECT_TRUE(archive.SkipItem(info));
    ASSERT_TRUE(archive.NextItem(info));
    // The size comes from the header, read whole, even though the data behind it is cut.
    EXPECT_EQ(info.size, 200000);
    // SkipItem returns false when it cannot consume the whole entry, and the walk then ends with
    // HadError set.
    EXPECT_FALSE(archive.SkipItem(info));
    EXPECT_FALSE(archive.NextItem(info));
    EXPECT_TRUE(archive.HadError());
}

TEST_F(ArchiveTest, LinksAreReportedAsOtherEntries)
{
    // Symbolic and hard links both come back as ARCHIVE_ENTRY_OTHER; only the symlink is checked
    // for mode text starting with 'l'.
    std::vector<TestEntry> entries = {
        {"target", "data"},
        {"soft", "target", -1, TestEntryType::Symlink},
        {"hard", "target", -1, TestEntryType::Hardlink},
    };
    std::string tarPath = folder.File("links.tgz");
    ASSERT_TRUE(WriteFile(tarPath, MakeTarGz(entries)));
    CTGZArchive tar;
    ASSERT_TRUE(tar.OpenFile(tarPath));
    std::vector<WalkedEntry> walked = Walk(tar);
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[0].kind, ARCHIVE_ENTRY_FILE);
    EXPECT_EQ(walked[1].kind, ARCHIVE_ENTRY_OTHER);
    EXPECT_EQ(walked[1].modeText[0], 'l');
    EXPECT_EQ(walked[2].kind, ARCHIVE_ENTRY_OTHER);

    std::string zipPath = folder.File("links.zip");
    // The ZIP holds only the file and the symlink; no hard link is written to it.
    ASSERT_TRUE(WriteFile(zipPath, MakeZip({entries[0], entries[1]})));
    CZipArchive zip;
    ASSERT_TRUE(zip.OpenFile(zipPath));
    walked = Walk(zip);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[1].kind, ARCHIVE_ENTRY_OTHER);
}

TEST_F(ArchiveTest, EmptyTarSectionHasNoEntries)
{
    std::string path = folder.File("empty");
    ASSERT_TRUE(WriteFile(path, "xyz"));
    CTGZArchive archive;
    // A zero-length section at offset 1 opens, holds no entries, and reaching its end is no error.
    ASSERT_TRUE(archive.Open(path, 1, 0));
    CArchiveEntryInfo info;
    EXPECT_FALSE(archive.NextItem(info));
    EXPECT_FALSE(archive.HadError());
}

TEST_F(ArchiveTest, DamagedArchivesEndTheWalk)
{
    std::string tgz = MakeTarGz({{"a/", ""}, {"a/one", RandomBytes(5000, 4)}, {"a/two", "two"}});
    std::string zip = MakeZip({{"a/", ""}, {"a/one", RandomBytes(5000, 5)}, {"a/two", "two"}});
    std::string flipped = tgz;
    // Every 97th byte from offset 20 on is flipped, spreading damage over the whole compressed
    // stream.
    for (size_t i = 20; i < flipped.size(); i += 97) {
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    }
    std::string zipFlipped = zip;
    for (size_t i = 30; i < zipFlipped.size(); i += 89) {
        zipFlipped[i] = static_cast<char>(zipFlipped[i] ^ 0x33);
    }
    struct Case {
        const char* what;
        bool zipKind;
        std::string bytes;
    };
    // "gzip of no tar" keeps the 10-byte gzip header of an empty archive and puts random bytes
    // where deflate data should be.
    std::vector<Case> cases = {
        {"garbage as tar", false, RandomBytes(3000, 6)},
        {"garbage as zip", true, "PK" + RandomBytes(3000, 7)},
        {"tar.gz cut in the header", false, tgz.substr(0, 30)},
        {"tar.gz cut in the data", false, tgz.substr(0, tgz.size() * 2 / 3)},
        {"tar.gz with flipped bytes", false, flipped},
        {"gzip of no tar", false, MakeTarGz({}).substr(0, 10) + RandomBytes(100, 8)},
        {"zip with flipped bytes", true, zipFlipped},
        {"zip cut before its directory", true, zip.substr(0, zip.size() / 2)},
    };
    for (const Case& c : cases) {
        std::string path = folder.File("damaged");
        ASSERT_TRUE(WriteFile(path, c.bytes)) << c.what;
        CTGZArchive tar;
        CZipArchive zipArchive;
        CArchiveBase& archive = c.zipKind ? static_cast<CArchiveBase&>(zipArchive) : tar;
        // Past a refused open, the walk must stop within the three written entries and never give
        // more bytes than an entry's declared size.
        if (!archive.OpenFile(path)) {
            continue; // refusing to open is a clean end too
        }
        std::vector<WalkedEntry> walked = Walk(archive);
        EXPECT_LE(walked.size(), 3u) << c.what;
        for (const WalkedEntry& e : walked) {
            EXPECT_LE(e.data.size(), static_cast<size_t>(e.size)) << c.what;
        }
    }
}

// A ustar header block by hand, its size field given as octal text.
std::string TarHeader(const std::string& name, const std::string& octalSize)
{
    // Field offsets follow the ustar layout: name 0, mode 100, uid 108, gid 116, size 124 (12
    // bytes), mtime 136, checksum 148, typeflag 156, magic and version 257.
    std::string block(512, '\0');
    block.replace(0, name.size(), name);
    block.replace(100, 8, std::string("0000644") + '\0');
    block.replace(108, 8, std::string("0000000") + '\0');
    block.replace(116, 8, std::string("0000000") + '\0');
    block.replace(124, 12, octalSize + '\0');
    block.replace(136, 12, std::string("14524722400") + '\0');
    block[156] = '0';
    block.replace(257, 8, std::string("ustar") + '\0' + "00");
    // The checksum is the byte sum of the block with its own eight bytes counted as spaces,
    // written as six octal digits, a NUL and a space.
    block.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : block) {
        sum += c;
    }
    char checksum[8];
    snprintf(checksum, sizeof(checksum), "%06o", sum);
    block.replace(148, 8, std::string(checksum, 6) + '\0' + ' ');
    return block;
}

TEST_F(ArchiveTest, SizesBeyond32BitsEndTheWalk)
{
    // The first header declares 4 bytes, padded with 508 zeros to one 512-byte block. The second
    // declares 37777777760 octal, 4294967280, which does not fit in int32_t, and only 4096 bytes
    // with no end blocks follow it.
    std::string tar = TarHeader("small", "00000000004") + "tiny" + std::string(508, '\0') +
                      TarHeader("claims-huge", "37777777760") + std::string(4096, 'x');
    std::string path = folder.File("huge.tar");
    ASSERT_TRUE(WriteFile(path, tar));
    CTGZArchive archive;
    // An uncompressed tar, which CTGZArchive is expected to open too.
    ASSERT_TRUE(archive.OpenFile(path));
    std::vector<WalkedEntry> walked = Walk(archive);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].data, "tiny");
    EXPECT_TRUE(archive.HadError());
    archive.Close();

    // A ZIP directory that claims a far larger member than its data: the
    // entry never delivers more than it says.
    std::string zip = MakeZip({{"claims-huge", "tiny"}});
    size_t record = zip.find("PK\x01\x02");
    ASSERT_NE(record, std::string::npos);
    // Offset 24 of a central directory record is the little-endian uncompressed size; these bytes
    // make it 0xFFFFFFF0.
    zip.replace(record + 24, 4, "\xf0\xff\xff\xff");
    ASSERT_TRUE(WriteFile(path, zip));
    CZipArchive zipArchive;
    ASSERT_TRUE(zipArchive.OpenFile(path));
    walked = Walk(zipArchive);
    // The walk may stop anywhere; the reported size must never turn negative, and data must never
    // exceed it.
    for (const WalkedEntry& e : walked) {
        EXPECT_GE(e.size, 0);
        EXPECT_LE(e.data.size(), static_cast<size_t>(e.size));
    }
}

// The checks of whole sections: every damage the entry walk cannot see (the
// gzip trailer, a name in a ZIP header, a member's CRC) is found, sound
// archives pass, and a bare section inside a larger file is read in place.
TEST_F(ArchiveTest, SectionChecksFindEveryDamage)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "line " + std::to_string(i) + " of a php file\n";
    }
    std::vector<TestEntry> entries = {
        {"app/", ""}, {"app/a.php", text}, {"app/b.bin", RandomBytes(40000, 9)}};
    std::string tgz = MakeTarGz(entries);
    std::string zip = MakeZip(entries);
    // Returns a copy with count bytes from at XORed with 0x5A, clipped at the string's end.
    auto flipped = [](std::string bytes, size_t at, size_t count = 16) {
        for (size_t i = 0; i < count && at + i < bytes.size(); ++i) {
            bytes[at + i] = static_cast<char>(bytes[at + i] ^ 0x5A);
        }
        return bytes;
    };
    // find gives the name in the local header and rfind the one in the central directory; they
    // must differ for the two name cases to hit different records. Adding 4 lands on a letter of
    // the name itself.
    size_t localName = zip.find("app/a.php");
    size_t centralName = zip.rfind("app/a.php");
    // Offset 10 in the end record holds the total member count, which the count case flips.
    size_t endRecord = zip.rfind("PK\x05\x06");
    ASSERT_NE(localName, centralName);
    struct Case {
        const char* what;
        int kind;
        std::string bytes;
        bool sound;
    };
    // Kind 1 checks a tar.gz section and kind 2 a ZIP section. Concatenated gzip members and
    // trailing zero bytes count as sound, other trailing bytes do not, and size - 8 starts the
    // gzip trailer's CRC-32.
    std::vector<Case> cases = {
        {"sound tar.gz", 1, tgz, true},
        {"two gzip members", 1, tgz + MakeTarGz({{"x", "y"}}), true},
        {"tar.gz with zero padding", 1, tgz + std::string(512, '\0'), true},
        {"tar.gz flipped in the middle", 1, flipped(tgz, tgz.size() / 2), false},
        {"tar.gz with its trailer changed", 1, flipped(tgz, tgz.size() - 8, 4), false},
        {"tar.gz cut", 1, tgz.substr(0, tgz.size() - 5), false},
        {"tar.gz with junk after it", 1, tgz + "junk", false},
        {"sound zip", 2, zip, true},
        {"zip data flipped", 2, flipped(zip, localName + 40), false},
        {"zip local name changed", 2, flipped(zip, localName + 4, 1), false},
        {"zip directory name changed", 2, flipped(zip, centralName + 4, 1), false},
        {"zip member count changed", 2, flipped(zip, endRecord + 10, 1), false},
        {"zip cut", 2, zip.substr(0, zip.size() - 30), false},
    };
    for (const Case& c : cases) {
        std::string path = Embed(c.bytes);
        std::string reason;
        EXPECT_EQ(CheckArchiveSection(c.kind, path, start, length, reason), c.sound)
            << c.what << ": " << reason;
        // A section is sound exactly when the check returns true with an empty reason; every
        // failure must give one.
        EXPECT_EQ(reason.empty(), c.sound) << c.what;
    }
}

// The tar reader inflates the gzip stream itself, so one walk checks the
// trailer libarchive never reads: a sound stream walks to its end without an
// error; one whose CRC-32 or length does not match fails to open (a small
// archive is read ahead whole) or ends its walk in an error.
TEST_F(ArchiveTest, TarWalkChecksTheGzipTrailer)
{
    std::vector<TestEntry> entries = {{"app/", ""}, {"app/a.php", RandomBytes(300000, 10)}};
    std::string tgz = MakeTarGz(entries);
    // The gzip trailer holds the CRC-32 in its first four bytes and the uncompressed length in its
    // last four, so size - 8 hits the first and size - 3 the second; one flipped bit is enough.
    for (size_t at : {tgz.size() - 8, tgz.size() - 3}) {
        std::string damaged = tgz;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        for (bool sound : {true, false}) {
            std::string path = Embed(sound ? tgz : damaged);
            CTGZArchive archive;
            // Refusing to open is allowed only for the damaged copy.
            if (!archive.Open(path, start, length)) {
                EXPECT_FALSE(sound) << at;
                continue;
            }
            std::vector<WalkedEntry> walked = Walk(archive);
            // A sound stream walks to its end with no error, and a damaged one must set HadError
            // by the end.
            EXPECT_EQ(archive.HadError(), !sound) << at;
            if (sound) {
                ASSERT_EQ(walked.size(), 2u);
                EXPECT_EQ(walked[1].data, entries[1].content);
            }
        }
    }
}

} // namespace

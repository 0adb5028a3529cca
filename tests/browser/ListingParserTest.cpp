// The tables below are the definition of what the listing parser reads: one
// table of lines per server format, each line with the entry it must give
// (or none).
#include "transfer/ListingParser.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const int NONE = 0;

struct LineCase {
    const char* line;
    const char* name; // expected entry name (UTF-8), unused when kind is NONE
    int kind;         // LISTING_KIND_DIRECTORY, LISTING_KIND_LINK or NONE
};

void ExpectLines(const std::vector<LineCase>& cases)
{
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<CListingEntry> entries = ParseListing(wxString::FromUTF8(c.line));
        if (c.kind == NONE) {
            EXPECT_TRUE(entries.empty()) << "unexpected entry " << entries[0].name.utf8_string();
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name.utf8_string(), c.name);
        EXPECT_EQ(entries[0].kind, c.kind);
    }
}

const std::vector<LineCase> kLsLines = {
    // vsftpd, pure-ftpd, OpenSSH: owner and group
    {"drwxr-xr-x    2 user     group        4096 Jun 18 12:26 public_html", "public_html", 1},
    // no group column: same name
    {"drwxr-xr-x 2 user 4096 Jun 18 12:26 public_html", "public_html", 1},
    // a group that looks like a size
    {"drwxr-xr-x 2 1000 1000 4096 Jun 18 12:26 public_html", "public_html", 1},
    // year instead of time, one-digit hour
    {"drwxr-xr-x 2 user group 4096 Jun 18  2019 old", "old", 1},
    {"drwxr-xr-x 2 user group 4096 Jun 18 9:05 early", "early", 1},
    // month names in any case
    {"drwxr-xr-x 2 user group 4096 JUN 18 12:26 upper", "upper", 1},
    {"drwxr-xr-x 2 user group 4096 jUn 18 12:26 mixed", "mixed", 1},
    {"drwxr-xr-x 2 user group 4096 Jux 18 12:26 nomonth", "", NONE},
    {"drwxr-xr-x 2 user group 4096 June 18 12:26 longmonth", "", NONE},
    // the word "folder" in place of the link count, no owner
    {"drwxrwxr-x               folder        2 May 10  1996 network", "network", 1},
    // names keep their inner spaces
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 My  Documents", "My  Documents", 1},
    // links: cut before " -> "; a link to a file is kept, the browser asks the server
    {"lrwxrwxrwx 1 user group 11 Jun 18 12:26 www -> public_html", "www", 3},
    {"lrwxrwxrwx 1 user group 10 Jun 18 12:26 latest.log -> logs/x.log", "latest.log", 3},
    // a folder whose own name holds an arrow
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 arrow -> name", "arrow -> name", 1},
    // NetWare
    {"d [R----F--] supervisor            512       Jan 16 18:53    login", "login", 1},
    {"- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe", "", NONE},
    // files and special files
    {"-rw-r--r-- 1 user group 3 Jun 18 12:26 readme.txt", "", NONE},
    {"prw-r--r-- 1 user group 0 Jun 18 12:26 fifo", "", NONE},
    {"srwxrwxrwx 1 user group 0 Jun 18 12:26 socket", "", NONE},
    {"brw-rw---- 1 root disk 8, 0 Jun 18 12:26 sda", "", NONE},
    {"crw-rw-rw- 1 root root 1, 3 Jun 18 12:26 null", "", NONE},
    // summary line, short and truncated lines
    {"total 12", "", NONE},
    {"d", "", NONE},
    {"dr", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 123 short", "", NONE},
    // names that would leave the listed folder
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 .", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 ..", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 ../../etc", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 a/b", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 /etc", "", NONE},
    {"lrwxrwxrwx 1 user group 1 Jun 18 12:26 .. -> /", "", NONE},
    {"lrwxrwxrwx 1 user group 1 Jun 18 12:26  -> target", "", NONE},
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 a\rb", "", NONE},
    // non-ASCII names
    {"drwxr-xr-x 2 user group 4096 Jun 18 12:26 \xc3\xbcn\xc3\xaf"
     "code",
     "\xc3\xbcn\xc3\xaf"
     "code",
     1},
};

const std::vector<LineCase> kEplfLines = {
    {"+i8388621.29609,m824255902,/,\t514", "514", 1},
    {"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "", NONE},
    {"+/,r,\tboth", "", NONE},
    {"+m824255902,\tnofacts", "", NONE},
    {"+/\tlast fact", "last fact", 1},
    {"+/,\tname with spaces", "name with spaces", 1},
    {"+/,m824255902,", "", NONE}, // no tab
    {"+/,\t..", "", NONE},
    {"+/,\tup/../x", "", NONE},
};

const std::vector<LineCase> kMultiNetLines = {
    {"CORE.DIR;1          1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", "CORE", 1},
    {"00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", "", NONE},
    {"CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)", "", NONE},
    {"DOCS.DIR;1  1/3  29-jan-1996 03:33:12  [X]", "DOCS", 1},
    // a leading digit with ";" is MultiNet, not MS-DOS
    {"1999.DIR;1 1 8-SEP-1996 16:09", "1999", 1},
    // size and date must be there
    {"CORE.DIR;1 1 8-FOO-1996 16:09", "", NONE},
    {"CORE.DIR;1 1 8-SEP-96 16:09", "", NONE},
    {"CORE.DIR;1 1 8-SEP-1996", "", NONE},
    {"CORE.DIR;1 8-SEP-1996 16:09", "", NONE},
    {"CORE.DIR;1 1 8-SEP-1996 1609", "", NONE},
    {"CORE.DIR;1", "", NONE},
    {".DIR;1 1 8-SEP-1996 16:09", "", NONE},
    {"A/B.DIR;1 1 8-SEP-1996 16:09", "", NONE},
};

const std::vector<LineCase> kMsDosLines = {
    {"04-27-00  09:09PM       <DIR>          licensed", "licensed", 1},
    {"07-18-00  10:16am       <DIR>          pub", "pub", 1},
    {"04-27-2000  09:09PM       <DIR>          Program Files", "Program Files", 1},
    {"04-14-00  03:47PM                  589 readme.htm", "", NONE},
    {"04-27-00  21:09       <DIR>          no half of day", "", NONE},
    {"04-27-00  09:09PM       <DIR>", "", NONE},
    {"04/27/00  09:09PM       <DIR>          slashes", "", NONE},
    {"04-27-00  09:09PM       <DIR>          ..", "", NONE},
};

TEST(ListingParser, LsLines)
{
    ExpectLines(kLsLines);
}

TEST(ListingParser, EplfLines)
{
    ExpectLines(kEplfLines);
}

TEST(ListingParser, MultiNetLines)
{
    ExpectLines(kMultiNetLines);
}

TEST(ListingParser, MsDosLines)
{
    ExpectLines(kMsDosLines);
}

TEST(ListingParser, UnknownLinesGiveNothing)
{
    ExpectLines({
        {"", "", NONE},
        {"x", "", NONE},
        {"Zfoo bar baz", "", NONE},
        {"550 No files found", "", NONE},
    });
}

// What the line parser reports before the folder test, where ParseListing
// no longer shows the difference.
TEST(ListingParser, LineParserFields)
{
    struct Case {
        const char* line;
        bool accepted;
        const char* name;
        char type;
        bool changeInto;
        bool retrieve;
    };
    const Case cases[] = {
        {"-rw-r--r-- 1 u g 3 Jun 18 12:26 file", true, "file", '-', false, true},
        {"lrwxrwxrwx 1 u g 3 Jun 18 12:26 l -> t", true, "l", 'l', true, true},
        {"prw-r--r-- 1 u g 0 Jun 18 12:26 fifo", true, "fifo", 0, false, false},
        // NetWare's three extra spaces go when the second character is " " or "["
        {"d [R----F--] supervisor 512 Jan 16 18:53    login", true, "login", 'd', true, false},
        {"d[R----F--] 1 supervisor 512 Jan 16 18:53    login", true, "login", 'd', true, false},
        {"drwxr-xr-x 1 supervisor 512 Jan 16 18:53    login", true, "   login", 'd', true, false},
        {"+r,s12,\tf", true, "f", 0, false, true},
        {"CORE.DIR;1 1 8-SEP-1996 16:09", true, "CORE", 0, true, false},
        {"04-14-00  03:47PM   589 readme.htm", true, "readme.htm", 0, false, true},
        {"d", false, "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CListingLine out;
        ASSERT_EQ(ParseListingLine(c.line, out), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(out.name, c.name);
        EXPECT_EQ(out.typeLetter, c.type);
        EXPECT_EQ(out.mayChangeInto, c.changeInto);
        EXPECT_EQ(out.mayRetrieve, c.retrieve);
    }
}

TEST(ListingParser, WholeListings)
{
    EXPECT_TRUE(ParseListing(wxString()).empty());
    EXPECT_TRUE(ParseListing(wxS(" \r\n\t\n  ")).empty());

    // CRLF line ends, blank lines, indentation, and the order of the lines
    wxString text = wxS("total 8\r\n"
                        "\r\n"
                        "  drwxr-xr-x 2 u g 4096 Jun 18 12:26 zeta  \r\n"
                        "-rw-r--r-- 1 u g 3 Jun 18 12:26 file\r\n"
                        "04-27-00  09:09PM       <DIR>          alpha\r\n"
                        "lrwxrwxrwx 1 u g 11 Jun 18 12:26 www -> public_html\r\n");
    std::vector<CListingEntry> entries = ParseListing(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, wxS("zeta"));
    EXPECT_EQ(entries[0].kind, LISTING_KIND_DIRECTORY);
    EXPECT_EQ(entries[1].name, wxS("alpha"));
    EXPECT_EQ(entries[2].name, wxS("www"));
    EXPECT_EQ(entries[2].kind, LISTING_KIND_LINK);
}

using tessaly_test::ReadFile;

std::string FormatEntries(const std::vector<CListingEntry>& entries)
{
    std::string out;
    for (const CListingEntry& entry : entries)
        out += std::to_string(entry.kind) + "\t" + entry.name.utf8_string() + "\n";
    return out;
}

// Listings captured from GNU ls, vsftpd, pyftpdlib and OpenSSH's SFTP server
// (through libcurl) over the same folder: sub-folders with spaces, an arrow
// and non-ASCII letters in their names, links to a folder and to a file, a
// named pipe, files, and old dates shown with a year.
TEST(ListingParser, RealServerListings)
{
    const char* fixtures[] = {"gnu-ls-la",      "gnu-ls-lG",   "openssh-sftp-list",
                              "pyftpdlib-list", "vsftpd-list", "vsftpd-list-a"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        std::string base = std::string(TESSALY_SOURCE_DIR) + "/tests/data/browser/" + fixture;
        std::string listing = ReadFile(base + ".txt");
        std::string expected = ReadFile(base + ".expected");
        ASSERT_FALSE(listing.empty());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(FormatEntries(ParseListing(wxString::FromUTF8(listing))), expected);
    }
}

// Hostile or broken listings: every line of the tables with random
// whitespace and random bytes put in. Nothing may crash, and whatever comes
// out must still be a name inside the folder.
TEST(ListingParser, SurvivesDamagedLines)
{
    std::vector<std::string> lines;
    for (const auto* table : {&kLsLines, &kEplfLines, &kMultiNetLines, &kMsDosLines})
        for (const LineCase& c : *table)
            lines.push_back(c.line);

    const char whitespace[] = {' ', ' ', ' ', '\t', '\r', '\n', '\v', '\f'};
    std::mt19937 random(20261213);
    for (const std::string& original : lines) {
        for (int round = 0; round < 300; ++round) {
            std::string line = original;
            int changes = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < changes; ++i) {
                size_t at = random() % (line.size() + 1);
                switch (random() % 3) {
                case 0:
                    line.insert(at, 1, whitespace[random() % sizeof(whitespace)]);
                    break;
                case 1:
                    line.insert(at, 1, static_cast<char>(random() % 256));
                    break;
                default:
                    if (at < line.size())
                        line.erase(at, 1 + random() % 8);
                    break;
                }
            }
            CListingLine parsed;
            ParseListingLine(line, parsed);
            for (const wxString& text : {wxString::From8BitData(line.data(), line.size()),
                                         wxString::FromUTF8(line.data(), line.size())}) {
                for (const CListingEntry& entry : ParseListing(text)) {
                    EXPECT_FALSE(entry.name.empty());
                    EXPECT_NE(entry.name, wxS("."));
                    EXPECT_NE(entry.name, wxS(".."));
                    EXPECT_EQ(entry.name.find(wxS('/')), wxString::npos);
                    EXPECT_TRUE(entry.kind == LISTING_KIND_DIRECTORY || entry.kind == LISTING_KIND_LINK);
                }
            }
        }
    }
}

// Lines of hundreds of thousands of fields, and a listing of many lines, must
// be read in one pass each (a quadratic parser would not finish here).
TEST(ListingParser, LongInput)
{
    std::string manyFields = "drwxr-xr-x 2 u g 1";
    for (int i = 0; i < 200000; ++i)
        manyFields += " 12";
    EXPECT_TRUE(ParseListing(wxString::FromUTF8(manyFields)).empty());

    std::string longName = "drwxr-xr-x 2 u g 1 Jun 18 12:26 " + std::string(1000000, 'n');
    std::vector<CListingEntry> entries = ParseListing(wxString::FromUTF8(longName));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.length(), 1000000u);

    std::string manyLines;
    for (int i = 0; i < 100000; ++i)
        manyLines += "drwxr-xr-x 2 u g 4096 Jun 18 12:26 d" + std::to_string(i) + "\n";
    EXPECT_EQ(ParseListing(wxString::FromUTF8(manyLines)).size(), 100000u);
}

} // namespace

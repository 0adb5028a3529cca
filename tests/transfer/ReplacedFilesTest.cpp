// Which files an upload may replace: names read from folder listings, and
// the undo items built from a record where a file was sent twice.
#include "transfer/ReplacedFiles.h"
#include "state/TransactionManager.h"
#include "transfer/FTPThreadPool.h"

#include <gtest/gtest.h>

namespace
{

TEST(ReplacedFiles, NamesFromListings)
{
    struct Case {
        const char* listing;
        bool readable;
        std::set<wxString> names;
    } cases[] = {
        // vsftpd
        {"-rw-r--r--    1 1000     1000          405 Dec 13 23:00 index.php\r\n"
         "drwxr-xr-x    2 1000     1000         4096 Dec 13 23:00 wp-admin\r\n",
         true,
         {"index.php", "wp-admin"}},
        // OpenSSH's long names, a name with blanks, a link, a year instead of a time
        {"total 8\n-rw-------    1 web      web            12 Jan  2  2025 my notes.txt\n"
         "lrwxrwxrwx    1 web      web             9 Jan  2 10:00 latest -> index.php\n"
         "-rw-r--r--+   1 web      web             1 Jan  2 10:00 acl.txt\n",
         true,
         {"my notes.txt", "latest", "acl.txt"}},
        {"", true, {}},
        // a form not read here: every file of the folder counts as possibly there
        {"12-13-26  11:00PM       <DIR>          wp-admin\r\n", false, {}},
        {"index.php\nwp-admin\n", false, {}},
    };
    for (const Case& c : cases) {
        std::set<wxString> names;
        EXPECT_EQ(c.readable, CReplacedFiles::ListingNames(wxString::FromUTF8(c.listing), names))
            << c.listing;
        if (c.readable)
            EXPECT_EQ(c.names, names) << c.listing;
    }
}

TEST(ReplacedFiles, OnlyFilesMissingFromAReadListingGoStraightUp)
{
    CReplacedFiles replaced;
    replaced.SetPrivateFolder("app/kdr-work-dir-1/kept", "tag");
    replaced.NoteListing("app/", "-rw-r--r-- 1 u g 5 Dec 13 23:00 index.php\n"
                                 "-rw-r--r-- 1 u g 5 Dec 13 23:00 README.TXT\n");
    replaced.NoteListing("app/odd/", "index.php\n");
    EXPECT_TRUE(replaced.MayExist("app/index.php"));
    EXPECT_FALSE(replaced.MayExist("app/new.php"));
    // Dot files are often left out of listings.
    EXPECT_TRUE(replaced.MayExist("app/.htaccess"));
    EXPECT_TRUE(replaced.MayExist("app/odd/new.php"));
    EXPECT_TRUE(replaced.MayExist("app/never-listed/new.php"));
    // A server on a case-insensitive disk has readme.txt where the listing
    // says README.TXT.
    EXPECT_TRUE(replaced.MayExist("app/readme.txt"));

    // Staging and kept names lie in the private folder, fresh for each file.
    wxString staging;
    wxString kept;
    replaced.NextNames(staging, kept);
    wxString staging2;
    wxString kept2;
    replaced.NextNames(staging2, kept2);
    for (const wxString& name : {staging, kept, staging2, kept2})
        EXPECT_TRUE(name.StartsWith("app/kdr-work-dir-1/kept/tag-")) << name;
    EXPECT_NE(staging, staging2);
    EXPECT_NE(kept, kept2);
    EXPECT_NE(staging, kept);
}

TEST(ReplacedFiles, AnUndoFindsTheKeptFileOfEitherAttempt)
{
    CTransaction first;
    first.kind = TRANSACTION_FILE;
    first.path = "app/index.php";
    CTransaction second = first;
    second.staging = "app/kdr-work-dir-1/kept/3.new";
    second.keptAside = "app/kdr-work-dir-1/kept/3";
    second.placeWasEmpty = true;
    CTransaction folder;
    folder.kind = TRANSACTION_FOLDER;
    folder.path = "app/lib";
    folder.done = true;
    // A folder whose making never went through was there before.
    CTransaction notMade = folder;
    notMade.path = "app/owners";
    notMade.done = false;
    const std::vector<CUploadWorkItem> items =
        CFTPThreadPool::ItemsFromTransactions({first, folder, notMade, second});
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("app/index.php", items[0].path);
    EXPECT_EQ("app/kdr-work-dir-1/kept/3", items[0].keptAside);
    EXPECT_EQ("app/kdr-work-dir-1/kept/3.new", items[0].staging);
    EXPECT_TRUE(items[0].placeWasEmpty);
    EXPECT_EQ("app/lib/", items[1].path);
}

// A folder inside a folder the installation made is its own even when a
// crash came between its making and the record of it; elsewhere such a
// folder was there before and stays.
TEST(ReplacedFiles, FoldersInsideAFolderTheRunMadeAreItsOwn)
{
    CTransaction inner;
    inner.kind = TRANSACTION_FOLDER;
    inner.path = "app/lib";
    inner.done = false;
    CTransaction deeper = inner;
    deeper.path = "app/lib/sub/";
    CTransaction outside = inner;
    outside.path = "other/lib";
    const std::vector<CUploadWorkItem> items =
        CFTPThreadPool::ItemsFromTransactions({inner, deeper, outside}, "app");
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("app/lib/", items[0].path);
    EXPECT_EQ("app/lib/sub/", items[1].path);
    EXPECT_TRUE(CFTPThreadPool::ItemsFromTransactions({inner, deeper, outside}).empty());
}

} // namespace

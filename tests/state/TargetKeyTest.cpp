// The group name of a saved installation. Expected digests come from
// md4_reference.py, computed independently of the code under test.
#include "state/Target.h"

#include <gtest/gtest.h>

namespace
{

CTarget RemoteTarget(const wxString& user, const wxString& host, const wxString& folder,
                     const wxString& package)
{
    CTarget target;
    target.SetRemote(true);
    target.SetUserName(user);
    target.SetHost(host);
    target.SetRemoteFolder(folder);
    target.SetPackageFolderName(package);
    return target;
}

CTarget LocalTarget(const wxString& folder, const wxString& package)
{
    CTarget target;
    target.SetLocalFolder(folder);
    target.SetPackageFolderName(package);
    return target;
}

TEST(TargetKey, DigestsTheIdentifierOfTheTarget)
{
    struct Case {
        CTarget target;
        const char* key;
    };
    const Case cases[] = {
        // "ftp://bob@example.com/public_html//shop": the stored folder ends
        // with "/" and the identifier adds its own.
        {RemoteTarget("bob", "example.com", "public_html/", "shop"), "A333C2E3BD1B38B403268EC740555253"},
        {RemoteTarget("bob", "example.com", "public_html", "shop"), "09462F95A6EF717FDBBB467B261D23D2"},
        {RemoteTarget("user", "127.0.0.2", "public_html", "app"), "456C2FAAC7272EA8E4254BC44BEB9F21"},
        {LocalTarget("/srv/sites", "app"), "518A24E3C5E3B61AB8BA5CF64389376A"},
        {LocalTarget("C:\\Sites", "app"), "3BDC2C1E4FB53D9D46C2BADB32B68E50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, c.target.GetKey()) << c.target.GetHost() << c.target.GetLocalFolder();
}

TEST(TargetKey, IgnoresTheWebAddressPortProtocolAndPassword)
{
    CTarget first = RemoteTarget("bob", "example.com", "public_html/", "shop");
    first.SetWebAddress("http://example.com/");
    first.SetPassword("one");
    first.SetPort(21);
    CTarget second = RemoteTarget("bob", "example.com", "public_html/", "shop");
    second.SetWebAddress("https://www.example.com/blog/");
    second.SetWebServer(true);
    second.SetPassword("two");
    second.SetPort(2222);
    EXPECT_EQ(first.GetKey(), second.GetKey());
}

TEST(TargetKey, EveryCharacterCounts)
{
    // Characters of several bytes in the code page must not push the end of
    // the identifier out of the digest: "app" and "apq" stay apart.
    CTarget app = RemoteTarget(wxString::FromUTF8("j\xC3\xBCrgen"), "host", "dir", "app");
    CTarget apq = RemoteTarget(wxString::FromUTF8("j\xC3\xBCrgen"), "host", "dir", "apq");
    EXPECT_NE(app.GetKey(), apq.GetKey());
    // The test process runs in the "C" locale, where the code-page form is
    // UTF-8: "ftp://j\xC3\xBCrgen@host/dir/app", all 26 bytes.
    EXPECT_EQ("071527B7EC5EB5F0BB9E6BBF818FE508", app.GetKey());
}

TEST(TargetKey, LocalAndRemoteTargetsOfTheSameTextsDiffer)
{
    CTarget remote = RemoteTarget("bob", "example.com", "/srv/sites", "app");
    remote.SetLocalFolder("/srv/sites");
    CTarget local = remote;
    local.SetRemote(false);
    EXPECT_NE(remote.GetKey(), local.GetKey());
    EXPECT_EQ("518A24E3C5E3B61AB8BA5CF64389376A", local.GetKey());
}

} // namespace

#include "state/Target.h"
#include "state/AccountRecord.h"

#include <gtest/gtest.h>

namespace
{

class FixedSource : public CTargetSource
{
  public:
    bool IsRemote() const override { return true; }
    bool UsesWebServer() const override { return true; }
    wxString GetPackageFolderName() const override { return "shop"; }
    wxString GetWebAddress() const override { return "http://example.org/"; }
    wxString GetWebUserName() const override { return "webuser"; }
    wxString GetWebPassword() const override { return "webpass"; }
    wxString GetLocalFolder() const override { return "/srv/www"; }
    wxString GetWorkFolderPath(bool escape) const override
    {
        return escape ? "shop/kdr%20work" : "shop/kdr work";
    }
    wxString GetHelperScriptName() const override { return "helper.php"; }
    wxString GetConfigTestFileName() const override { return "config-test.php"; }
};

TEST(Target, DefaultIsEmpty)
{
    CTarget target;
    EXPECT_FALSE(target.IsRemote());
    EXPECT_FALSE(target.UsesWebServer());
    EXPECT_TRUE(target.GetHost().empty());
    EXPECT_TRUE(target.GetWorkFolderPath().empty());
    EXPECT_EQ(0, target.GetPort());
}

TEST(Target, TakesSourceAndAccountRecordAndStaysACopy)
{
    CAccountRecord& account = GetAccountRecord();
    CAccountRecord saved = account;
    account.host = "ftp.example.org";
    account.userName = "alice";
    account.password = "secret";
    account.remoteFolder = "public_html/";
    account.port = 2121;

    FixedSource source;
    CTarget target(source);
    account = saved;

    EXPECT_TRUE(target.IsRemote());
    EXPECT_TRUE(target.UsesWebServer());
    EXPECT_EQ("shop", target.GetPackageFolderName());
    EXPECT_EQ("ftp.example.org", target.GetHost());
    EXPECT_EQ("alice", target.GetUserName());
    EXPECT_EQ("secret", target.GetPassword());
    EXPECT_EQ("public_html/", target.GetRemoteFolder());
    EXPECT_EQ(2121, target.GetPort());
    EXPECT_EQ("http://example.org/", target.GetWebAddress());
    EXPECT_EQ("webuser", target.GetWebUserName());
    EXPECT_EQ("webpass", target.GetWebPassword());
    EXPECT_EQ("/srv/www", target.GetLocalFolder());
    EXPECT_EQ("shop/kdr work", target.GetWorkFolderPath()); // never the escaped form
    EXPECT_EQ("helper.php", target.GetHelperScriptName());
    EXPECT_EQ("config-test.php", target.GetConfigTestFileName());

    CTarget copy = target;
    EXPECT_EQ("ftp.example.org", copy.GetHost());
    EXPECT_TRUE(copy.SameRemoteAccount(target));
}

} // namespace

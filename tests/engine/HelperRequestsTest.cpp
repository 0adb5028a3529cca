// Addresses of the helper requests and the reading of their replies.
#include "engine/webserver/HelperRequests.h"
#include "TestTaskContext.h"
#include "state/Target.h"

#include <gtest/gtest.h>

namespace
{

using namespace engine_test;

CTarget MakeTarget(const wxString& webAddress, const wxString& packageFolder = "shop app")
{
    CTarget target;
    target.SetWebAddress(webAddress);
    target.SetPackageFolderName(packageFolder);
    target.SetWorkFolderPath(packageFolder + "/kdr-work-dir-123456789012");
    target.SetHelperScriptName("kdr-ping.php");
    target.SetConfigTestFileName("kdr config.php");
    return target;
}

TEST(HelperRequests, AddressesOfTheWorkFolderScripts)
{
    const CTarget target = MakeTarget("http://example.org/");
    EXPECT_EQ("http://example.org/shop%20app/kdr-work-dir-123456789012/kdr-ping.php?cmd=ping",
              PingUrl(target));
    EXPECT_EQ("http://example.org/shop%20app/kdr-work-dir-123456789012/kdr%20config.php?cmd=testmode",
              ScriptCommandUrl(target, "testmode"));
    EXPECT_EQ("http://example.org/shop%20app/kdr-work-dir-123456789012/enc%231.php?cmd=version",
              VersionUrl(target, "enc#1.php"));
    EXPECT_EQ("http://example.org/shop app/kdr-work-dir-123456789012/enc1.php",
              VersionDisplayUrl(target, "enc1.php"));
    EXPECT_EQ(
        "http://example.org/shop%20app/kdr-work-dir-123456789012/kdr%20config.php?cmd=empty-loaders-dir",
        EmptyLoadersDirUrl(target));
    EXPECT_EQ("http://example.org/shop%20app/kdr-work-dir-123456789012/loader-test.php?cmd=get-env-info",
              EnvInfoUrl(target));
}

TEST(HelperRequests, WebLoginGoesIntoTheAddressEscaped)
{
    CTarget target = MakeTarget("https://example.org:8443/", "app");
    target.SetWebUserName("ann@home");
    target.SetWebPassword("p:w/d");
    EXPECT_EQ(
        "https://ann%40home:p%3Aw%2Fd@example.org:8443/app/kdr-work-dir-123456789012/kdr-ping.php?cmd=ping",
        PingUrl(target));
    // Without "://" and with a login there is no web base: only the path.
    CTarget bare = MakeTarget("example.org/", "app");
    bare.SetWebUserName("ann");
    EXPECT_EQ("app/kdr-work-dir-123456789012/kdr-ping.php?cmd=ping", PingUrl(bare));
}

TEST(HelperRequests, DeleteFilesEscapesEachPathAndKeepsTheSeparator)
{
    const CTarget target = MakeTarget("http://example.org/", "app");
    const wxString base =
        "http://example.org/app/kdr-work-dir-123456789012/kdr%20config.php?cmd=delete-files&paths=";
    EXPECT_EQ(wxString(), DeleteFilesUrl(target, {}));
    EXPECT_EQ(base + "index.php", DeleteFilesUrl(target, {"index.php"}));
    EXPECT_EQ(base + "a%26b.php:sub%2Fc%3Dd.php:e%23f",
              DeleteFilesUrl(target, {"a&b.php", "sub/c=d.php", "e#f"}));
}

TEST(HelperRequests, TransferLoaderEscapesEveryValue)
{
    const CTarget target = MakeTarget("http://example.org/", "my&app");
    EXPECT_EQ("http://example.org/my%26app/kdr-work-dir-123456789012/kdr%20config.php?cmd=transfer-loader"
              "&domain=dl.example.com%2Floaders&work-dir=my%26app%2Fkdr-work-dir-123456789012&attempt=2"
              "&package-folder=my%26app",
              TransferLoaderUrl(target, "dl.example.com/loaders", 2));
}

TEST(HelperRequests, MakerSiteAndPostInstallAddresses)
{
    EXPECT_EQ("https://dl.example.com/loader-controller-4.php?cmd=test",
              LoaderControllerUrl("dl.example.com", "test"));
    EXPECT_EQ("https://dl.example.com/sub/loader-controller-4.php?cmd=dl",
              LoaderControllerUrl("dl.example.com/sub", "dl"));

    CTarget target = MakeTarget("http://example.org/", "shop app");
    EXPECT_EQ("http://example.org/shop%20app/setup/post.php?locale=de_AT",
              PostInstallUrl(target, "setup/post.php", "de_AT"));
    EXPECT_EQ("http://example.org/shop%20app/setup/post.php", PostInstallUrl(target, "setup/post.php", ""));
    EXPECT_EQ("http://example.org/setup/post.php?locale=a%26b",
              PostInstallUrl(MakeTarget("http://example.org/", ""), "setup/post.php", "a&b"));
}

TEST(HelperRequests, ReplyForms)
{
    struct Case {
        const char* reply;
        bool truthy;
    };
    const Case cases[] = {{"1", true},    {"yes", true},   {"YES", true}, {"On", true},   {"true", true},
                          {"TRUE", true}, {"0", false},    {"", false},   {"1\n", false}, {" 1", false},
                          {"no", false},  {"yes!", false}, {"11", false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.truthy, ReplyIsTrue(c.reply)) << c.reply;

    EXPECT_TRUE(IsPongReply("pong"));
    EXPECT_FALSE(IsPongReply("pong\n"));
    EXPECT_FALSE(IsPongReply("Pong"));

    int a = 0;
    int b = 0;
    int c = 0;
    EXPECT_TRUE(ReadVersionReply("4.1", a, b));
    EXPECT_EQ(4, a);
    EXPECT_EQ(1, b);
    EXPECT_FALSE(ReadVersionReply("NO LOADER", a, b));
    EXPECT_TRUE(ReadTestModeReply("420:493", a, b));
    EXPECT_EQ(420, a);
    EXPECT_EQ(493, b);
    EXPECT_FALSE(ReadTestModeReply("420", a, b));
    EXPECT_TRUE(ReadPhpVersionReply("8.2.7", a, b, c));
    EXPECT_EQ(8, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(7, c);
    EXPECT_TRUE(IsScriptMissingReply("<title>404 Not Found</title>"));
}

TEST(HelperRequests, TransferLoaderTokensInTheirOrder)
{
    struct Case {
        const char* reply;
        long status;
        ETransferLoaderOutcome outcome;
    };
    const Case cases[] = {
        {"(1/2)\n(2/2)\nLOADERS INSTALLED - 3 files in quarvel", 200, TRANSFER_LOADER_SUCCESS},
        {"(1/2)\nLOADERS INSTALLED - 3 files in quarvel\n", 200, TRANSFER_LOADER_SUCCESS},
        {"ERROR: no space left TAR ERROR", 200, TRANSFER_LOADER_ERROR},
        {"TAR ERROR INSTALLER-FAIL", 200, TRANSFER_LOADER_TAR_ERROR},
        {"INSTALLER-FAIL LOADERS NOT AVAILABLE OPEN-URL-READ", 200, TRANSFER_LOADER_NOT_AVAILABLE},
        {"INSTALLER-FAIL OPEN-URL-READ", 200, TRANSFER_LOADER_NO_URL_OPEN},
        {"INSTALLER-FAIL", 200, TRANSFER_LOADER_INSTALLER_FAIL},
        {"<h1>404 Not Found</h1>", 404, TRANSFER_LOADER_SCRIPT_MISSING},
        // Without the script's own success line nothing was installed: a
        // refused key, an error page, a reply cut short.
        {"FORBIDDEN", 403, TRANSFER_LOADER_INSTALLER_FAIL},
        {"LOADERS INSTALLED - 3 files in quarvel", 500, TRANSFER_LOADER_INSTALLER_FAIL},
        {"(1/2)(2/2) done", 200, TRANSFER_LOADER_INSTALLER_FAIL},
        {"(1/2)\n", 200, TRANSFER_LOADER_INSTALLER_FAIL},
        {"", 200, TRANSFER_LOADER_INSTALLER_FAIL},
        {"error: lower case is no token", 200, TRANSFER_LOADER_INSTALLER_FAIL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outcome, ClassifyTransferLoaderReply(c.reply, c.status)) << c.reply << " " << c.status;
}

} // namespace

// Addresses composed from a target, and the URL escaping they use.
#include "platform/UrlEscaping.h"
#include "state/Target.h"

#include <gtest/gtest.h>

namespace
{

CTarget WebTarget(const wxString& address, const wxString& user, const wxString& password)
{
    CTarget target;
    target.SetWebAddress(address);
    target.SetWebUserName(user);
    target.SetWebPassword(password);
    target.SetPackageFolderName("shop");
    target.SetWorkFolderPath("shop/kdr-work-dir-123456789012");
    target.SetHelperScriptName("helper.php");
    target.SetConfigTestFileName("config test.php");
    return target;
}

TEST(UrlEscaping, ComponentsKeepOnlyUnreservedBytes)
{
    struct Case {
        std::string text;
        const char* escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b/c:d@e", "a%20b%2Fc%3Ad%40e"},
        {"%#?&=+", "%25%23%3F%26%3D%2B"},
        {std::string("\x00\xFF", 2), "%00%FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.escaped, EscapeUrlComponent(c.text)) << c.text;
    EXPECT_EQ("p%40ss%3Aw%2Frd", EscapeUrlComponent(wxString("p@ss:w/rd")));
}

TEST(UrlEscaping, PathsEscapeEachPiece)
{
    struct Case {
        const char* path;
        const char* escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"public_html", "public_html"},
        {"public_html/", "public_html/"},
        {"/var/www", "var/www"},
        {"a//b c/", "a/b%20c/"},
        {"/", ""},
        {"~/x#y", "~/x%23y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.escaped, EscapeUrlPath(c.path)) << c.path;
}

TEST(TargetAddresses, WebAddressWithLogin)
{
    struct Case {
        const char* address;
        const char* user;
        const char* password;
        const char* expected;
    };
    const Case cases[] = {
        {"http://example.com/blog/", "", "secret", "http://example.com/blog/"},
        {"http://example.com/blog/", "web", "p@ss:w/rd", "http://web:p%40ss%3Aw%2Frd@example.com/blog/"},
        {"https://example.com", "web", "pw", "https://web:pw@example.com"},
        {"http://example.com/my app/", "web", "pw", "http://web:pw@example.com/my%20app/"},
        // The port stays a port.
        {"http://localhost:8080/", "web", "pw", "http://web:pw@localhost:8080/"},
        // No "://", or nothing after it: no address.
        {"example.com/blog/", "web", "pw", ""},
        {"http://", "web", "pw", ""},
        {"example.com/blog/", "", "", "example.com/blog/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, WebTarget(c.address, c.user, c.password).GetWebAddressWithLogin()) << c.address;
}

TEST(TargetAddresses, HelperAndConfigTestUrls)
{
    CTarget plain = WebTarget("http://example.com/", "", "");
    EXPECT_EQ("http://example.com/shop/kdr-work-dir-123456789012/helper.php", plain.GetHelperScriptUrl());
    EXPECT_EQ("http://example.com/shop/kdr-work-dir-123456789012/config%20test.php",
              plain.GetConfigTestUrl());

    CTarget login = WebTarget("http://example.com/", "web", "pw");
    login.SetPackageFolderName("my shop");
    login.SetWorkFolderPath("my shop/kdr-work-dir-123456789012");
    EXPECT_EQ("http://web:pw@example.com/my%20shop/kdr-work-dir-123456789012/helper.php",
              login.GetHelperScriptUrl());
}

TEST(TargetAddresses, WebHost)
{
    struct Case {
        const char* address;
        const char* host;
    };
    const Case cases[] = {
        {"http://example.com/blog/", "example.com"},
        {"http://localhost:8080", "localhost:8080"},
        {"http://", ""},
        {"example.com/blog/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.host, WebTarget(c.address, "", "").GetWebHost()) << c.address;
}

TEST(TargetAddresses, LoaderWizardUrl)
{
    CTarget target = WebTarget("http://example.com/", "", "");
    EXPECT_EQ("http://example.com/shop/quarvel/loader-wizard.php", target.GetLoaderWizardUrl());
    target.SetPackageFolderName("");
    EXPECT_EQ("http://example.com/quarvel/loader-wizard.php", target.GetLoaderWizardUrl());
    target.SetPackageFolderName("a#b");
    EXPECT_EQ("http://example.com/a%23b/quarvel/loader-wizard.php", target.GetLoaderWizardUrl());
    CTarget login = WebTarget("http://example.com/", "web", "pw");
    EXPECT_EQ("http://web:pw@example.com/shop/quarvel/loader-wizard.php", login.GetLoaderWizardUrl());
}

} // namespace

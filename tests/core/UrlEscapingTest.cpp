#include "core/UrlEscaping.h"
#include "core/UrlText.h"

#include <gtest/gtest.h>

namespace
{

struct EscapeCase {
    const char* text;
    const char* escaped;
};

TEST(EscapeUrlText, Table)
{
    const EscapeCase cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"#", "%23"},
        {"\t", "%9"},
        {"x=1&y=2", "x=1&y=2"},
        {"http://host/p.php?cmd=ping&a=$(x){y}~_-", "http://host/p.php?cmd=ping&a=$(x){y}~_-"},
        {"100%", "100%25"},
        {"a+b,c;d\"e'f", "a%2Bb%2Cc%3Bd%22e%27f"},
        {"\x7f", "%7F"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(c.escaped, EscapeUrlText(c.text)) << c.text;
}

TEST(EscapeUrlText, NonAsciiGoesAsItsBytes)
{
    // Whatever the narrow encoding, every byte above 127 is escaped.
    wxString escaped = EscapeUrlText(wxString::FromUTF8("caf\xc3\xa9"));
    EXPECT_TRUE(escaped.StartsWith("caf%")) << escaped;
    EXPECT_EQ(wxString::npos, escaped.find_first_not_of("cafABCDEF0123456789%"));
}

TEST(EscapeUrlPath, EachPieceIsEscapedAndSlashesStay)
{
    const EscapeCase cases[] = {
        {"", ""},
        {"a/b", "a/b"},
        {"my app/kdr-work-dir-1", "my%20app/kdr-work-dir-1"},
        {"/lead/trail/", "lead/trail/"},
        {"a?b#c&d=e", "a%3Fb%23c%26d%3De"},
        {"a~b_c-d.e", "a~b_c-d.e"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(c.escaped, EscapeUrlPath(c.text)) << c.text;
    EXPECT_EQ("p%40ss%3Aw%2Fd", EscapeUrlComponent(std::string("p@ss:w/d")));
}

} // namespace

// A web server that never stops sending cannot take all memory: the reply
// ends at the limit with an error that says why.
#include "TransferTestSupport.h"

#include "support/TestPackage.h"
#include "transfer/CurlManager.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace transfer_test;

TEST(ReplyLimitTest, AnEndlessReplyEndsAtTheLimit)
{
    REQUIRE_HOSTING();
    const std::string folder = "reply-limit-" + std::to_string(getpid());
    const std::string served = HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + folder;
    ASSERT_EQ(0, mkdir(served.c_str(), 0755));
    ASSERT_TRUE(tessaly_test::WriteFile(served + "/endless.php",
                                        "<?php $chunk = str_repeat('x', 1 << 20);\n"
                                        "while (!connection_aborted()) { echo $chunk; flush(); }\n"));
    CCurlManager session;
    wxString reply;
    const int result = session.HttpRequest(
        wxString::FromUTF8(HostingEnv::Get()["TESSALY_HTTP_URL"] + "/" + folder + "/endless.php"), reply,
        false);
    RemoveTree(served);
    EXPECT_EQ(CURLE_WRITE_ERROR, result);
    EXPECT_TRUE(reply.empty());
    EXPECT_NE(wxString::npos, session.GetLastErrorText().find("more than 256 MB"))
        << session.GetLastErrorText();
}

} // namespace

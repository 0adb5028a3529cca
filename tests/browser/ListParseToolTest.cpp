// tessaly-listparse as other people's listing corpora will run it: listing on
// standard input, "KIND<TAB>NAME" lines out, exit status 0.
#include "support/Files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

struct ToolRun {
    std::string output;
    int exitStatus = -1;
};

class ListParseTool : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char folder[] = "/tmp/listparse-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }

    void TearDown() override
    {
        std::remove(InputPath().c_str());
        rmdir(m_folder.c_str());
    }

    std::string InputPath() const { return m_folder + "/input"; }

    ToolRun Run(const std::string& input)
    {
        {
            std::ofstream file(InputPath(), std::ios::binary);
            file.write(input.data(), static_cast<std::streamsize>(input.size()));
        }
        std::string command = "LC_ALL=C.UTF-8 '" LISTPARSE_PATH "' < '" + InputPath() + "'";
        ToolRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            run.output.append(buffer, got);
        int status = pclose(pipe);
        if (WIFEXITED(status))
            run.exitStatus = WEXITSTATUS(status);
        return run;
    }

  private:
    std::string m_folder;
};

std::string ReadFixture(const std::string& name)
{
    return tessaly_test::ReadFile(std::string(TESSALY_SOURCE_DIR) + "/tests/data/browser/" + name);
}

TEST_F(ListParseTool, PrintsOneLinePerEntry)
{
    ToolRun run = Run(ReadFixture("openssh-sftp-list.txt"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, ReadFixture("openssh-sftp-list.expected"));
}

TEST_F(ListParseTool, PrintsNothingForNoEntries)
{
    const std::string inputs[] = {
        "",
        "total 0\n-rw-r--r-- 1 u g 3 Jun 18 12:26 file\n",
        std::string("\0\xff\xfe garbage\n\x01+\t\n;;;\n", 18),
    };
    for (const std::string& input : inputs) {
        ToolRun run = Run(input);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output, "");
    }
}

} // namespace

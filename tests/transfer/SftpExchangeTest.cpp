// The SFTP channel's side of a run without a connection: what it sends, and
// what it makes of the server's replies. A file counts as stored only when
// the server confirmed each of its writes and its close; a reply that
// breaks the protocol's rules ends the run with nothing more counted.
#include "transfer/SftpExchange.h"
#include "transfer/SftpPipeline.h"
#include "transfer/SftpWire.h"

#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace
{

using namespace sftp;

// One request as the channel sent it.
struct CSent {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string pathOrHandle;
    uint64_t offset = 0;
    size_t dataLength = 0;
};

std::vector<CSent> ParseRequests(const std::string& bytes)
{
    std::vector<CSent> requests;
    size_t at = 0;
    while (bytes.size() - at >= 4) {
        const uint32_t length = GetU32(bytes.data() + at);
        const std::string packet = bytes.substr(at + 4, length);
        at += 4 + length;
        CSftpReader reader(packet);
        CSent sent;
        reader.U8(sent.type);
        reader.U32(sent.id);
        reader.String(sent.pathOrHandle);
        if (sent.type == FXP_WRITE) {
            uint32_t high = 0;
            uint32_t low = 0;
            std::string data;
            reader.U32(high);
            reader.U32(low);
            reader.String(data);
            sent.offset = (uint64_t(high) << 32) | low;
            sent.dataLength = data.size();
        }
        EXPECT_TRUE(reader.Ok());
        requests.push_back(sent);
    }
    return requests;
}

std::string Reply(uint8_t type, uint32_t id, const std::string& body)
{
    std::string packet;
    PutU32(packet, uint32_t(body.size() + 5));
    packet += char(type);
    PutU32(packet, id);
    return packet + body;
}

std::string Handle(uint32_t id, const std::string& handle)
{
    std::string body;
    PutString(body, handle);
    return Reply(FXP_HANDLE, id, body);
}

std::string Status(uint32_t id, uint32_t code)
{
    std::string body;
    PutU32(body, code);
    PutString(body, code == FX_OK ? "Success" : "Failure");
    PutString(body, "");
    return Reply(FXP_STATUS, id, body);
}

// A run of files and a server that answers what it was sent, by the
// requests' kinds: the test only says how to answer.
class CRun
{
  public:
    explicit CRun(const std::vector<size_t>& sizes, uint32_t firstId = 1)
    {
        for (size_t i = 0; i < sizes.size(); ++i) {
            m_data.push_back(std::string(sizes[i], char('a' + i)));
            CSftpUpload upload;
            upload.path = "f" + std::to_string(i);
            upload.mode = 0640;
            m_files.push_back(upload);
        }
        for (size_t i = 0; i < sizes.size(); ++i)
            m_files[i].data = &m_data[i];
        m_exchange.reset(new CSftpExchange(m_files, firstId));
    }
    // The requests sent since the last call.
    std::vector<CSent> Take()
    {
        std::vector<CSent> sent = ParseRequests(m_exchange->Outgoing());
        m_exchange->Outgoing().clear();
        return sent;
    }
    // Answers every request with a handle ("h" + id) or a success, in the
    // order sent, until nothing is waiting.
    void AnswerAll()
    {
        for (std::vector<CSent> sent = Take(); !sent.empty(); sent = Take()) {
            for (const CSent& request : sent) {
                if (request.type == FXP_OPEN)
                    ASSERT_TRUE(Feed(Handle(request.id, "h" + std::to_string(request.id))));
                else
                    ASSERT_TRUE(Feed(Status(request.id, FX_OK)));
            }
        }
    }
    bool Feed(const std::string& bytes) { return m_exchange->Receive(bytes.data(), bytes.size()); }
    CSftpExchange& Exchange() { return *m_exchange; }
    std::vector<CSftpUpload>& Files() { return m_files; }

  private:
    std::deque<std::string> m_data;
    std::vector<CSftpUpload> m_files;
    std::unique_ptr<CSftpExchange> m_exchange;
};

TEST(SftpExchange, RequestsCarryPathsModesOffsetsAndEveryByte)
{
    CRun run({0, 5, 70000}, 41);
    const std::vector<CSent> opens = run.Take();
    ASSERT_EQ(opens.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(opens[i].type, FXP_OPEN);
        EXPECT_EQ(opens[i].id, 41 + i);
        EXPECT_EQ(opens[i].pathOrHandle, "f" + std::to_string(i));
    }
    ASSERT_TRUE(run.Feed(Handle(43, "big")));
    const std::vector<CSent> writes = run.Take();
    ASSERT_EQ(writes.size(), 3u);
    size_t covered = 0;
    for (const CSent& write : writes) {
        EXPECT_EQ(write.type, FXP_WRITE);
        EXPECT_EQ(write.pathOrHandle, "big");
        EXPECT_EQ(write.offset, covered);
        covered += write.dataLength;
    }
    EXPECT_EQ(covered, 70000u);
    EXPECT_EQ(writes[0].dataLength, CSftpExchange::kWriteBytes);
    // An empty file is closed as soon as it is open.
    ASSERT_TRUE(run.Feed(Handle(41, "empty")));
    const std::vector<CSent> close = run.Take();
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].type, FXP_CLOSE);
    EXPECT_EQ(close[0].pathOrHandle, "empty");
    EXPECT_EQ(run.Exchange().NextId(), 48u);
}

TEST(SftpExchange, StoredOnlyWhenEveryWriteAndTheCloseWereConfirmed)
{
    CRun run({5, 40000});
    run.Take(); // opens 1, 2
    ASSERT_TRUE(run.Feed(Handle(1, "a") + Handle(2, "b")));
    run.Take(); // write 3 (a), writes 4 and 5 (b)
    // The second file's first write is refused: its close still follows
    // its last answer, and the file does not count.
    ASSERT_TRUE(run.Feed(Status(3, FX_OK) + Status(4, 3) + Status(5, FX_OK)));
    const std::vector<CSent> closes = run.Take();
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_FALSE(run.Files()[0].stored);
    ASSERT_TRUE(run.Feed(Status(closes[0].id, FX_OK) + Status(closes[1].id, FX_OK)));
    EXPECT_TRUE(run.Exchange().Finished());
    EXPECT_TRUE(run.Files()[0].stored);
    EXPECT_EQ(run.Files()[0].status, 0u);
    EXPECT_FALSE(run.Files()[1].stored);
    EXPECT_EQ(run.Files()[1].status, 3u);
}

TEST(SftpExchange, RefusedOpenEndsThatFileOnly)
{
    CRun run({5, 5});
    run.Take();
    ASSERT_TRUE(run.Feed(Status(1, 2))); // no such file
    EXPECT_TRUE(run.Take().empty());
    ASSERT_TRUE(run.Feed(Handle(2, "b")));
    run.AnswerAll();
    EXPECT_TRUE(run.Exchange().Finished());
    EXPECT_FALSE(run.Files()[0].stored);
    EXPECT_EQ(run.Files()[0].status, 2u);
    EXPECT_TRUE(run.Files()[1].stored);
}

TEST(SftpExchange, RepliesInAnyOrderCountByTheirIds)
{
    // The protocol lets a server answer outstanding requests in any order.
    CRun run({5, 40000, 0});
    run.Take();
    ASSERT_TRUE(run.Feed(Handle(3, "c") + Handle(1, "a") + Handle(2, "b")));
    std::vector<CSent> sent = run.Take();
    while (!sent.empty()) {
        std::string replies;
        for (auto at = sent.rbegin(); at != sent.rend(); ++at)
            replies += Status(at->id, FX_OK);
        ASSERT_TRUE(run.Feed(replies));
        sent = run.Take();
    }
    EXPECT_TRUE(run.Exchange().Finished());
    for (const CSftpUpload& file : run.Files())
        EXPECT_TRUE(file.stored) << file.path;
}

TEST(SftpExchange, BytesMayArriveOneByOne)
{
    CRun run({5});
    run.Take();
    const std::string handle = Handle(1, "a");
    for (char byte : handle)
        ASSERT_TRUE(run.Feed(std::string(1, byte)));
    const std::string replies = Status(2, FX_OK) + Status(3, FX_OK);
    for (char byte : replies)
        ASSERT_TRUE(run.Feed(std::string(1, byte)));
    EXPECT_TRUE(run.Exchange().Finished());
    EXPECT_TRUE(run.Files()[0].stored);
}

TEST(SftpExchange, RepliesThatBreakTheRulesEndTheRunWithNothingMoreCounted)
{
    auto withLength = [](uint32_t length) {
        std::string bytes;
        PutU32(bytes, length);
        return bytes;
    };
    std::string longHandle(257, 'h');
    struct Case {
        const char* what;
        std::string replies; // after the opens 1 and 2 of two 5-byte files went out
        const char* errorPart;
    } const cases[] = {
        {"an id never sent", Status(9, FX_OK), "not sent"},
        {"an id not sent yet (the next one)", Handle(1, "a") + Status(4, FX_OK), "not sent"},
        {"the same reply twice", Handle(1, "a") + Handle(1, "a"), "answered already"},
        {"a handle for a write", Handle(1, "a") + Handle(3, "x"), "with a handle"},
        {"a success status for an open", Status(1, FX_OK), "without giving its handle"},
        {"a packet type no upload takes", Reply(FXP_VERSION, 1, std::string(4, '\0')), "type 2"},
        {"a handle of 257 bytes", Handle(1, longHandle), "257 bytes"},
        {"one handle for two open files", Handle(1, "same") + Handle(2, "same"), "another one"},
        {"a status without its code", Reply(FXP_STATUS, 1, "ab"), "status could not be read"},
        {"a packet without its id", withLength(3) + std::string(3, char(FXP_STATUS)), "too short"},
        {"a length of 0", withLength(0), "no length"},
        // Refused before its bytes come: the length alone is enough.
        {"a length above 64 KB", withLength(CSftpPacketReader::kMaxReplyBytes + 1), "longer than 64 KB"},
        {"a length of 4 GB", withLength(0xffffffffu) + "xyz", "longer than 64 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRun run({5, 5});
        run.Take();
        EXPECT_FALSE(run.Feed(c.replies));
        EXPECT_TRUE(run.Exchange().Failed());
        EXPECT_FALSE(run.Exchange().Finished());
        EXPECT_NE(run.Exchange().Error().find(c.errorPart), std::string::npos) << run.Exchange().Error();
        // Nothing after the fault counts, right replies included.
        EXPECT_FALSE(run.Feed(Handle(2, "b")));
        for (const CSftpUpload& file : run.Files())
            EXPECT_FALSE(file.stored);
        EXPECT_LE(run.Exchange().Buffered(), CSftpPacketReader::kMaxReplyBytes + 8);
    }
}

TEST(SftpExchange, HandleLimitsAndReuse)
{
    // 256 bytes is the protocol's limit and allowed; a handle given back by
    // a close may name the next file (OpenSSH reuses its slots).
    CRun run({5, 5});
    run.Take();
    ASSERT_TRUE(run.Feed(Handle(1, std::string(256, 'h'))));
    run.Take(); // write 3
    ASSERT_TRUE(run.Feed(Status(3, FX_OK)));
    run.Take(); // close 4
    ASSERT_TRUE(run.Feed(Status(4, FX_OK)));
    ASSERT_TRUE(run.Feed(Handle(2, std::string(256, 'h'))));
    run.AnswerAll();
    EXPECT_TRUE(run.Exchange().Finished());
    EXPECT_TRUE(run.Files()[0].stored);
    EXPECT_TRUE(run.Files()[1].stored);
}

TEST(SftpLogin, OnlyPromptsThatAskForThePasswordAreAnswered)
{
    struct Case {
        const char* prompt;
        bool echo;
        bool answered;
    } const cases[] = {
        {"Password: ", false, true},
        {"(tessaly-web@127.0.0.4) Password: ", false, true},
        {"(newton@example.net) password:", false, true},
        {"Password for deploy@example.net: ", false, true},
        {"Password: ", true, false}, // shown as typed: not a password prompt
        {"Verification code: ", false, false},
        {"One-time password (OATH) for `deploy': ", false, false},
        {"Password + OTP token: ", false, false},
        {"New password: ", false, false},
        {"Retype new password: ", false, false},
        {"(current) UNIX password: ", false, true},
        {"Enter passphrase for key: ", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSftpPipeline::AsksForPassword(c.prompt, c.echo), c.answered) << c.prompt;
}

} // namespace

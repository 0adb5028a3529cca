/*
 * Exercises CZlibManager::Inflate, which pulls compressed bytes from a feeder and pushes what it
 * inflates into a sink, with memory, one-byte and file-section feeders and dynamic-buffer and
 * file-writer sinks. InflateBytes is the common path, and its limit caps the sink.
 * CCompressedArchive is checked reading blobs of several kinds from an attached file.
 */
#include "package/Inflate.h"
#include "support/TestPackage.h"

#include <gtest/gtest.h>

using namespace tessaly_test;

namespace
{

// Every caller, including those passing empty, foreign or cut streams, expects Inflate to report
// success here; only the bomb test lowers the limit from SIZE_MAX.
std::string InflateBytes(const std::string& stream, size_t limit = SIZE_MAX)
{
    CCompressorMemoryFeeder feeder(stream.data(), stream.size());
    CCompressorBufferDynamic sink(limit);
    EXPECT_TRUE(CZlibManager::Inflate(feeder, sink));
    return sink.GetData();
}

// Hands out one byte at a time, counting the calls.
class CTrickleFeeder : public CCompressorFeeder
{
  public:
    explicit CTrickleFeeder(const std::string& data) : m_data(data) {}
    // length is in/out: the room offered on entry, the bytes delivered on return. Returning and
    // storing 0 means the data is spent.
    size_t Read(void* buffer, size_t& length) override
    {
        ++calls;
        if (m_position >= m_data.size() || length == 0) {
            length = 0;
            return 0;
        }
        static_cast<char*>(buffer)[0] = m_data[m_position++];
        length = 1;
        return 1;
    }
    size_t calls = 0;

  private:
    std::string m_data;
    size_t m_position = 0;
};

TEST(InflateTest, StreamsAndTheirDamage)
{
    std::string text;
    // The numbers 0 to 19999 with commas make 108890 bytes, so the stream takes many reads and
    // half of it still inflates to something.
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i) + ",";
    }
    std::string stream = ZlibCompress(text);
    EXPECT_EQ(InflateBytes(stream), text);
    // Bytes after the end of the zlib stream are ignored, not appended.
    EXPECT_EQ(InflateBytes(stream + "extra bytes after the end"), text);
    EXPECT_EQ(InflateBytes(""), "");
    EXPECT_EQ(InflateBytes("not a zlib stream"), "");
    // Half a stream yields a nonempty strict prefix, so output is written as it is produced rather
    // than after the end is reached.
    std::string cut = InflateBytes(stream.substr(0, stream.size() / 2));
    EXPECT_GT(cut.size(), 0u);
    EXPECT_LT(cut.size(), text.size());
    EXPECT_EQ(cut, text.substr(0, cut.size()));

    // Single-byte reads still give the whole text, so a short read is not taken as the end.
    CTrickleFeeder trickle(stream);
    CCompressorBufferDynamic sink;
    CZlibManager::Inflate(trickle, sink);
    EXPECT_EQ(sink.GetData(), text);
}

TEST(InflateTest, ASinkThatIsFullStopsTheBomb)
{
    // 52428800 zero bytes compress below 100000, and the 1000-byte cap stops the output at exactly
    // 1000.
    std::string stream = ZlibCompress(std::string(50 * 1024 * 1024, '\0'));
    EXPECT_LT(stream.size(), 100000u);
    EXPECT_EQ(InflateBytes(stream, 1000), std::string(1000, '\0'));
}

TEST(InflateTest, FileSectionFeederAndFileWriter)
{
    TempFolder folder;
    std::string text(100000, 'q');
    std::string source = folder.File("source");
    ASSERT_TRUE(WriteFile(source, "prefix" + ZlibCompress(text) + "suffix"));
    FILE* file = fopen(source.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The section skips the 6-byte "prefix" and spans exactly the compressed length, so "suffix"
    // is never fed.
    CCompressorFileSectionFeeder feeder(file, 6, static_cast<int64_t>(ZlibCompress(text).size()));
    {
        CCompressorFileWriter writer(folder.File("out"));
        ASSERT_TRUE(writer.IsOpen());
        CZlibManager::Inflate(feeder, writer);
        EXPECT_TRUE(writer.Close());
    }
    fclose(file);
    EXPECT_EQ(ReadFile(folder.File("out")), text);

    CCompressorFileWriter nowhere(folder.File("no/such/folder/out"));
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_EQ(nowhere.Write("abc", 3), 0u);
}

TEST(InflateTest, CompressedArchiveKinds)
{
    TempFolder folder;
    std::string text = "blob content that repeats, blob content that repeats";
    std::string packed = ZlibCompress(text);
    std::string path = folder.File("blobs");
    ASSERT_TRUE(WriteFile(path, text + packed));
    struct Case {
        int kind;
        long offset;
        size_t stored, bufferSize;
        std::string expected;
    };
    // Kind 0 copies stored bytes, kind 1 inflates the zlib blob right after the text, kind 3
    // yields nothing; a smaller buffer truncates, e.g. 4 or 10 bytes.
    std::vector<Case> cases = {
        {0, 0, text.size(), text.size(), text},
        {0, 0, text.size(), 4, text.substr(0, 4)},
        {1, static_cast<long>(text.size()), packed.size(), text.size(), text},
        {1, static_cast<long>(text.size()), packed.size(), 10, text.substr(0, 10)},
        {3, 0, text.size(), text.size(), ""},
    };
    for (const Case& c : cases) {
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseek(file, c.offset, SEEK_SET), 0);
        std::string buffer(c.bufferSize, '\0');
        CCompressedArchive archive(c.kind);
        archive.Attach(file);
        size_t produced = archive.ReadBlob(&buffer[0], buffer.size(), c.stored);
        archive.Detach();
        fclose(file);
        EXPECT_EQ(buffer.substr(0, produced), c.expected) << c.kind;
    }
    // Never attached, ReadBlob returns 0.
    CCompressedArchive detached(0);
    char byte = 0;
    EXPECT_EQ(detached.ReadBlob(&byte, 1, 1), 0u);
}

} // namespace

/*
 * Implements the feeders, listeners and zlib driver that Inflate.h declares. A feeder hands over
 * compressed bytes in blocks of at most kInputBlock. CZlibManager::Inflate pushes each block
 * through zlib in pieces of kOutputBlock and offers every piece to a listener. The pumping stops
 * at the stream's end, on a zlib fault, when the feeder answers 0, or when a listener takes less
 * than it was offered. CCompressedArchive::ReadBlob joins these parts for one blob: it reads the
 * stored bytes into memory and inflates them through a memory feeder into a writer that stops at
 * the caller's buffer size.
 */
#include "package/Inflate.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace
{

// Fixed buffers, allocated once per call: a section of any size unpacks in
// constant memory when the sink is a file.
constexpr size_t kInputBlock = 16 * 1024;
constexpr size_t kOutputBlock = 32 * 1024;

// The caller's fixed buffer as a sink: takes nothing beyond its size.
class CFixedBufferWriter : public CCompressorListener
{
  public:
    CFixedBufferWriter(void* buffer, size_t size) : m_buffer(static_cast<char*>(buffer)), m_size(size) {}
    size_t Write(const void* data, size_t length) override
    {
        // m_used never exceeds m_size, so the subtraction cannot wrap. Once the buffer is full,
        // every Write answers 0, which the driver takes as a short take and stops. Example: with
        // size 10, used 8 and an offer of 5, it copies 2 and answers 2.
        size_t count = std::min(length, m_size - m_used);
        if (count > 0) {
            memcpy(m_buffer + m_used, data, count);
        }
        m_used += count;
        return count;
    }
    size_t GetUsed() const { return m_used; }

  private:
    char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
};

} // namespace

// A negative length is clamped to 0. A negative start or a failed seek also empties the section,
// so the first Read answers 0.
CCompressorFileSectionFeeder::CCompressorFileSectionFeeder(FILE* file, int64_t sectionStart,
                                                           int64_t sectionLength)
    : m_file(file), m_sectionLength(sectionLength < 0 ? 0 : sectionLength)
{
    if (m_file == nullptr) {
        return;
    }
    int rc = fseeko(m_file, static_cast<off_t>(sectionStart), SEEK_SET);
    if (rc != 0 || sectionStart < 0) {
        // Nothing of a section we cannot reach is delivered.
        m_sectionLength = 0;
    }
}

size_t CCompressorFileSectionFeeder::Read(void* buffer, size_t& length)
{
    // left counts the section bytes not yet delivered. Example: with a length of 100, 90 delivered
    // and 16384 wanted, wanted becomes 10. A short fread at the file's end or on an error delivers
    // fewer bytes, and a later call with got 0 ends the input.
    int64_t left = m_sectionLength - m_delivered;
    if (m_file == nullptr || left <= 0) {
        length = 0;
        return 0;
    }
    size_t wanted = length;
    if (static_cast<int64_t>(wanted) > left) {
        wanted = static_cast<size_t>(left);
    }
    size_t got = fread(buffer, 1, wanted, m_file);
    m_delivered += static_cast<int64_t>(got);
    length = got;
    return got;
}

size_t CCompressorMemoryFeeder::Read(void* buffer, size_t& length)
{
    size_t left = m_size - m_position;
    size_t count = std::min(length, left);
    if (count > 0) {
        memcpy(buffer, m_data + m_position, count);
    }
    m_position += count;
    length = count;
    return count;
}

CCompressorFileWriter::CCompressorFileWriter(const std::string& path) : m_file(fopen(path.c_str(), "wb")) {}

CCompressorFileWriter::~CCompressorFileWriter()
{
    Close();
}

// A second call, or a call after a failed open, only reports the failure already recorded. The
// destructor also calls Close, so a caller who wants the answer must close first.
bool CCompressorFileWriter::Close()
{
    if (m_file == nullptr) {
        return !m_failed;
    }
    int rc = fclose(m_file);
    m_file = nullptr;
    if (rc != 0) {
        m_failed = true;
    }
    return !m_failed;
}

size_t CCompressorFileWriter::Write(const void* data, size_t length)
{
    if (m_file == nullptr) {
        return 0;
    }
    size_t written = fwrite(data, 1, length, m_file);
    // A short fwrite marks the writer as failed. Answering fewer bytes also makes the driver stop
    // pumping.
    if (written != length) {
        m_failed = true;
    }
    return written;
}

size_t CCompressorBufferDynamic::Write(const void* data, size_t length)
{
    // Write never lets m_data grow past m_limit, so room cannot wrap. At the limit it answers 0,
    // which ends the pumping.
    size_t room = m_limit - m_data.size();
    size_t count = std::min(length, room);
    m_data.append(static_cast<const char*>(data), count);
    return count;
}

bool CZlibManager::Inflate(CCompressorFeeder& feeder, CCompressorListener& listener, bool* whole)
{
    if (whole != nullptr) {
        *whole = false;
    }
    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    // When zlib cannot be set up, the answer is still true, with no output and *whole left false.
    int rc = inflateInit(&stream);
    if (rc != Z_OK) {
        return true;
    }
    std::vector<unsigned char> input(kInputBlock);
    std::vector<unsigned char> output(kOutputBlock);

    // Every pass either consumes input or produces output, and a listener
    // that takes less than offered or the end (or a fault) of the stream
    // stops the pumping, so a damaged stream cannot keep us here.
    bool finished = false;
    while (!finished) {
        size_t length = input.size();
        size_t got = feeder.Read(input.data(), length);
        // A feeder at its end stops the pumping even when zlib has not reached Z_STREAM_END, so
        // whole stays false for a cut stream.
        if (got == 0) {
            break;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        for (;;) {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            // Z_SYNC_FLUSH makes zlib hand out everything it has decoded so far. The inner loop
            // repeats while the output block comes back full, because more may still be waiting
            // inside zlib.
            rc = inflate(&stream, Z_SYNC_FLUSH);
            size_t produced = output.size() - stream.avail_out;
            if (produced > 0) {
                size_t taken = listener.Write(output.data(), produced);
                if (taken < produced) {
                    finished = true;
                    break;
                }
            }
            if (rc == Z_STREAM_END) {
                // zlib has compared the stream's Adler-32 by now.
                if (whole != nullptr) {
                    *whole = true;
                }
                finished = true;
                break;
            }
            if (rc == Z_BUF_ERROR) {
                // No progress possible without more input.
                break;
            }
            if (rc != Z_OK) {
                finished = true;
                break;
            }
            // When the input is used up and the output block has room left, zlib holds nothing
            // more, so the next input block is fetched. A full output block instead loops again to
            // drain it.
            if (stream.avail_in == 0 && stream.avail_out != 0) {
                break;
            }
        }
    }
    // This is reached on every path after a successful init, so zlib's state is always released.
    inflateEnd(&stream);
    return true;
}

CCompressedArchive::~CCompressedArchive()
{
    if (m_file != nullptr) {
        fclose(m_file);
    }
}

size_t CCompressedArchive::ReadBlob(void* buffer, size_t bufferSize, size_t storedLength)
{
    if (m_file == nullptr) {
        return 0;
    }
    if (m_kind == 0) {
        // Stored blobs are copied as they are, cut to the buffer's size.
        size_t wanted = std::min(bufferSize, storedLength);
        return fread(buffer, 1, wanted, m_file);
    }
    if (m_kind != 1) {
        return 0;
    }
    // The whole stored length is read into memory even when the buffer is smaller. A short fread
    // just means fewer bytes are inflated.
    std::string stored(storedLength, '\0');
    size_t got = fread(&stored[0], 1, storedLength, m_file);
    CCompressorMemoryFeeder feeder(stored.data(), got);
    CFixedBufferWriter unpacked(buffer, bufferSize);
    CZlibManager::Inflate(feeder, unpacked);
    return unpacked.GetUsed();
}

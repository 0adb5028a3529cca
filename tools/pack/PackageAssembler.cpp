/*
 * Writes the installation executable by appending sections into one CPendingFile: the stub, an
 * optional driver with its frame, the zlib-compressed descriptor, the payload and the locale
 * archive, then a 16-byte trailer of section offsets. CPendingFile counts every byte written, so
 * each offset is just its size taken between sections. It refuses to grow past INT32_MAX because
 * the trailer holds signed 32-bit values. Nothing reaches the output name until Commit renames the
 * finished temporary file; on any exception the destructor deletes it.
 */
#include "PackageAssembler.h"

#include "DriverFrame.h"
#include "PackError.h"
#include "PackFiles.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace pack
{

namespace
{

const size_t kChunk = 1 << 16;

// Executable for everyone the user's umask allows, as a linker would leave it.
mode_t ExecutableMode()
{
    // umask can only be read by setting it, so the old mask is restored at once; with a mask of
    // 022 the result is 0755.
    mode_t mask = umask(0);
    umask(mask);
    return 0777 & ~mask;
}

// The output under construction; removed unless Commit renamed it.
class CPendingFile
{
  public:
    explicit CPendingFile(const std::string& output) : m_output(output)
    {
        // The temporary file sits in the output's own folder, hidden behind a leading dot, so the
        // final rename stays on one file system; for "out/setup" it is "out/.setup.XXXXXX".
        std::string pattern = FolderOf(output) + "/." + BaseName(output) + ".XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        int fd = mkstemp(buffer.data());
        if (fd < 0)
            throw CPackError("cannot write " + output + ": " + strerror(errno));
        m_path = buffer.data();
        m_file = fdopen(fd, "wb");
        if (!m_file) {
            close(fd);
            unlink(m_path.c_str());
            throw CPackError("cannot write " + output + ": " + strerror(errno));
        }
    }

    ~CPendingFile()
    {
        if (m_file)
            fclose(m_file);
        if (!m_committed)
            unlink(m_path.c_str());
    }

    void Write(const void* data, size_t length)
    {
        size_t written = fwrite(data, 1, length, m_file);
        if (written != length)
            throw CPackError("cannot write " + m_output + ": " + strerror(errno));
        // The bytes are already written when the limit trips; the destructor then discards the
        // whole temporary file.
        m_size += static_cast<int64_t>(length);
        if (m_size > INT32_MAX)
            throw CPackError(m_output + " would exceed the package format's 2 GiB");
    }

    int64_t Size() const { return m_size; }

    void Commit()
    {
        // Data is flushed, made executable and synced before the rename, so the output name only
        // ever appears for a fully written file.
        int rc = fflush(m_file);
        if (rc == 0)
            rc = fchmod(fileno(m_file), ExecutableMode());
        if (rc == 0)
            rc = fsync(fileno(m_file));
        // m_file is cleared even when closing fails, so the destructor does not close it again; an
        // uncommitted temporary file is then unlinked there.
        int closed = fclose(m_file);
        m_file = nullptr;
        if (rc != 0 || closed != 0)
            throw CPackError("cannot write " + m_output + ": " + strerror(errno));
        rc = rename(m_path.c_str(), m_output.c_str());
        if (rc != 0)
            throw CPackError("cannot write " + m_output + ": " + strerror(errno));
        m_committed = true;
    }

  private:
    std::string m_output;
    std::string m_path;
    FILE* m_file = nullptr;
    int64_t m_size = 0;
    bool m_committed = false;
};

FILE* OpenInput(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        throw CPackError("cannot read " + path + ": " + strerror(errno));
    return file;
}

// Answers the number of bytes copied; they also go through digest when given.
int64_t CopyFile(const std::string& path, CPendingFile& out, driverframe::CSha256* digest = nullptr)
{
    FILE* in = OpenInput(path);
    std::vector<char> buffer(kChunk);
    int64_t copied = 0;
    try {
        for (;;) {
            size_t got = fread(buffer.data(), 1, buffer.size(), in);
            if (got > 0) {
                out.Write(buffer.data(), got);
                if (digest)
                    digest->Add(buffer.data(), got);
                copied += static_cast<int64_t>(got);
            }
            // A short read ends the loop, whether at end of file or on an error; an empty file
            // copies nothing and answers 0.
            if (got < buffer.size())
                break;
        }
    } catch (...) {
        fclose(in);
        throw;
    }
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed)
        throw CPackError("cannot read " + path);
    return copied;
}

// The driver, then its frame, which ends where the package starts.
void CopyDriver(const std::string& path, CPendingFile& out)
{
    driverframe::CSha256 digest;
    const int64_t length = CopyFile(path, out, &digest);
    if (length == 0)
        throw CPackError("the driver " + path + " is empty");
    unsigned char sum[driverframe::kDigestSize];
    digest.Finish(sum);
    // The frame carries the driver's byte count and its SHA-256 digest, as encoded by
    // driverframe::EncodeFrame.
    const std::string frame = driverframe::EncodeFrame(static_cast<uint64_t>(length), sum);
    out.Write(frame.data(), frame.size());
}

// The descriptor section is one zlib (RFC 1950) stream of the whole file.
void CompressFile(const std::string& path, CPendingFile& out)
{
    FILE* in = OpenInput(path);
    z_stream stream = {};
    int rc = deflateInit(&stream, Z_BEST_COMPRESSION);
    if (rc != Z_OK) {
        fclose(in);
        throw CPackError("cannot compress the descriptor");
    }
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    bool ok = true;
    try {
        int flush = Z_NO_FLUSH;
        while (flush != Z_FINISH) {
            size_t got = fread(input.data(), 1, input.size(), in);
            if (ferror(in)) {
                ok = false;
                break;
            }
            // The first short read, even of zero bytes, switches to Z_FINISH and ends the outer
            // loop. A file of exactly 65536 bytes thus takes one full chunk and then an empty
            // finishing one. An empty file gives just an empty zlib stream.
            flush = got < input.size() ? Z_FINISH : Z_NO_FLUSH;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
            do {
                stream.next_out = output.data();
                stream.avail_out = static_cast<uInt>(output.size());
                rc = deflate(&stream, flush);
                if (rc == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                out.Write(output.data(), output.size() - stream.avail_out);
            } while (stream.avail_out == 0);
            if (!ok)
                break;
        }
    } catch (...) {
        deflateEnd(&stream);
        fclose(in);
        throw;
    }
    deflateEnd(&stream);
    fclose(in);
    if (!ok)
        throw CPackError("cannot compress the descriptor " + path);
}

void PutInt32(unsigned char* at, int64_t value)
{
    // Values fit because Write refuses sizes above INT32_MAX. Bytes go low first, so 0x00012345 is
    // stored as 45 23 01 00.
    uint32_t bits = static_cast<uint32_t>(value);
    at[0] = static_cast<unsigned char>(bits & 0xFF);
    at[1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    at[2] = static_cast<unsigned char>((bits >> 16) & 0xFF);
    at[3] = static_cast<unsigned char>((bits >> 24) & 0xFF);
}

} // namespace

void CPackageAssembler::Assemble(const CPackageParts& parts, const std::string& output)
{
    // Stub and driver are checked before the temporary file is made; descriptor, payload and
    // locale fail later in OpenInput, still naming the file.
    RequireFile(parts.stub, "stub");
    if (!parts.driver.empty())
        RequireFile(parts.driver, "driver");
    if (IsFolder(output))
        throw CPackError("cannot write " + output + ": it is a folder");

    CPendingFile out(output);
    CopyFile(parts.stub, out);
    if (!parts.driver.empty())
        CopyDriver(parts.driver, out);
    // Each start offset is the byte count written so far; with a 100000-byte stub and no driver
    // the descriptor starts at 100000.
    const int64_t descriptorStart = out.Size();
    CompressFile(parts.descriptor, out);
    const int64_t payloadStart = out.Size();
    CopyFile(parts.payload, out);
    const int64_t localeStart = out.Size();
    CopyFile(parts.locale, out);

    unsigned char trailer[16];
    PutInt32(trailer, descriptorStart);
    PutInt32(trailer + 4, descriptorStart);
    PutInt32(trailer + 8, payloadStart);
    PutInt32(trailer + 12, localeStart);
    out.Write(trailer, sizeof trailer);
    out.Commit();
}

} // namespace pack

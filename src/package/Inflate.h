#pragma once
// The small stream kit that unpacks the package's zlib data: sources of
// compressed bytes (feeders), sinks for the unpacked bytes (listeners), the
// driver that pumps one through zlib into the other, and the reader of one
// stored or compressed blob of a keyed tree file. The program only unpacks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CCompressorFeeder
{
  public:
    virtual ~CCompressorFeeder() = default;
    // On entry length holds the most the caller wants, on return the number
    // of bytes delivered, which is also the answer (0 = end of input).
    virtual size_t Read(void* buffer, size_t& length) = 0;
};

// A byte range of an open file (not owned). Construction positions the file
// at the range's start; a failed read simply ends the input.
class CCompressorFileSectionFeeder : public CCompressorFeeder
{
  public:
    CCompressorFileSectionFeeder(FILE* file, int64_t sectionStart, int64_t sectionLength);
    size_t Read(void* buffer, size_t& length) override;

  private:
    FILE* m_file;
    int64_t m_sectionLength;
    int64_t m_delivered = 0;
};

// Bytes in memory (not owned).
class CCompressorMemoryFeeder : public CCompressorFeeder
{
  public:
    CCompressorMemoryFeeder(const void* data, size_t size)
        : m_data(static_cast<const char*>(data)), m_size(size)
    {
    }
    size_t Read(void* buffer, size_t& length) override;

  private:
    const char* m_data;
    size_t m_size;
    size_t m_position = 0;
};

class CCompressorListener
{
  public:
    virtual ~CCompressorListener() = default;
    // Answers the number of bytes taken; fewer than offered ends the pumping.
    virtual size_t Write(const void* data, size_t length) = 0;
};

// A file created (or truncated) at construction and closed by the destructor.
class CCompressorFileWriter : public CCompressorListener
{
  public:
    explicit CCompressorFileWriter(const std::string& path);
    ~CCompressorFileWriter() override;
    CCompressorFileWriter(const CCompressorFileWriter&) = delete;
    CCompressorFileWriter& operator=(const CCompressorFileWriter&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // Closes the file; false when a write or the close failed.
    bool Close();
    size_t Write(const void* data, size_t length) override;

  private:
    FILE* m_file;
    bool m_failed = false;
};

// A growing byte string. With a limit it takes no more than that many bytes
// in total, so that a stream which unpacks to more than it declared cannot
// make us allocate without bound.
class CCompressorBufferDynamic : public CCompressorListener
{
  public:
    explicit CCompressorBufferDynamic(size_t limit = SIZE_MAX) : m_limit(limit) {}
    size_t Write(const void* data, size_t length) override;
    const std::string& GetData() const { return m_data; }
    std::string& GetData() { return m_data; }

  private:
    std::string m_data;
    size_t m_limit;
};

class CZlibManager
{
  public:
    virtual ~CZlibManager() = default;
    // Inflates one zlib (RFC 1950) stream from the feeder into the listener.
    // Always true: a damaged or truncated stream yields short output, and
    // input after the end of the stream is ignored. whole, when given, tells
    // whether the stream reached its end with its checksum matching.
    static bool Inflate(CCompressorFeeder& feeder, CCompressorListener& listener, bool* whole = nullptr);
};

// Reader of one blob of a keyed tree file: kind 0 stored, 1 one zlib stream.
class CCompressedArchive
{
  public:
    explicit CCompressedArchive(int kind) : m_kind(kind) {}
    ~CCompressedArchive();
    CCompressedArchive(const CCompressedArchive&) = delete;
    CCompressedArchive& operator=(const CCompressedArchive&) = delete;

    void Attach(FILE* file) { m_file = file; }
    void Detach() { m_file = nullptr; }

    // Reads storedLength bytes from the attached file's current position and
    // puts at most bufferSize unpacked bytes into the buffer. Answers the
    // bytes produced; 0 for an unknown kind or without a file.
    size_t ReadBlob(void* buffer, size_t bufferSize, size_t storedLength);

  private:
    FILE* m_file = nullptr;
    int m_kind;
};

#pragma once
// The SFTP protocol's wire format (version 3, the one every server speaks):
// the packet types and flags the uploads use, big-endian fields written into
// a request and read from a reply.
#include <cstddef>
#include <cstdint>
#include <string>

namespace sftp
{

enum : uint8_t {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_WRITE = 6,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
};
const uint32_t FXF_WRITE = 0x02;
const uint32_t FXF_CREAT = 0x08;
const uint32_t FXF_TRUNC = 0x10;
const uint32_t ATTR_PERMISSIONS = 0x04;
const uint32_t FX_OK = 0;
const uint32_t FX_FAILURE = 4;

// A big-endian 32-bit field at p: packet lengths and the fields inside.
inline uint32_t GetU32(const char* bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void PutU32(std::string& out, uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

inline void PutU64(std::string& out, uint64_t value)
{
    PutU32(out, uint32_t(value >> 32));
    PutU32(out, uint32_t(value));
}

inline void PutString(std::string& out, const char* data, size_t length)
{
    PutU32(out, uint32_t(length));
    out.append(data, length);
}

inline void PutString(std::string& out, const std::string& text)
{
    PutString(out, text.data(), text.size());
}

// Reads a received packet's fields; any read past its end fails from then on.
class CSftpReader
{
  public:
    explicit CSftpReader(const std::string& packet) : m_data(packet) {}
    bool U32(uint32_t& value)
    {
        if (m_data.size() - m_at < 4) {
            m_at = m_data.size();
            m_ok = false;
            return false;
        }
        value = GetU32(m_data.data() + m_at);
        m_at += 4;
        return true;
    }
    bool U8(uint8_t& value)
    {
        if (m_at >= m_data.size()) {
            m_ok = false;
            return false;
        }
        value = static_cast<uint8_t>(m_data[m_at++]);
        return true;
    }
    bool String(std::string& value)
    {
        uint32_t length = 0;
        if (!U32(length) || m_data.size() - m_at < length) {
            m_ok = false;
            return false;
        }
        value = m_data.substr(m_at, length);
        m_at += length;
        return true;
    }
    bool Ok() const { return m_ok; }

  private:
    const std::string& m_data;
    size_t m_at = 0;
    bool m_ok = true;
};

} // namespace sftp

#pragma once
// Reader of the package appended to the installation executable: finds the
// three sections from the 16-byte trailer at the end of the file.
//
//   [stub][descriptor: zlib][payload: tar.gz or ZIP][locale: tar.gz][trailer]
//   trailer = reserved, descriptor start, payload start, locale start
//             (four 32-bit little-endian signed integers)
#include <cstdint>
#include <string>

class CPackageFile
{
  public:
    explicit CPackageFile(const std::string& path);

    // Reads and checks the trailer. False when the file cannot be read or
    // the section bounds are not inside the file and in order; after a
    // false answer every start and length is zero.
    bool ReadTrailer();
    bool ClearPayload();

    const std::string& GetPath() const { return m_path; }
    int32_t GetDescriptorStart() const { return m_descriptorStart; }
    int32_t GetDescriptorLength() const { return m_descriptorLength; }
    int32_t GetPayloadStart() const { return m_payloadStart; }
    int32_t GetPayloadLength() const { return m_payloadLength; }
    int32_t GetLocaleStart() const { return m_localeStart; }
    int32_t GetLocaleLength() const { return m_localeLength; }

  private:
    std::string m_path;
    int32_t m_descriptorStart = 0;
    int32_t m_descriptorLength = 0;
    int32_t m_payloadStart = 0;
    int32_t m_payloadLength = 0;
    int32_t m_localeStart = 0;
    int32_t m_localeLength = 0;
};

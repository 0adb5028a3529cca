#pragma once
// The archive's own checksums, checked over a whole section before anything
// of it is installed. Reading an archive entry by entry does not see them
// all: the gzip trailer (CRC-32 and length of the whole stream) lies after
// the last entry, and a ZIP member's name is covered by no checksum, only by
// the copy of it in the central directory.
#include <cstdint>
#include <string>

// gzip: every member of the stream inflates without error, its CRC-32 and
// length match, and the section ends where the stream does (zero padding
// aside). False with the reason in English when not.
bool CheckGzipSection(const std::string& path, int64_t start, int64_t length, std::string& reason);

// ZIP: the central directory and the local headers agree (names, sizes,
// CRC-32), their count is the directory's, and every member's data inflates
// to its CRC-32. Encrypted members cannot be checked and count as damage.
bool CheckZipSection(const std::string& path, int64_t start, int64_t length, std::string& reason);

// The ZIP directory alone: its records agree with the local headers (names)
// and with its count. Reads headers only, no member data: cheap enough to
// run before a walk that checks the members' CRC-32 as it reads them.
bool CheckZipDirectorySection(const std::string& path, int64_t start, int64_t length, std::string& reason);

// By the payload kind of PackageSections.h (1 tar.gz, 2 ZIP); any other
// kind has nothing to check.
bool CheckArchiveSection(int kind, const std::string& path, int64_t start, int64_t length,
                         std::string& reason);

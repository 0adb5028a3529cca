#pragma once
// Unpacking the package's sections while the installer core is built.
#include <string>

class CPackageFile;
class CLocaleFiles;

enum EPayloadKind { PAYLOAD_NONE = 0, PAYLOAD_TGZ = 1, PAYLOAD_ZIP = 2 };

// Path of the descriptor file beside the program (programPath is argument 0):
// the program's folder (ProgramFolderOf in PathRules.h) and
// "quarvel_installer_packager_unpack_tmp".
std::string DescriptorFilePath(const std::string& programPath);

// Inflates the descriptor section into descriptorPath. When the installation
// executable cannot be opened nothing is written, the reader's payload is
// cleared and the answer is false. A damaged or cut stream (its Adler-32 not
// reached or not matching) is written as far as it goes and answers false.
bool InflateDescriptorSection(CPackageFile& package, const std::string& descriptorPath);

// Unpacks the locale section below programFolder ("locale-files/..."), sets
// the holder's locale folder (programFolder + "locale-files/") and adds the
// language folders. Entries outside "locale-files/", names that would leave
// it (absolute, "..") and entries that are neither files nor folders (links)
// are refused and fail the unpacking, as do a damaged archive and file data
// cut short, and a gzip stream whose checksum or length does not match.
bool UnpackLocaleSection(const CPackageFile& package, const std::string& programFolder,
                         CLocaleFiles& localeFiles);

EPayloadKind DetectPayloadKind(const CPackageFile& package);

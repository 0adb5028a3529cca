// The installation executable's trailer, the payload kind and the descriptor
// section inflated and read as a keyed tree file. Accepted bounds must lie
// inside the file and in order.
#include "FuzzInput.h"
#include "package/PackageFile.h"
#include "package/PackageSections.h"
#include "package/TreeFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = WriteFuzzInput(data, size);
    if (path.empty()) {
        return 0;
    }
    CPackageFile package(path);
    if (!package.ReadTrailer()) {
        if (package.GetDescriptorStart() != 0 || package.GetLocaleLength() != 0) {
            abort();
        }
        return 0;
    }
    int64_t end = static_cast<int64_t>(size) - 16;
    bool sound = package.GetDescriptorStart() >= 0 && package.GetDescriptorLength() >= 0 &&
                 package.GetPayloadLength() >= 0 && package.GetLocaleLength() >= 0 &&
                 package.GetLocaleStart() + static_cast<int64_t>(package.GetLocaleLength()) == end &&
                 package.GetDescriptorStart() + package.GetDescriptorLength() == package.GetPayloadStart() &&
                 package.GetPayloadStart() + package.GetPayloadLength() == package.GetLocaleStart();
    if (!sound) {
        abort();
    }
    DetectPayloadKind(package);
    std::string descriptor = FuzzOutputPath();
    InflateDescriptorSection(package, descriptor);
    CTreeFile tree;
    tree.Open(descriptor);
    return 0;
}

// The ZIP walk, over the whole input and over a section of it (seeks from
// the end must stay inside the section).
#include "ArchiveWalk.h"
#include "FuzzInput.h"
#include "package/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = WriteFuzzInput(data, size);
    if (path.empty()) {
        return 0;
    }
    CZipArchive archive;
    if (archive.OpenFile(path)) {
        FuzzWalk(archive);
        archive.Close();
    }
    if (size > 2 && archive.Open(path, 1, static_cast<int32_t>(size - 2))) {
        FuzzWalk(archive);
        archive.Close();
    }
    return 0;
}

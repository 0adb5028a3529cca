// The tar.gz walk over a section in the middle of the input.
#include "ArchiveWalk.h"
#include "FuzzInput.h"
#include "package/TGZArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = WriteFuzzInput(data, size);
    if (path.empty()) {
        return 0;
    }
    CTGZArchive archive;
    if (archive.OpenFile(path)) {
        FuzzWalk(archive);
        archive.Close();
    }
    // The same bytes as a section that leaves out the first and last byte.
    if (size > 2 && archive.Open(path, 1, static_cast<int32_t>(size - 2))) {
        FuzzWalk(archive);
        archive.Close();
    }
    return 0;
}

// Walks a payload archive as the upload does: every entry in order, its data
// read to the end. Prints the number of entries and bytes.
//
//   archive_walk <archive> [tgz|zip]     (the kind defaults to the magic)
#include "package/TGZArchive.h"
#include "package/ZipArchive.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Reads the first two bytes: "PK" picks zip, and any other bytes, including a file shorter than
// two bytes, pick tgz. A file that cannot be opened gives an empty string, which main reports as
// an unknown kind.
std::string KindFromMagic(const char* path)
{
    unsigned char magic[2] = {0, 0};
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        return std::string();
    }
    size_t got = fread(magic, 1, sizeof(magic), file);
    fclose(file);
    if (got == 2 && magic[0] == 'P' && magic[1] == 'K') {
        return "zip";
    }
    return "tgz";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s <archive> [tgz|zip]\n", argv[0]);
        return 2;
    }
    // A third argument overrides the magic check; any value other than "zip" or "tgz" ends the run
    // with status 2.
    std::string kind = argc == 3 ? argv[2] : KindFromMagic(argv[1]);
    std::unique_ptr<CArchiveBase> archive;
    if (kind == "zip") {
        archive = std::make_unique<CZipArchive>();
    } else if (kind == "tgz") {
        archive = std::make_unique<CTGZArchive>();
    } else {
        fprintf(stderr, "%s: unknown kind %s\n", argv[0], kind.c_str());
        return 2;
    }
    if (!archive->OpenFile(argv[1])) {
        fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    long entries = 0;
    long long bytes = 0;
    CArchiveEntryInfo entry;
    while (archive->NextItem(entry)) {
        ++entries;
        CArchiveItemBase* item = archive->GetCurrentItem();
        // Each entry's data is read to its end in 64 KiB pieces; a zero or negative Read ends that
        // entry, and an entry with no item is only counted.
        while (item != nullptr) {
            int got = item->Read(buffer.data(), static_cast<int>(buffer.size()));
            if (got <= 0) {
                break;
            }
            bytes += got;
        }
    }
    // The error flag is taken before Close; a damaged archive still prints its counts but exits
    // with 1.
    bool damaged = archive->HadError();
    archive->Close();
    printf("%ld entries, %lld bytes%s\n", entries, bytes, damaged ? " (damaged archive)" : "");
    return damaged ? 1 : 0;
}

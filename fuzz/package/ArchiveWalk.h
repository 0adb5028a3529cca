#pragma once
// Walks an archive as the installer does: every entry read to its end or
// skipped. An entry must never deliver more than its size, and a name must
// fit its record.
#include "package/Archive.h"

#include <cstdlib>
#include <cstring>

inline void FuzzWalk(CArchiveBase& archive)
{
    CArchiveEntryInfo entry;
    char buffer[4096];
    bool skip = false;
    while (archive.NextItem(entry)) {
        if (memchr(entry.name, '\0', sizeof(entry.name)) == nullptr || entry.size < 0) {
            abort();
        }
        skip = !skip;
        if (skip) {
            archive.SkipItem(entry);
            continue;
        }
        CArchiveItemBase* item = archive.GetCurrentItem();
        int64_t total = 0;
        while (item != nullptr) {
            int got = item->Read(buffer, static_cast<int>(sizeof(buffer)));
            if (got <= 0) {
                break;
            }
            total += got;
            if (total > entry.size) {
                abort();
            }
        }
    }
}

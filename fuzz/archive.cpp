// The archive directory: any file opened as the show's archive, and every
// entry it lists read back.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zo3::fuzz::runInput([&] {
        zo3::Archive archive;
        if (!zo3::fuzz::scratchArchiveFile(data, size, archive)) return;
        for (const zo3::ArchiveEntry& entry : zo3::archiveEntries(archive)) {
            zo3::readEntryBytes(archive, entry.name);
        }
    });
    return 0;
}

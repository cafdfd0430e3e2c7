#include "core/common/processmemory.h"

#include <malloc.h>
#include <sqlite3.h>

void setUpProcessMemory()
{
    // Buffers below 32 MiB come from the heap, where freed ones are reused,
    // rather than from maps of their own, which are returned when freed.
    constexpr int kLargestFromHeap = 32 << 20;
    constexpr int kFreedKept = 64 << 20;
    // Nothing to do when either fails: the program runs on as it would have.
    ::mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
    ::mallopt(M_TRIM_THRESHOLD, kFreedKept);
    // Refused once a database was opened: the counts then go on as before.
    ::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

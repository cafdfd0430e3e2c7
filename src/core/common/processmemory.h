#pragma once

// Keeps memory the process freed for its next large buffers instead of
// handing it back to the system at once. A sync moves packs of up to 4 MiB
// through several buffers each (encoded, sealed, kept, read back), and every
// page the system hands out anew costs a fault (about 12 µs a page measured
// on a virtual machine: a 4 MiB buffer costs 12 ms before a byte is written).
// Up to 64 MiB freed stays with the process. Called at the start of main.
void keepFreedMemoryForReuse();

// SQLite counts every allocation it makes under a lock of the whole process,
// for figures this program never reads; a large sync makes millions of them.
// Called at the start of main, before any database is opened.
void skipDatabaseMemoryCounts();

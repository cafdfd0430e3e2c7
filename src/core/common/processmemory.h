#pragma once

// How the process handles memory, set at the start of main, before any
// database is opened:
// - Memory the process freed is kept for its next large buffers instead of
//   being handed back to the system at once. A sync moves packs of up to 4 MiB
//   through several buffers each (encoded, sealed, kept, read back), and every
//   page the system hands out anew costs a fault (about 12 µs a page measured
//   on a virtual machine: a 4 MiB buffer costs 12 ms before a byte is
//   written). Up to 64 MiB freed stays with the process.
// - SQLite keeps no count of its memory: it would count every allocation
//   under a lock of the whole process, for figures this program never reads,
//   and a large sync makes millions of them.
void setUpProcessMemory();

#pragma once

// Keeps the process's memory (typed passwords, keys, entry texts) out of core
// files and out of reach of the user's other processes: no core file is
// written (RLIMIT_CORE 0), and the process is not dumpable, so /proc/PID/mem
// and ptrace need the administrator's rights. Called first in main.
void disableCoreDumps();

#pragma once

#include "report.h"

#include <QString>

// Sync of a large journal through a folder: the first sync beside a .txt
// export with an fsync, a join beside a plain insert of the same rows in one
// transaction, one entry from its save to the other computer's list, and the
// memory of the first sync.
void measureSync(Report& report, int entries, int runs);
// The memory figure, in a process of its own: prints the RSS with the journal
// open, the peak RSS after the first sync and the entry text's size.
int syncMemoryChild(const QString& path, const QString& folder);

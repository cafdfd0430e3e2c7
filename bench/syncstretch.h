#pragma once

#include "report.h"

#include <QString>

// The longest unanswered stretch of the window's thread while SyncService
// syncs a large journal the first time, as the window runs it (the engine in
// its own thread), in a process of its own with no keyring; the target is a
// folder, or a WebDAV address with the password given.
void measureSyncStretch(Report& report, int entries, const QString& location,
                        const QString& serverPassword, const QString& label);
// The child process: sets up sync of the journal to the location, syncs it
// through SyncService while a timer is due every millisecond, and prints the
// longest gap between its runs in ms, then the sync's problems, one a line.
int syncStretchChild(const QString& path, const QString& location, const QString& serverPassword);

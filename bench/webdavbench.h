#pragma once

#include "report.h"

// Sync of a large journal through Apache on 127.0.0.1 (http), started as the
// tests start it: the first sync beside `rclone copy` of the same pack files
// from a local folder to the same server; a join of a second, empty profile
// beside `rclone copy` of those files back to a local folder; one entry from
// its save to the other profile's list; and the longest unanswered stretch of
// the window's thread during a first sync through SyncService. When the server
// or rclone cannot run, one line says why and the rows are left out.
void measureWebDavSync(Report& report, int entries, int runs);

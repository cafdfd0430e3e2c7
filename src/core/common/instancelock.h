#pragma once

#include <QString>

// The lock a running Quillvane holds for its whole run: "quillvane.lock" in the
// user's runtime folder (the temporary folder when there is none). Whatever
// changes the journal file from outside the program takes it first.
QString instanceLockPath();

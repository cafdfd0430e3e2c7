#pragma once

#include <QString>

// The lock a running Quillvane holds for its whole run: "quillvane.lock" in the
// user's runtime folder; when there is none, in "quillvane" in the user's
// cache folder ($XDG_CACHE_HOME, ~/.cache), made 0700. Whatever changes the
// journal file from outside the program takes it first.
QString instanceLockPath();

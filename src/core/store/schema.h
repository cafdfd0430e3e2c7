#pragma once

#include <QString>

// The schema of a new Journal.mdb. The file keeps to stock SQLite so that other
// tools read it: ISO dates and times, no custom collation.
namespace JournalSchema {

inline constexpr int kUserVersion = 1;

// Creates an empty journal database; refuses to touch an existing file.
// Returns an empty text on success, else what went wrong.
QString create(const QString& path);

// Whether a file is a usable journal database (schema present and the
// integrity check passes), read-only. Empty text when it is.
QString check(const QString& path);

} // namespace JournalSchema

#pragma once

#include <QString>

// The schema of a new Journal.mdb. The file keeps to stock SQLite so that other
// tools read it: ISO dates and times, no custom collation.
namespace JournalSchema {

// Version 1: journals, entries and the export view. Version 2 adds each
// journal's keys: the data key wrapped under the password (key_wrap) and under
// the recovery key (recovery_wrap), the X25519 public key and the wrapped
// secret key, and a count of entries sealed to the public key.
inline constexpr int kUserVersion = 2;
inline constexpr int kFirstVersion = 1;

// The statements that turn a version-1 file into the current version; run in
// one transaction.
const char* upgradeToCurrent();

// Creates an empty journal database; refuses to touch an existing file.
// Returns an empty text on success, else what went wrong.
QString create(const QString& path);

// Whether a file is a usable journal database (schema present and the
// integrity check passes). Opens the file read-only and changes no byte: a
// file of an older format is not upgraded, and one with a change a crash
// left unfinished is refused. Empty text when it is usable.
QString check(const QString& path);

} // namespace JournalSchema

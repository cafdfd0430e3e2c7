#pragma once

#include <QString>

// The schema of a new Journal.mdb. The file keeps to stock SQLite so that other
// tools read it: ISO dates and times, no custom collation.
namespace JournalSchema {

// Version 1: journals, entries and the export view. Version 2 adds each
// journal's keys: the data key wrapped under the password (key_wrap) and under
// the recovery key (recovery_wrap), the X25519 public key and the wrapped
// secret key, and a count of entries sealed to the public key. Version 3 adds
// each journal's key history: the keys of its older key versions, wrapped under
// the current data key. Version 4 adds what sync keeps: every journal's and
// entry's sync id and version, the changes not yet sent and what was applied.
// Version 5 adds what the other devices report applying, and the devices
// removed from the vault. Version 6 adds the drafts of the entry dialog.
inline constexpr int kUserVersion = 6;
inline constexpr int kDraftsVersion = 6;
inline constexpr int kReportsVersion = 5;
inline constexpr int kSyncVersion = 4;
inline constexpr int kHistoryVersion = 3;
inline constexpr int kKeysVersion = 2;
inline constexpr int kFirstVersion = 1;

// The statements that turn a file of an older version into the current
// version; run in one transaction.
QByteArray upgradeToCurrent(int fromVersion);
// The same up to a version short of the current one.
QByteArray upgradeStatements(int fromVersion, int toVersion);

// Creates an empty journal database; refuses to touch an existing file.
// Returns an empty text on success, else what went wrong.
QString create(const QString& path);

// Whether a file is a usable journal database (schema present and the
// integrity check passes). Opens the file read-only and changes no byte: a
// file of an older format is not upgraded, and one with a change a crash
// left unfinished is refused. Empty text when it is usable.
QString check(const QString& path);

} // namespace JournalSchema

#pragma once

#include <QString>

// The floor of each workload: the same rows read by a plain sqlite3_step loop,
// with no Qt in between.
namespace Floor {

// Whether the loops read through a map of the file, as the program does
// (PRAGMA mmap_size), or with SQLite's default read calls (the floor).
void setMapped(bool mapped);

// Reads every name of the journal list; returns how many.
int readJournalNames(const QString& databasePath);
// Reads every entry of a journal in list order; returns how many.
int readJournal(const QString& databasePath, const QString& journalId);
// Reads the entries of one date in pane order; returns how many.
int readDate(const QString& databasePath, const QString& journalId, const QString& isoDate);
// Reads every entry and tests the phrase as a plain substring; returns matches.
int searchJournal(const QString& databasePath, const QString& journalId, const QString& phrase);
// Finds the phrase with SQLite's LIKE in the query itself (text, date or
// time), reading the rows that match; returns how many.
int likeSearchJournal(const QString& databasePath, const QString& journalId, const QString& phrase);
// Reads the export rows, builds the export bytes and writes them in one call.
qint64 exportJournal(const QString& databasePath, const QString& journalId, const QString& file);

} // namespace Floor

#include "core/store/schema.h"

#include "core/common/privatefiles.h"
#include "core/store/journalstore.h"

#include <QFileInfo>

#include <QFile>
#include <QStringList>

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace JournalSchema {

namespace {

constexpr char kSchema[] =
    "BEGIN;"
    "CREATE TABLE Journals (journal_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "password TEXT NOT NULL DEFAULT '', key_wrap BLOB, public_key BLOB, secret_key_wrap BLOB, "
    "recovery_wrap BLOB, sealed_entries INTEGER NOT NULL DEFAULT 0, key_history BLOB);"
    "CREATE TABLE Entries (entry_id INTEGER PRIMARY KEY AUTOINCREMENT, journal_id INTEGER NOT "
    "NULL, entry_date TEXT NOT NULL, entry_time TEXT NOT NULL, entry TEXT);"
    "CREATE INDEX Entries_by_journal_date ON Entries (journal_id, entry_date, entry_time);"
    "CREATE VIEW qryJournals AS SELECT journal_id, entry_date, entry_time, entry FROM Entries;";

// What sync keeps beside the journals: each journal's and entry's id and
// version, the changes not yet sent, what was applied from each device, the
// packs made here, and the triggers that note every change, whatever program
// makes it. A re-encryption is noted by no trigger while SyncQuiet holds a
// row (scope 1: entries only; 2: everything). Sync applies what other
// computers sent through a connection that runs no triggers.
constexpr char kSyncTables[] =
    "CREATE TABLE SyncJournals (sync_id BLOB PRIMARY KEY, journal_id INTEGER UNIQUE, "
    "vector BLOB NOT NULL DEFAULT x'', author BLOB NOT NULL DEFAULT x'', "
    "bound INTEGER NOT NULL DEFAULT 1, record BLOB, deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE SyncEntries (sync_id BLOB PRIMARY KEY, entry_id INTEGER UNIQUE, "
    "journal_sync_id BLOB NOT NULL, vector BLOB NOT NULL DEFAULT x'', "
    "author BLOB NOT NULL DEFAULT x'');"
    "CREATE TABLE SyncHeads (entry_sync_id BLOB NOT NULL, vector BLOB NOT NULL, "
    "author BLOB NOT NULL, deleted INTEGER NOT NULL, entry_date TEXT, entry_time TEXT, entry);"
    "CREATE INDEX SyncHeads_by_entry ON SyncHeads (entry_sync_id);"
    "CREATE TABLE SyncOutbox (sync_id BLOB PRIMARY KEY, kind INTEGER NOT NULL, "
    "verbatim INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX SyncOutbox_in_order ON SyncOutbox (kind);"
    "CREATE TABLE SyncApplied (device BLOB PRIMARY KEY, next_sequence INTEGER NOT NULL, "
    "position INTEGER NOT NULL DEFAULT 0, seen TEXT);"
    "CREATE TABLE SyncPacks (sequence INTEGER PRIMARY KEY, bytes BLOB NOT NULL, "
    "uploaded INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE SyncSettings (name TEXT PRIMARY KEY, value);"
    "CREATE TABLE SyncQuiet (scope INTEGER NOT NULL);"
    "INSERT INTO SyncJournals (sync_id, journal_id, bound) "
    "SELECT randomblob(16), journal_id, 0 FROM Journals;"
    "INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id) SELECT "
    "CASE WHEN length(CAST('a' AS BLOB)) = 1 THEN CAST(CAST(substr(replace(e.entry_date, '-', "
    "'') || '00000000', 1, 8) AS BLOB) || randomblob(8) AS BLOB) ELSE randomblob(16) END, "
    "e.entry_id, j.sync_id FROM Entries e JOIN SyncJournals j ON j.journal_id = e.journal_id;"
    "INSERT INTO SyncOutbox (sync_id, kind) SELECT sync_id, 1 FROM SyncJournals;"
    "INSERT INTO SyncOutbox (sync_id, kind) SELECT sync_id, 2 FROM SyncEntries;"
    "CREATE TRIGGER SyncJournalAdded AFTER INSERT ON Journals "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet WHERE scope = 2) BEGIN "
    "INSERT INTO SyncJournals (sync_id, journal_id) VALUES (randomblob(16), NEW.journal_id); "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 1 FROM SyncJournals WHERE journal_id = NEW.journal_id; END;"
    "CREATE TRIGGER SyncJournalChanged AFTER UPDATE OF name, password, key_wrap, public_key, "
    "secret_key_wrap, recovery_wrap, key_history ON Journals "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet WHERE scope = 2) BEGIN "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 1 FROM SyncJournals WHERE journal_id = NEW.journal_id; END;"
    "CREATE TRIGGER SyncJournalRemoved AFTER DELETE ON Journals "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet WHERE scope = 2) BEGIN "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 1 FROM SyncJournals WHERE journal_id = OLD.journal_id; "
    "UPDATE SyncJournals SET journal_id = NULL WHERE journal_id = OLD.journal_id; END;"
    "CREATE TRIGGER SyncEntryChanged AFTER UPDATE OF entry_date, entry_time, entry ON Entries "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet) BEGIN "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 2 FROM SyncEntries WHERE entry_id = NEW.entry_id; END;"
    "CREATE TRIGGER SyncEntryRemoved AFTER DELETE ON Entries "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet) BEGIN "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 2 FROM SyncEntries WHERE entry_id = OLD.entry_id; "
    "UPDATE SyncEntries SET entry_id = NULL WHERE entry_id = OLD.entry_id; END;"
    "CREATE TRIGGER SyncEntryForgotten AFTER DELETE ON Entries "
    "WHEN EXISTS (SELECT 1 FROM SyncQuiet) BEGIN "
    "UPDATE SyncEntries SET entry_id = NULL WHERE entry_id = OLD.entry_id; END;";

// How far each other device reports having applied each device's packs, and
// the devices removed from the vault, whose packs are no longer applied.
// A journal's keys of password changes that lost to one made at the same time
// on another computer (outranked_keys, kept here only), and the key sets that
// such computers handed to its keys (key_handovers, synced): no key is ever
// dropped.
constexpr char kReportTables[] =
    "CREATE TABLE SyncReports (reporter BLOB NOT NULL, device BLOB NOT NULL, "
    "through INTEGER NOT NULL, PRIMARY KEY (reporter, device));"
    "CREATE TABLE SyncRemoved (device BLOB PRIMARY KEY);"
    "ALTER TABLE Journals ADD COLUMN outranked_keys BLOB;"
    "ALTER TABLE Journals ADD COLUMN key_handovers BLOB;"
    "DROP TRIGGER IF EXISTS SyncJournalChanged;"
    "DROP TRIGGER IF EXISTS SyncEntryAdded;"
    // An entry's sync id begins with its date (eight digits), then 64 random
    // bits: the ids of entries of near dates lie together, and a computer that
    // applies them in id order writes few pages of its indexes. (A file in
    // UTF-16, where text bytes differ, gets 128 random bits.)
    "CREATE TRIGGER SyncEntryAdded AFTER INSERT ON Entries "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet) BEGIN "
    "INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id) SELECT "
    "CASE WHEN length(CAST('a' AS BLOB)) = 1 THEN CAST(CAST(substr(replace(NEW.entry_date, '-', "
    "'') || '00000000', 1, 8) AS BLOB) || randomblob(8) AS BLOB) ELSE randomblob(16) END, "
    "NEW.entry_id, sync_id FROM SyncJournals WHERE journal_id = NEW.journal_id; "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 2 FROM SyncEntries WHERE entry_id = NEW.entry_id; END;"
    "CREATE TRIGGER SyncJournalChanged AFTER UPDATE OF name, password, key_wrap, public_key, "
    "secret_key_wrap, recovery_wrap, key_history, key_handovers ON Journals "
    "WHEN NOT EXISTS (SELECT 1 FROM SyncQuiet WHERE scope = 2) BEGIN "
    "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
    "SELECT sync_id, 1 FROM SyncJournals WHERE journal_id = NEW.journal_id; END;";

// What the entry dialog holds while it is open, kept every few seconds so that
// a crash loses nothing typed: one row per open dialog, the text stored as an
// entry's is (encrypted or sealed in a journal with a password). No trigger
// notes a draft for sync; a journal removed here takes its drafts with it.
constexpr char kDraftTables[] =
    "CREATE TABLE Drafts (draft_id INTEGER PRIMARY KEY AUTOINCREMENT, journal_id INTEGER NOT "
    "NULL, entry_id INTEGER, entry_date TEXT NOT NULL, entry_time TEXT NOT NULL, entry, "
    "kept_at TEXT NOT NULL);"
    "CREATE TRIGGER DraftsOfRemovedJournal AFTER DELETE ON Journals BEGIN "
    "DELETE FROM Drafts WHERE journal_id = OLD.journal_id; END;";

} // namespace

QByteArray upgradeToCurrent(int fromVersion)
{
    return upgradeStatements(fromVersion, kUserVersion);
}

QByteArray upgradeStatements(int fromVersion, int toVersion)
{
    QByteArray statements;
    if (fromVersion < kKeysVersion)
        statements += "ALTER TABLE Journals ADD COLUMN key_wrap BLOB;"
                      "ALTER TABLE Journals ADD COLUMN public_key BLOB;"
                      "ALTER TABLE Journals ADD COLUMN secret_key_wrap BLOB;"
                      "ALTER TABLE Journals ADD COLUMN recovery_wrap BLOB;"
                      "ALTER TABLE Journals ADD COLUMN sealed_entries INTEGER NOT NULL DEFAULT 0;";
    if (fromVersion < kHistoryVersion && toVersion >= kHistoryVersion)
        statements += "ALTER TABLE Journals ADD COLUMN key_history BLOB;";
    if (fromVersion < kSyncVersion && toVersion >= kSyncVersion)
        statements += kSyncTables;
    if (fromVersion < kReportsVersion && toVersion >= kReportsVersion)
        statements += kReportTables;
    if (fromVersion < kDraftsVersion && toVersion >= kDraftsVersion)
        statements += kDraftTables;
    statements += "PRAGMA user_version = " + QByteArray::number(toVersion) + ';';
    return statements;
}

QString create(const QString& path)
{
    if (QFileInfo::exists(path))
        return QStringLiteral("%1 already exists; it was left as it is.").arg(path);
    // Made 0600 first: SQLite would create it 0644 less the umask, and its
    // rollback journal takes the file's mode.
    const QString problem = PrivateFiles::createEmpty(path);
    if (!problem.isEmpty())
        return QStringLiteral("Cannot create %1: %2").arg(path, problem);
    try {
        SQLite::Database database(QFile::encodeName(path).constData(), SQLite::OPEN_READWRITE);
        const QByteArray statements = QByteArray(kSchema) + kSyncTables + kReportTables
            + kDraftTables + "PRAGMA user_version = " + QByteArray::number(kUserVersion)
            + ";COMMIT;";
        database.exec(statements.constData());
    } catch (const SQLite::Exception& failure) {
        QFile::remove(path);
        return QStringLiteral("Cannot create %1: %2")
            .arg(path, QString::fromUtf8(failure.getErrorStr()));
    }
    return {};
}

QString check(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("%1 not found.").arg(path);
    // Read-only throughout: a check changes no byte, neither by an upgrade nor
    // by rolling back a change a crash left unfinished.
    const QByteArray fileName = QFile::encodeName(path);
    try {
        SQLite::Database database(fileName.constData(), SQLite::OPEN_READONLY);
        database.execAndGet("SELECT count(*) FROM sqlite_master");
    } catch (const SQLite::Exception& failure) {
        if (failure.getExtendedErrorCode() == SQLITE_READONLY_ROLLBACK)
            return QStringLiteral("%1 holds a change that was not finished when a program "
                                  "stopped; it was left as it is. Open it in Quillvane once, "
                                  "which takes the change back, then check it again.")
                .arg(path);
    }
    {
        JournalStore store;
        try {
            store.open(path, JournalStore::Upgrade::No, JournalStore::Access::ReadOnly);
        } catch (const StoreError& error) {
            return error.description();
        }
    }
    QStringList findings;
    try {
        SQLite::Database database(fileName.constData(), SQLite::OPEN_READONLY);
        SQLite::Statement query(database, "PRAGMA integrity_check");
        while (query.executeStep())
            findings.append(QString::fromUtf8(query.getColumn(0).getText()));
    } catch (const SQLite::Exception& failure) {
        return QStringLiteral("Cannot open %1: %2")
            .arg(path, QString::fromUtf8(failure.getErrorStr()));
    }
    if (findings != QStringList{QStringLiteral("ok")})
        return QStringLiteral("%1 is damaged: %2").arg(path, findings.join(u"; "));
    return {};
}

} // namespace JournalSchema

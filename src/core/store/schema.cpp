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
    "CREATE VIEW qryJournals AS SELECT journal_id, entry_date, entry_time, entry FROM Entries;"
    "PRAGMA user_version = 3;"
    "COMMIT;";

} // namespace

QByteArray upgradeToCurrent(int fromVersion)
{
    QByteArray statements;
    if (fromVersion < kKeysVersion)
        statements += "ALTER TABLE Journals ADD COLUMN key_wrap BLOB;"
                      "ALTER TABLE Journals ADD COLUMN public_key BLOB;"
                      "ALTER TABLE Journals ADD COLUMN secret_key_wrap BLOB;"
                      "ALTER TABLE Journals ADD COLUMN recovery_wrap BLOB;"
                      "ALTER TABLE Journals ADD COLUMN sealed_entries INTEGER NOT NULL DEFAULT 0;";
    if (fromVersion < kUserVersion)
        statements += "ALTER TABLE Journals ADD COLUMN key_history BLOB;"
                      "PRAGMA user_version = 3;";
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
        database.exec(kSchema);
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

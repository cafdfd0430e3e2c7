#include "core/store/schema.h"

#include "core/store/journalstore.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace JournalSchema {

namespace {

constexpr char kSchema[] =
    "BEGIN;"
    "CREATE TABLE Journals (journal_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "password TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE Entries (entry_id INTEGER PRIMARY KEY AUTOINCREMENT, journal_id INTEGER NOT "
    "NULL, entry_date TEXT NOT NULL, entry_time TEXT NOT NULL, entry TEXT);"
    "CREATE INDEX Entries_by_journal_date ON Entries (journal_id, entry_date, entry_time);"
    "CREATE VIEW qryJournals AS SELECT journal_id, entry_date, entry_time, entry FROM Entries;"
    "PRAGMA user_version = 1;"
    "COMMIT;";

struct CloseConnection {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

Connection openFile(const QString& path, int flags, QString* problem)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        *problem = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory");
        connection.reset();
    }
    return connection;
}

} // namespace

QString create(const QString& path)
{
    if (QFileInfo::exists(path))
        return QStringLiteral("%1 already exists; it was left as it is.").arg(path);
    QString problem;
    Connection connection = openFile(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, &problem);
    if (!connection)
        return QStringLiteral("Cannot create %1: %2").arg(path, problem);
    char* message = nullptr;
    if (sqlite3_exec(connection.get(), kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        problem = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        connection.reset();
        QFile::remove(path);
        return QStringLiteral("Cannot create %1: %2").arg(path, problem);
    }
    return {};
}

QString check(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("%1 not found.").arg(path);
    {
        JournalStore store;
        try {
            store.open(path);
        } catch (const StoreError& error) {
            return error.description();
        }
    }
    QString problem;
    Connection connection = openFile(path, SQLITE_OPEN_READONLY, &problem);
    if (!connection)
        return QStringLiteral("Cannot open %1: %2").arg(path, problem);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection.get(), "PRAGMA integrity_check", -1, &raw, nullptr)
        != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(connection.get()));
    QStringList findings;
    while (sqlite3_step(raw) == SQLITE_ROW)
        findings.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0))));
    sqlite3_finalize(raw);
    if (findings != QStringList{QStringLiteral("ok")})
        return QStringLiteral("%1 is damaged: %2").arg(path, findings.join(u"; "));
    return {};
}

} // namespace JournalSchema

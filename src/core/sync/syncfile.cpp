#include "core/sync/syncfile.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/sync/changepack.h"
#include "core/sync/syncrows.h"
#include "core/sync/syncvault.h"

#include <QFile>

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

using namespace SyncRows;

namespace {

// sync_bumped(vector, device): the version vector with the device's counter
// one higher, as a cut sends it.
void bumpedVector(sqlite3_context* context, int, sqlite3_value** arguments)
{
    VersionVector vector = decodedVector(blobArgument(arguments[0]));
    vector.bump(SyncId::fromBytes(blobArgument(arguments[1])));
    const QByteArray bytes = encodedVector(vector);
    sqlite3_result_blob(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

} // namespace

FreedWithoutWiping::FreedWithoutWiping(SQLite::Database& database)
    : m_database(database)
{
    m_database.exec("PRAGMA secure_delete = FAST");
}

FreedWithoutWiping::~FreedWithoutWiping()
{
    try {
        m_database.exec("PRAGMA secure_delete = ON");
    } catch (const SQLite::Exception&) {
    }
}

namespace SyncFile {

std::unique_ptr<SQLite::Database> openConnection(const QString& journalPath)
{
    // Through the store first: an older file is upgraded, after a copy.
    {
        JournalStore store;
        Backups::openStore(store, journalPath);
        if (store.formatVersion() < JournalSchema::kReportsVersion)
            throw SyncError(QStringLiteral("%1 has an older format that could not be upgraded; "
                                           "it cannot sync.")
                                .arg(journalPath));
    }
    // One thread at a time uses the connection: it needs no lock of its own.
    auto database =
        std::make_unique<SQLite::Database>(QFile::encodeName(journalPath).constData(),
                                           SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 10000);
    // What this connection writes into journals and entries arrived from
    // other computers: no trigger notes it as a change made here.
    if (sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr)
        != SQLITE_OK)
        throw SyncError(QStringLiteral("%1 could not be opened for sync.").arg(journalPath));
    // A sync reads and writes much of the file: its pages stay at hand.
    database->exec("PRAGMA cache_size = -16384");
    // What undoes part of a transaction stays in memory: it holds pages of
    // the file, which never go to a temporary file.
    database->exec("PRAGMA temp_store = MEMORY");
    // Entries and journals that sync removes are overwritten, as the window's.
    database->exec("PRAGMA secure_delete = ON");
    database->createFunction("sync_bumped", 2, true, nullptr, bumpedVector);
    return database;
}

std::optional<QByteArray> setting(SQLite::Database& database, const char* name)
{
    SQLite::Statement query(database, "SELECT value FROM SyncSettings WHERE name = ?");
    query.bind(1, name);
    if (!query.executeStep())
        return std::nullopt;
    return blobOf(query.getColumn(0));
}

void storeSetting(SQLite::Database& database, const char* name, QByteArrayView value)
{
    SQLite::Statement update(database,
                             "INSERT OR REPLACE INTO SyncSettings (name, value) VALUES (?, ?)");
    update.bind(1, name);
    bindBlob(update, 2, value);
    update.exec();
}

void storeSetting(SQLite::Database& database, const char* name, qint64 value)
{
    SQLite::Statement update(database,
                             "INSERT OR REPLACE INTO SyncSettings (name, value) VALUES (?, ?)");
    update.bind(1, name);
    update.bind(2, static_cast<int64_t>(value));
    update.exec();
}

std::optional<SyncSettings> readSettings(SQLite::Database& database)
{
    const std::optional<QByteArray> vault = setting(database, "vault");
    const std::optional<QByteArray> device = setting(database, "device");
    const std::optional<QByteArray> target = setting(database, "target");
    if (!vault || !device || !target)
        return std::nullopt;
    return SyncSettings{SyncId::fromBytes(*vault), SyncId::fromBytes(*device),
                        QString::fromUtf8(*target)};
}

void startSync(SQLite::Database& database, const SyncId& vault, const QString& target)
{
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    storeSetting(database, "vault", vault.view());
    storeSetting(database, "device", SyncId::random().view());
    storeSetting(database, "target", target.toUtf8());
    storeSetting(database, "next_sequence", 1);
    storeSetting(database, "sent_any", 0);
    forgetDeviceMarks(database);
    transaction.commit();
}

void forgetDeviceMarks(SQLite::Database& database)
{
    database.exec("DELETE FROM SyncSettings WHERE name IN ('removed_by', 'bridged_gap')");
}

qint64 settingInt(SQLite::Database& database, const char* name, qint64 missing)
{
    SQLite::Statement query(database, "SELECT value FROM SyncSettings WHERE name = ?");
    query.bind(1, name);
    return query.executeStep() ? query.getColumn(0).getInt64() : missing;
}

} // namespace SyncFile

qint64 SyncContext::settingInt(const char* name, qint64 missing) const
{
    return SyncFile::settingInt(database, name, missing);
}

void SyncContext::setSetting(const char* name, qint64 value) const
{
    SyncFile::storeSetting(database, name, value);
}

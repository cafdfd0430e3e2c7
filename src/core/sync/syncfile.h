#pragma once

#include "core/sync/synccontext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

// The sync's own connection to the journal file and the settings sync keeps
// in it (SyncSettings: a name and a value a row).
namespace SyncFile {

// The file is opened through the store first, so that an older one is
// upgraded after a copy; the connection then runs no triggers: what it writes
// arrived from other computers and is no change made here.
std::unique_ptr<SQLite::Database> openConnection(const QString& journalPath);

std::optional<SyncSettings> readSettings(SQLite::Database& database);
// The file syncs with the vault through the target, under a new device id,
// with nothing sent yet.
void startSync(SQLite::Database& database, const SyncId& vault, const QString& target);

// What the file noted of its device id: removed by another computer, a gap
// bridged. A new device id begins without them.
void forgetDeviceMarks(SQLite::Database& database);

std::optional<QByteArray> setting(SQLite::Database& database, const char* name);
qint64 settingInt(SQLite::Database& database, const char* name, qint64 missing = 0);
void storeSetting(SQLite::Database& database, const char* name, QByteArrayView value);
void storeSetting(SQLite::Database& database, const char* name, qint64 value);

} // namespace SyncFile

// While it lives, deleted rows are freed without being overwritten: for rows
// of sealed bytes or of ids and versions only, which need no wiping, and whose
// pages would otherwise be written twice more (to the rollback journal, then
// as zeros).
class FreedWithoutWiping {
public:
    explicit FreedWithoutWiping(SQLite::Database& database);
    ~FreedWithoutWiping();
    FreedWithoutWiping(const FreedWithoutWiping&) = delete;
    FreedWithoutWiping& operator=(const FreedWithoutWiping&) = delete;

private:
    SQLite::Database& m_database;
};

#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/syncid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class SyncTarget;
namespace SQLite {
class Database;
}

// What the parts of one sync share: the sync's own connection to the file,
// where the file syncs to, the vault key and the clock. The engine owns it;
// each part is built with it.

// Where a file syncs to, as it keeps it.
struct SyncSettings {
    SyncId vault;
    SyncId device;
    QString target; // a folder
};

// What one sync did.
struct SyncOutcome {
    qint64 sent = 0; // versions written to the target
    qint64 applied = 0; // versions of other devices that changed the file
    qint64 conflictCopies = 0; // copies made of concurrent changes
    QStringList notices; // what the user should know, no failure
    QStringList problems; // what stopped some of the sync
    std::vector<qint64> keyedJournals; // journals whose new keys sealed their texts here
};

struct SyncContext {
    QString journalPath;
    SQLite::Database& database;
    SyncTarget& target;
    const JournalCrypto::SecretBytes& vaultKey;
    // The device id changes when the file turns out to be a copy.
    SyncSettings settings;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // A number sync keeps in the file (SyncFile).
    qint64 settingInt(const char* name, qint64 missing = 0) const;
    void setSetting(const char* name, qint64 value) const;
};

#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/store/sqlvalues.h"
#include "core/sync/changepack.h"
#include "core/sync/entryheads.h"
#include "core/sync/syncid.h"
#include "core/sync/versionvector.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_value;

// How sync reads and binds the values of its rows: sync ids, version vectors
// and the journal columns that travel with a journal's version, beside the
// values every table reads and binds alike.
namespace SyncRows {

// The kinds of change the outbox notes.
inline constexpr int kJournalKind = 1;
inline constexpr int kEntryKind = 2;

// The values every table reads and binds alike (core/store/sqlvalues.h).
using Sql::bindBlob;
using Sql::bindOptionalBlob;
using Sql::bindOptionalRowId;
using Sql::bindText;
using Sql::bindTextInPlace;
using Sql::blobArgument;
using Sql::blobOf;
using Sql::textAsStored;

inline void bindId(SQLite::Statement& statement, int index, const SyncId& id)
{
    bindBlob(statement, index, id.view());
}

inline SyncId idOf(const SQLite::Column& column)
{
    return SyncId::fromBytes(blobOf(column));
}

inline VersionVector vectorOf(const SQLite::Column& column)
{
    return decodedVector(blobOf(column));
}

inline void bindVector(SQLite::Statement& statement, int index, const VersionVector& vector)
{
    bindBlob(statement, index, encodedVector(vector));
}

// The password column of a journal version: the mark of keys, or empty.
QString storedPasswordFor(const JournalCrypto::StoredKeys& keys);
// What SyncJournals keeps of a journal's last live version, to bring it back
// when a change arrives after it was deleted here; nothing for a deletion.
QByteArray recordOf(const JournalVersion& version);
// A journal with a password that has no keys yet (an older file's, before its
// first unlock): neither it nor its entries leave this computer.
bool isWithoutKeys(const QString& password, const QByteArray& keyWrap);

} // namespace SyncRows

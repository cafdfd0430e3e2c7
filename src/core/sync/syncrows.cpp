#include "core/sync/syncrows.h"

#include "core/store/journalstore.h"

#include <sqlite3.h>

#include <cstring>

namespace SyncRows {

QByteArray blobOf(const SQLite::Column& column)
{
    if (column.isNull())
        return {};
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

QString textOf(const SQLite::Column& column)
{
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

void bindBlob(SQLite::Statement& statement, int index, QByteArrayView bytes)
{
    if (bytes.isNull())
        statement.bind(index, "", 0); // an empty blob, not NULL
    else
        statement.bind(index, bytes.data(), int(bytes.size()));
}

void bindOptionalBlob(SQLite::Statement& statement, int index, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, bytes.constData(), int(bytes.size()));
}

void bindId(SQLite::Statement& statement, int index, const SyncId& id)
{
    bindBlob(statement, index, id.view());
}

void bindText(SQLite::Statement& statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    statement.bind(index, std::string(utf8.constData(), std::size_t(utf8.size())));
}

// Bound without a copy: the bytes must outlive the statement's run. A text
// holding a NUL would be cut at it, so it goes as a copy of all its bytes.
void bindTextInPlace(SQLite::Statement& statement, int index, const QByteArray& utf8)
{
    if (std::memchr(utf8.constData(), 0, std::size_t(utf8.size())) == nullptr)
        statement.bindNoCopy(index, utf8.constData());
    else
        statement.bind(index, std::string(utf8.constData(), std::size_t(utf8.size())));
}

void bindOptionalRow(SQLite::Statement& statement, int index, std::optional<qint64> rowId)
{
    if (rowId)
        statement.bind(index, static_cast<int64_t>(*rowId));
    else
        statement.bind(index);
}

SyncId idOf(const SQLite::Column& column)
{
    return SyncId::fromBytes(blobOf(column));
}

VersionVector vectorOf(const SQLite::Column& column)
{
    return decodedVector(blobOf(column));
}

void bindVector(SQLite::Statement& statement, int index, const VersionVector& vector)
{
    bindBlob(statement, index, encodedVector(vector));
}

QByteArrayView blobArgument(sqlite3_value* value)
{
    const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
    return QByteArrayView(data, sqlite3_value_bytes(value));
}
QString storedPasswordFor(const JournalCrypto::StoredKeys& keys)
{
    return keys.passwordWrap.isEmpty() ? QString() : QString::fromUtf16(kCheckedByKeys);
}

QByteArray recordOf(const JournalVersion& version)
{
    if (version.deleted)
        return {};
    return ChangePack::encodeBody(ChangePack::Body{{version}, {}});
}

bool isWithoutKeys(const QString& password, const QByteArray& keyWrap)
{
    return !password.isEmpty() && keyWrap.isEmpty();
}

} // namespace SyncRows

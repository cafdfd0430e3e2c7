#pragma once

// Values into and out of SQLite statements, for the parts of core that keep
// statements of their own: how a text, a blob, a row id or a missing value is
// bound, how a column is read back, and an insert of many rows at once. The
// small ones are inline: walks call them for every row.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sqlite3.h>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sql {

// Reading a row.

// A column's bytes, copied; an empty (null) array for NULL or an empty blob.
inline QByteArray blobOf(const SQLite::Column& column)
{
    if (column.isNull())
        return {};
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

// The same for a statement's column.
inline QByteArray blobOf(const SQLite::Statement& statement, int column)
{
    return blobOf(statement.getColumn(column));
}

// A text column's UTF-8 (SQLite's conversion, whatever the file's own
// encoding), not copied: valid until the statement moves on. Empty for NULL.
inline QByteArrayView utf8Of(const SQLite::Statement& statement, int column)
{
    const SQLite::Column value = statement.getColumn(column);
    const char* text = value.getText();
    return QByteArrayView(text, value.getBytes());
}

// A text column as characters, through utf8Of: empty, not null, for NULL.
inline QString textOf(const SQLite::Statement& statement, int column)
{
    return QString::fromUtf8(utf8Of(statement, column));
}

// A text column read through its bytes (the blob accessor) as UTF-8: in a
// file kept in UTF-8, textOf's text, but a null text for NULL.
inline QString textAsStored(const SQLite::Column& column)
{
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

// A value that is either text (as UTF-8, whatever the file's own encoding) or
// a blob, not copied: valid until the statement moves on. Anything but a blob
// reads as text.
struct StoredValue {
    QByteArrayView bytes;
    bool isText;
};
inline StoredValue storedValue(const SQLite::Statement& statement, int column)
{
    const SQLite::Column value = statement.getColumn(column);
    if (value.getType() == SQLITE_BLOB)
        return {QByteArrayView(static_cast<const char*>(value.getBlob()), value.getBytes()), false};
    const char* text = value.getText();
    return {QByteArrayView(text, value.getBytes()), true};
}

// An argument of an SQL function as bytes, not copied: valid while the
// function runs.
inline QByteArrayView blobArgument(sqlite3_value* value)
{
    const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
    return QByteArrayView(data, sqlite3_value_bytes(value));
}

// Binding.

inline void bindRowId(SQLite::Statement& statement, int index, qint64 id)
{
    statement.bind(index, static_cast<int64_t>(id));
}

// A row id, or NULL when there is none.
inline void bindOptionalRowId(SQLite::Statement& statement, int index, std::optional<qint64> rowId)
{
    if (rowId)
        statement.bind(index, static_cast<int64_t>(*rowId));
    else
        statement.bind(index);
}

// A text as a copy of its UTF-8; a null text binds an empty one, not NULL.
inline void bindText(SQLite::Statement& statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    statement.bind(index, std::string(utf8.constData(), std::size_t(utf8.size())));
}

// A text bound without a copy: the bytes must outlive the statement's run. A
// text holding a NUL would be cut at it, so it goes as a copy of all its bytes.
inline void bindTextInPlace(SQLite::Statement& statement, int index, const QByteArray& utf8)
{
    if (std::memchr(utf8.constData(), 0, std::size_t(utf8.size())) == nullptr)
        statement.bindNoCopy(index, utf8.constData());
    else
        statement.bind(index, std::string(utf8.constData(), std::size_t(utf8.size())));
}

// Bytes as a blob, copied; no bytes (null or empty) bind an empty blob, never
// NULL.
inline void bindBlob(SQLite::Statement& statement, int index, QByteArrayView bytes)
{
    if (bytes.isNull())
        statement.bind(index, "", 0); // an empty blob, not NULL
    else
        statement.bind(index, bytes.data(), int(bytes.size()));
}

// Bytes as a blob, copied, or NULL when there are none.
inline void bindOptionalBlob(SQLite::Statement& statement, int index, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, bytes.constData(), int(bytes.size()));
}

// An insert of many rows a statement, its statements prepared when first
// used; rows short of a whole statement go one a statement. Each row is bound
// by bindRow(statement, index of its first column, row).
class RowsAtOnce {
public:
    static constexpr int kRows = 50;

    // `insert` is the statement up to its VALUES: "INSERT INTO T (a, b)".
    RowsAtOnce(SQLite::Database& database, const char* insert, int columns);

    template <typename Row, typename BindRow>
    void write(const std::vector<const Row*>& rows, const BindRow& bindRow)
    {
        std::size_t at = 0;
        for (; rows.size() - at >= std::size_t(kRows); at += kRows) {
            SQLite::Statement& many = prepared(m_many, kRows);
            for (int row = 0; row < kRows; ++row)
                bindRow(many, row * m_columns + 1, *rows[at + std::size_t(row)]);
            many.exec();
            many.reset();
        }
        for (; at < rows.size(); ++at) {
            SQLite::Statement& one = prepared(m_one, 1);
            bindRow(one, 1, *rows[at]);
            one.exec();
            one.reset();
        }
    }

    void reset();

private:
    SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& statement, int rows);
    std::string placeholders() const;

    SQLite::Database& m_database;
    std::string m_insert;
    int m_columns;
    std::unique_ptr<SQLite::Statement> m_many;
    std::unique_ptr<SQLite::Statement> m_one;
};

} // namespace Sql

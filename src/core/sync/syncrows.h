#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/changepack.h"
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
// and the journal columns that travel with a journal's version.
namespace SyncRows {

// The kinds of change the outbox notes.
inline constexpr int kJournalKind = 1;
inline constexpr int kEntryKind = 2;

QByteArray blobOf(const SQLite::Column& column);
QString textOf(const SQLite::Column& column);
// An empty view binds an empty blob, not NULL.
void bindBlob(SQLite::Statement& statement, int index, QByteArrayView bytes);
// An empty array binds NULL.
void bindOptionalBlob(SQLite::Statement& statement, int index, const QByteArray& bytes);
void bindText(SQLite::Statement& statement, int index, const QString& text);
// Bound without a copy: the bytes must outlive the statement's run.
void bindTextInPlace(SQLite::Statement& statement, int index, const QByteArray& utf8);
void bindOptionalRow(SQLite::Statement& statement, int index, std::optional<qint64> rowId);
QByteArrayView blobArgument(sqlite3_value* value);

void bindId(SQLite::Statement& statement, int index, const SyncId& id);
SyncId idOf(const SQLite::Column& column);
VersionVector vectorOf(const SQLite::Column& column);
void bindVector(SQLite::Statement& statement, int index, const VersionVector& vector);

// The password column of a journal version: the mark of keys, or empty.
QString storedPasswordFor(const JournalCrypto::StoredKeys& keys);
// What SyncJournals keeps of a journal's last live version, to bring it back
// when a change arrives after it was deleted here; nothing for a deletion.
QByteArray recordOf(const JournalVersion& version);
// A journal with a password that has no keys yet (an older file's, before its
// first unlock): neither it nor its entries leave this computer.
bool isWithoutKeys(const QString& password, const QByteArray& keyWrap);

// An insert of many rows a statement, its statements prepared when first
// used; rows short of a whole statement go one a statement. Each row is bound
// by bindRow(statement, index of its first column, row).
class RowsAtOnce {
public:
    static constexpr int kRows = 50;

    RowsAtOnce(SQLite::Database& database, const char* insert, int columns)
        : m_database(database)
        , m_insert(insert)
        , m_columns(columns)
    {
    }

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

    void reset()
    {
        if (m_many)
            m_many->reset();
        if (m_one)
            m_one->reset();
    }

private:
    SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& statement, int rows)
    {
        if (!statement) {
            std::string sql = m_insert + " VALUES ";
            for (int at = 0; at < rows; ++at)
                sql += (at == 0 ? "" : ", ") + placeholders();
            statement = std::make_unique<SQLite::Statement>(m_database, sql);
        }
        return *statement;
    }

    std::string placeholders() const
    {
        std::string row = "(?";
        for (int column = 1; column < m_columns; ++column)
            row += ", ?";
        return row + ')';
    }

    SQLite::Database& m_database;
    std::string m_insert;
    int m_columns;
    std::unique_ptr<SQLite::Statement> m_many;
    std::unique_ptr<SQLite::Statement> m_one;
};

} // namespace SyncRows

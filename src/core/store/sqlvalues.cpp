// The parts of the shared SQL value helpers that need not be inline: the
// statements of an insert of many rows at once.

#include "core/store/sqlvalues.h"

namespace Sql {

RowsAtOnce::RowsAtOnce(SQLite::Database& database, const char* insert, int columns)
    : m_database(database)
    , m_insert(insert)
    , m_columns(columns)
{
}

void RowsAtOnce::reset()
{
    if (m_many)
        m_many->reset();
    if (m_one)
        m_one->reset();
}

SQLite::Statement& RowsAtOnce::prepared(std::unique_ptr<SQLite::Statement>& statement, int rows)
{
    if (!statement) {
        std::string sql = m_insert + " VALUES ";
        for (int at = 0; at < rows; ++at)
            sql += (at == 0 ? "" : ", ") + placeholders();
        statement = std::make_unique<SQLite::Statement>(m_database, sql);
    }
    return *statement;
}

std::string RowsAtOnce::placeholders() const
{
    std::string row = "(?";
    for (int column = 1; column < m_columns; ++column)
        row += ", ?";
    return row + ')';
}

} // namespace Sql

/*
 * Measures the cost of reading journal rows straight through the SQLite C API, so the program's
 * own commands can be set beside it. Each public function builds one Statement, which opens its
 * own read-only connection and prepares one query. It binds the journal id and other values, steps
 * through every row and returns a count or a byte total. Statement reads the flag set by setMapped
 * when it is built, so the flag must be set before the call it should affect. Column lengths go to
 * a volatile sink so the reads are not optimized away.
 */
#include "floor.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace Floor {

namespace {

// Read by every Statement constructor; setMapped changes it for all later calls, never for a
// Statement already built.
bool g_mapped = false;

// Each object is one read-only connection plus one prepared query, so the time of each Floor call
// includes opening the file and preparing the SQL.
class Statement {
public:
    Statement(const QString& databasePath, const char* sql)
    {
        sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &m_db, SQLITE_OPEN_READONLY,
                        nullptr);
        // Set on the new connection before the query is prepared or stepped, so every read of this
        // query goes through the map.
        if (g_mapped)
            sqlite3_exec(m_db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, sql, -1, &m_statement, nullptr);
    }
    ~Statement()
    {
        // The statement is finalized before the connection is closed, because sqlite3_close
        // refuses a connection that still has unfinalized statements.
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    void bind(int index, const QString& value)
    {
        // The index is 1-based as in SQLite, and m_bound has two slots, so only indexes 1 and 2
        // work. The string is kept in the object so the SQLITE_STATIC pointer stays valid while
        // the statement runs.
        m_bound[index - 1] = value.toStdString();
        sqlite3_bind_text(m_statement, index, m_bound[index - 1].c_str(), -1, SQLITE_STATIC);
    }
    // Returns false both at the end of the rows and on any error, so every loop stops in either
    // case.
    bool step() { return sqlite3_step(m_statement) == SQLITE_ROW; }
    std::string_view text(int column)
    {
        // The view points into SQLite's buffer and is valid only until the next step. Callers take
        // its size or search it at once. A NULL column gives an empty view.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return bytes ? std::string_view(
                   bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                     : std::string_view();
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::string m_bound[2];
};

// Stores to a volatile cannot be dropped, so the column reads that feed it are kept.
volatile size_t g_sink;

} // namespace

void setMapped(bool mapped)
{
    g_mapped = mapped;
}

int readJournalNames(const QString& databasePath)
{
    Statement query(databasePath, "SELECT journal_id, name, password FROM Journals ORDER BY name");
    int rows = 0;
    while (query.step()) {
        // Columns 1 and 2 are the name and password. journal_id is selected but never read.
        g_sink = query.text(1).size() + query.text(2).size();
        ++rows;
    }
    return rows;
}

int readJournal(const QString& databasePath, const QString& journalId)
{
    Statement query(databasePath,
                    "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                    "WHERE journal_id = ? ORDER BY entry_date, entry_id");
    query.bind(1, journalId);
    int rows = 0;
    while (query.step()) {
        g_sink = query.text(1).size() + query.text(2).size() + query.text(3).size();
        ++rows;
    }
    return rows;
}

int readDate(const QString& databasePath, const QString& journalId, const QString& isoDate)
{
    Statement query(databasePath,
                    "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                    "WHERE journal_id = ? AND entry_date = ? "
                    "ORDER BY entry_time, entry_id");
    query.bind(1, journalId);
    query.bind(2, isoDate);
    int rows = 0;
    while (query.step()) {
        // Only the time and text columns are read, not the date, which is already known from the
        // bound value.
        g_sink = query.text(2).size() + query.text(3).size();
        ++rows;
    }
    return rows;
}

int searchJournal(const QString& databasePath, const QString& journalId, const QString& phrase)
{
    // Converted to UTF-8 once, outside the loop. The match is a case-sensitive byte search.
    const std::string needle = phrase.toStdString();
    Statement query(databasePath,
                    "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                    "WHERE journal_id = ? ORDER BY entry_date, entry_id");
    query.bind(1, journalId);
    int matches = 0;
    while (query.step()) {
        // The test stops at the first column that matches, so a row counts once. For example, if
        // the phrase is in both the text and the date, the count rises by one.
        if (query.text(3).find(needle) != std::string_view::npos
            || query.text(1).find(needle) != std::string_view::npos
            || query.text(2).find(needle) != std::string_view::npos)
            ++matches;
    }
    return matches;
}

int likeSearchJournal(const QString& databasePath, const QString& journalId, const QString& phrase)
{
    Statement query(databasePath,
                    "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                    "WHERE journal_id = ?1 AND (entry LIKE ?2 OR entry_date LIKE ?2 "
                    "OR entry_time LIKE ?2) ORDER BY entry_date, entry_id");
    query.bind(1, journalId);
    // For example, "rain" becomes "%rain%". Parameter ?2 is used three times in the SQL, so it is
    // bound once.
    query.bind(2, u'%' + phrase + u'%');
    int matches = 0;
    while (query.step()) {
        g_sink = query.text(3).size();
        ++matches;
    }
    return matches;
}

qint64 exportJournal(const QString& databasePath, const QString& journalId, const QString& file)
{
    Statement query(databasePath,
                    "SELECT 0, entry_date, entry_time, entry FROM qryJournals "
                    "WHERE journal_id = ? ORDER BY entry_date, entry_time");
    query.bind(1, journalId);
    // After the header line, each row adds its date, time and text, each ending in CRLF, with a
    // blank line after the text.
    std::string text = "Journal 1\r\n\r\n";
    while (query.step()) {
        text.append(query.text(1)).append("\r\n");
        text.append(query.text(2)).append("\r\n");
        text.append(query.text(3)).append("\r\n\r\n");
    }
    // The file is opened only after every row is read. The function returns -1 if the file cannot
    // be opened, otherwise the byte count fwrite reports, which can be short of text.size().
    std::FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
    if (!out)
        return -1;
    const size_t written = std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return static_cast<qint64>(written);
}

} // namespace Floor

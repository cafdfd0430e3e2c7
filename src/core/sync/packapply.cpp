/*
 * Keeps an apply's cached reads and prepared statements in step with its transactions. What was
 * read is dropped when a transaction begins, and every statement is stopped before one ends.
 */
#include "core/sync/packapply.h"

// The statements of an apply and the bounds of its transactions.

PackApply::PackApply(SQLite::Database& database, SyncOutcome& outcome)
    : m_database(database)
    , m_outcome(outcome)
{
}

void PackApply::forgetJournalsRead()
{
    m_liveJournals.clear();
    m_sealingKeys.clear();
}

void PackApply::beginTransaction()
{
    forgetJournalsRead();
    m_largestEntryId.reset();
    m_entryIdsCounted.reset();
}

void PackApply::release()
{
    m_newEntries.clear();
    m_entryRows.reset();
    m_syncRows.reset();
    for (auto& [sql, prepared] : m_statements)
        prepared->reset();
}

SQLite::Statement& PackApply::statement(const char* sql)
{
    // Keyed by the pointer, not the text: each literal gets its own statement, prepared on first
    // use.
    std::unique_ptr<SQLite::Statement>& prepared = m_statements[sql];
    if (!prepared)
        prepared = std::make_unique<SQLite::Statement>(m_database, sql);
    prepared->reset();
    prepared->clearBindings();
    return *prepared;
}

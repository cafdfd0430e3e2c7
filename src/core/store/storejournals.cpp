// Journal rows: the journal list in name order, a journal found by name,
// and a journal added, renamed, given a stored password or deleted with its
// entries.

#include "core/store/journalstore.h"

#include "core/store/schema.h"
#include "core/store/sqlvalues.h"
#include "core/store/storefailures.h"

#include <SQLiteCpp/SQLiteCpp.h>

using Sql::bindRowId;
using Sql::bindText;
using Sql::blobOf;
using Sql::textOf;
using StoreFailures::requireStorable;
using StoreFailures::translated;

void JournalStore::forEachJournal(const RowVisitor<JournalRow>& visit)
{
    // The file's format version decides which columns exist. Files older than kKeysVersion are
    // read for id, name and password only.
    const bool keyed = m_formatVersion >= JournalSchema::kKeysVersion;
    // Before kHistoryVersion there is no key_history column. Selecting NULL in its place keeps the
    // keyed column count at eight, so index 7 can still be read.
    const QString history = m_formatVersion >= JournalSchema::kHistoryVersion
        ? QStringLiteral("key_history")
        : QStringLiteral("NULL");
    // Journals of one name (made apart on computers that sync) come in the
    // order of their sync ids, the same on every computer, so that each
    // computer numbers them alike; else in the order they were made.
    const QString sameNames = m_formatVersion >= JournalSchema::kSyncVersion
        ? QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM SyncSettings WHERE name = 'vault') "
                         "THEN (SELECT sync_id FROM SyncJournals s "
                         "WHERE s.journal_id = Journals.journal_id) END, ")
        : QString();
    // For a keyed file of the sync version this becomes "SELECT journal_id, name, password,
    // key_wrap, public_key, secret_key_wrap, recovery_wrap, key_history FROM Journals ORDER BY
    // name COLLATE <collation>, CASE … END, journal_id". Without a 'vault' setting the CASE yields
    // NULL for every row, so equal names fall back to journal_id.
    const QByteArray sql =
        QStringLiteral("SELECT journal_id, name, password%1 FROM Journals "
                       "ORDER BY name COLLATE %2, %3journal_id")
            .arg(keyed ? u", key_wrap, public_key, secret_key_wrap, recovery_wrap, " + history
                       : QString(),
                 nameCollation(), sameNames)
            .toUtf8();
    translated([&] {
        SQLite::Statement query(database(), sql.constData());
        JournalRow row;
        while (query.executeStep()) {
            row.id = query.getColumn(0).getInt64();
            row.name = textOf(query, 1);
            row.password = textOf(query, 2);
            if (keyed)
                row.keys = {blobOf(query, 3), blobOf(query, 4), blobOf(query, 5),
                            blobOf(query, 6), blobOf(query, 7), {}};
            // A visitor that returns false ends the walk; the rest of the rows are not read.
            if (!visit(row))
                return;
        }
    });
}

bool JournalStore::journalNameExists(const QString& name)
{
    // Uses the same collation as the list's ordering, so two names that collate equal count as the
    // same name.
    const QByteArray sql =
        QStringLiteral("SELECT 1 FROM Journals WHERE name = ? COLLATE %1 LIMIT 1")
            .arg(nameCollation())
            .toUtf8();
    return translated([&] {
        SQLite::Statement query(database(), sql.constData());
        bindText(query, 1, name);
        return query.executeStep();
    });
}

qint64 JournalStore::insertJournal(const QString& name, const QString& storedPassword,
                                   const JournalCrypto::StoredKeys& keys)
{
    requireStorable(name);
    // An empty password wrap means a journal without keys, so only the name and the stored
    // password are written.
    if (keys.passwordWrap.isEmpty()) {
        run("INSERT INTO Journals (name, password) VALUES (?, ?)", [&](SQLite::Statement& insert) {
            bindText(insert, 1, name);
            bindText(insert, 2, storedPassword);
        });
    } else {
        // key_history exists only from kHistoryVersion, so a keyed journal cannot be inserted into
        // an older file.
        if (m_formatVersion < JournalSchema::kHistoryVersion)
            throw StoreError(QStringLiteral("The journal database has an older format that "
                                            "could not be upgraded; it cannot keep keys."));
        run("INSERT INTO Journals (name, password, key_wrap, public_key, secret_key_wrap, "
            "recovery_wrap, key_history) VALUES (?, ?, ?, ?, ?, ?, ?)",
            [&](SQLite::Statement& insert) {
                bindText(insert, 1, name);
                bindText(insert, 2, storedPassword);
                // bindKeys fills parameters 3 to 7, the five key columns.
                bindKeys(insert, 3, keys);
            });
    }
    // Returns the rowid of the insert that run just executed on this connection.
    return m_database->getLastInsertRowid();
}

void JournalStore::renameJournal(qint64 journalId, const QString& newName)
{
    requireStorable(newName);
    run("UPDATE Journals SET name = ? WHERE journal_id = ?", [&](SQLite::Statement& update) {
        bindText(update, 1, newName);
        bindRowId(update, 2, journalId);
    });
}

// Unlike the name, the stored password is not checked by requireStorable.
void JournalStore::setJournalPassword(qint64 journalId, const QString& storedPassword)
{
    run("UPDATE Journals SET password = ? WHERE journal_id = ?", [&](SQLite::Statement& update) {
        bindText(update, 1, storedPassword);
        bindRowId(update, 2, journalId);
    });
}

void JournalStore::deleteJournal(qint64 journalId)
{
    // The held key is forgotten first, so that it cannot stay held for a journal that no longer
    // exists.
    if (holdsKeyOf(journalId))
        forgetKey();
    Transaction transaction(*this);
    const auto bindJournal = [&](SQLite::Statement& statement) {
        bindRowId(statement, 1, journalId);
    };
    // Both deletes share one transaction, so neither a journal without its entries nor entries
    // without their journal can remain.
    run("DELETE FROM Journals WHERE journal_id = ?", bindJournal);
    run("DELETE FROM Entries WHERE journal_id = ?", bindJournal);
    transaction.commit();
}

std::optional<JournalRow> JournalStore::journalNamed(const QString& name)
{
    std::optional<JournalRow> found;
    // Compares with ==, which is exact and not under nameCollation as journalNameExists is. The
    // first match in list order wins, and returning false after it stops the walk.
    forEachJournal([&](const JournalRow& row) {
        if (row.name == name)
            found = row;
        return !found;
    });
    return found;
}

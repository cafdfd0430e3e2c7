// JournalStore's bulk insert for an import: one statement for many entries.
#include "core/store/journalstore.h"

#include "core/store/sqlvalues.h"
#include "core/store/storefailures.h"

#include <SQLiteCpp/SQLiteCpp.h>

qint64 JournalStore::insertEntries(qint64 journalId, const EntrySupply& next)
{
    // A keyed journal whose key is not held can take new entries only sealed. Each one goes
    // through insertEntry and its own writeEntry, and the count is of the insertEntry calls that
    // returned.
    const bool held = holdsKeyOf(journalId);
    if (!held && journalHasKeys(journalId)) {
        // Sealed to the journal's public key one by one, as insertEntry does.
        qint64 inserted = 0;
        EntryRow entry;
        while (next(entry)) {
            insertEntry(journalId, entry.date, entry.time, entry.entry);
            ++inserted;
        }
        return inserted;
    }
    // From here on, all entries go in one transaction, and commit is reached only after every
    // supplied entry was written.
    Transaction transaction(*this);
    qint64 inserted = 0;
    try {
        SQLite::Statement insert(database(),
                                 "INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                                 "VALUES (?, ?, ?, ?)");
        EntryRow entry;
        while (next(entry)) {
            // requireStorable throws StoreError, not SQLite::Exception, so the catch below lets it
            // through unchanged.
            StoreFailures::requireStorable(entry.entry);
            Sql::bindRowId(insert, 1, journalId);
            Sql::bindText(insert, 2, entry.date);
            Sql::bindText(insert, 3, entry.time);
            bool sealed = false;
            // cipherFor is asked only when the key is held. Otherwise the journal has no keys and
            // its texts are stored as they are, which saves a key lookup per row.
            const std::optional<QByteArray> cipher = held
                ? cipherFor(journalId, entry.date, entry.time, entry.entry, sealed)
                : std::nullopt;
            if (cipher)
                Sql::bindBlob(insert, 4, *cipher);
            else
                Sql::bindText(insert, 4, entry.entry);
            insert.exec();
            // Reset and cleared, the one prepared statement runs again for the next entry.
            insert.reset();
            insert.clearBindings();
            ++inserted;
        }
    } catch (const SQLite::Exception& failure) {
        throw StoreFailures::errorOf(failure);
    }
    transaction.commit();
    return inserted;
}

// JournalStore's bulk insert for an import: one statement for many entries.
#include "core/store/journalstore.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

namespace {

void bindUtf8(SQLite::Statement& statement, int index, const QByteArray& utf8)
{
    statement.bind(index, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace

qint64 JournalStore::insertEntries(qint64 journalId, const EntrySupply& next)
{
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
    Transaction transaction(*this);
    qint64 inserted = 0;
    try {
        SQLite::Statement insert(database(),
                                 "INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                                 "VALUES (?, ?, ?, ?)");
        EntryRow entry;
        while (next(entry)) {
            const QString problem = unstorableText(entry.entry, QStringLiteral("The text"));
            if (!problem.isEmpty())
                throw StoreError(problem);
            insert.bind(1, static_cast<int64_t>(journalId));
            bindUtf8(insert, 2, entry.date.toUtf8());
            bindUtf8(insert, 3, entry.time.toUtf8());
            bool sealed = false;
            const std::optional<QByteArray> cipher = held
                ? cipherFor(journalId, entry.date, entry.time, entry.entry, sealed)
                : std::nullopt;
            if (cipher)
                insert.bind(4, cipher->constData(), static_cast<int>(cipher->size()));
            else
                bindUtf8(insert, 4, entry.entry.toUtf8());
            insert.exec();
            insert.reset();
            insert.clearBindings();
            ++inserted;
        }
    } catch (const SQLite::Exception& failure) {
        throw StoreError(QString::fromUtf8(failure.getErrorStr()));
    }
    transaction.commit();
    return inserted;
}

// Drafts: what the entry dialog holds, kept while it is open. A draft's text
// is stored exactly as an entry's would be, so a journal with a password
// never has one in the clear.

#include "core/store/journalstore.h"

#include "core/store/readahead.h"
#include "core/store/sqlvalues.h"
#include "core/store/storefailures.h"

#include <QDateTime>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

using Sql::bindBlob;
using Sql::bindRowId;
using Sql::bindText;
using Sql::StoredValue;
using Sql::storedValue;
using Sql::textOf;
using StoreFailures::translated;

namespace {
// Local clock time to the second, with no zone offset; fixed-width, so texts of one time zone sort
// in time order.
QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Binds columns 1 to 6 in the order that both the update and the insert list them, which is why
// the update's draft_id goes at 7. Encrypted bytes go as a blob and plain text as text, so
// storedValue can tell the two forms apart when the draft is read back.
void bindDraft(SQLite::Statement& write, const DraftRow& draft,
               const std::optional<QByteArray>& cipher, const QString& text)
{
    bindRowId(write, 1, draft.journalId);
    if (draft.entryId != 0)
        bindRowId(write, 2, draft.entryId);
    else
        write.bind(2); // NULL: a new entry
    bindText(write, 3, draft.date);
    bindText(write, 4, draft.time);
    if (cipher)
        bindBlob(write, 5, *cipher);
    else
        bindText(write, 5, text);
    bindText(write, 6, nowText());
}
} // namespace

// The draft's text is first turned into its stored form by cipherFor, as an entry's would be; when
// that gives no bytes, the text is kept as plain text. A draft with an id is updated in place,
// otherwise, or when no row has that id any more, a new row is inserted, so the caller must keep
// the id returned, not the one it passed.
qint64 JournalStore::keepDraft(const DraftRow& draft, const QString& text)
{
    return translated([&]() -> qint64 {
        // A draft sealed to the public key is not counted among the sealed
        // entries: the next keystroke kept with the key held encrypts it.
        bool sealed = false;
        const std::optional<QByteArray> cipher =
            cipherFor(draft.journalId, draft.date, draft.time, text, sealed);
        if (draft.id != 0) {
            SQLite::Statement update(database(),
                                     "UPDATE Drafts SET journal_id = ?, entry_id = ?, "
                                     "entry_date = ?, entry_time = ?, entry = ?, kept_at = ? "
                                     "WHERE draft_id = ?");
            bindDraft(update, draft, cipher, text);
            bindRowId(update, 7, draft.id);
            // exec gives the number of rows changed: 0 when the draft was removed meanwhile, and
            // then the insert below makes a new row.
            if (update.exec() == 1)
                return draft.id;
        }
        SQLite::Statement insert(database(),
                                 "INSERT INTO Drafts (journal_id, entry_id, entry_date, "
                                 "entry_time, entry, kept_at) VALUES (?, ?, ?, ?, ?, ?)");
        bindDraft(insert, draft, cipher, text);
        insert.exec();
        return m_database->getLastInsertRowid();
    });
}

// Reads no texts, only where each draft belongs. A NULL entry_id reads as 0 through getInt64,
// which is the same 0 that bindDraft writes as NULL for a new entry.
std::vector<DraftRow> JournalStore::drafts()
{
    return translated([&] {
        SQLite::Statement query(database(),
                                "SELECT draft_id, journal_id, entry_id, entry_date, entry_time, "
                                "kept_at FROM Drafts ORDER BY draft_id");
        std::vector<DraftRow> found;
        while (query.executeStep())
            found.push_back(DraftRow{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                                     query.getColumn(2).getInt64(), textOf(query, 3),
                                     textOf(query, 4), textOf(query, 5)});
        return found;
    });
}

std::optional<QString> JournalStore::draftText(qint64 draftId)
{
    return translated([&]() -> std::optional<QString> {
        SQLite::Statement query(database(),
                                "SELECT journal_id, entry_date, entry_time, entry FROM Drafts "
                                "WHERE draft_id = ?");
        bindRowId(query, 1, draftId);
        if (!query.executeStep())
            return std::nullopt;
        // The stored value is a view into the row, so it is opened here, before the statement
        // steps again.
        const std::optional<QByteArray> text =
            openedText(query.getColumn(0).getInt64(), textOf(query, 1), textOf(query, 2),
                       storedValue(query, 3));
        // No text both when the draft cannot be opened and, above, when no row has that id.
        if (!text)
            return std::nullopt;
        return QString::fromUtf8(*text);
    });
}

void JournalStore::removeDraft(qint64 draftId)
{
    // An unknown id deletes no row.
    run("DELETE FROM Drafts WHERE draft_id = ?",
        [&](SQLite::Statement& remove) { bindRowId(remove, 1, draftId); });
}

// Entries: read, in walks of a journal (those of a journal whose key is held
// read ahead on a second thread, see readahead.h) or one text at a time; and
// added, changed and deleted, each text stored encrypted, sealed or as it is.

#include "core/store/journalstore.h"

#include "core/store/readahead.h"
#include "core/store/sqlvalues.h"
#include "core/store/storefailures.h"
#include "core/store/textforms.h"

#include <QScopeGuard>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstring>
#include <string>

using Sql::bindBlob;
using Sql::bindRowId;
using Sql::bindText;
using Sql::StoredValue;
using Sql::storedValue;
using Sql::textOf;
using Sql::utf8Of;
using StoreFailures::requireStorable;
using StoreFailures::translated;

// The first entry of a walk that could not be read, reported once the walk
// is done: the other entries are still listed.
class JournalStore::Unreadable {
public:
    void note(const QString& isoDate, const QString& isoTime)
    {
        if (m_found)
            return;
        m_found = true;
        m_date = isoDate;
        m_time = isoTime;
    }
    void throwIfAny() const
    {
        if (!m_found)
            return;
        const TextForms& forms = TextForms::system();
        throw StoreError(
            QStringLiteral("The entry of %1 at %2 cannot be read: it was changed or damaged "
                           "outside Quillvane, or belongs to another journal. The other "
                           "entries are shown; the damaged one was left as it is.")
                .arg(forms.storedDateText(m_date), forms.storedTimeText(m_time)));
    }

private:
    bool m_found = false;
    QString m_date;
    QString m_time;
};

namespace {
constexpr char kEntriesOfJournal[] = "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                                     "WHERE journal_id = ? ORDER BY entry_date, entry_id";

// Copies bytes into a byte array, in the room it already has when nobody else
// shares it: a walk then allocates nothing per row for its texts.
void assignBytes(QByteArray& target, QByteArrayView bytes)
{
    target.resize(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(target.data(), bytes.data(), std::size_t(bytes.size()));
}

// The same rows with the entry text as characters.
JournalStore::RowVisitor<EntryRecord> asEntryRows(const JournalStore::RowVisitor<EntryRow>& visit)
{
    return [&visit, row = EntryRow()](const EntryRecord& stored) mutable {
        row =
            EntryRow{stored.entryId, stored.date, stored.time, QString::fromUtf8(stored.entryUtf8)};
        return visit(row);
    };
}
} // namespace

void JournalStore::walkEntries(const char* sql, qint64 journalId, const QString* isoDate,
                               const RowVisitor<EntryRecord>& visit, Texts texts)
{
    Unreadable unreadable;
    const bool stopped = translated([&] {
        SQLite::Statement query(database(), sql);
        bindRowId(query, 1, journalId);
        if (isoDate)
            bindText(query, 2, *isoDate);
        if (holdsKeyOf(journalId))
            return walkDecrypting(query, unreadable, visit, texts);
        // A journal with keys whose key is not held: nothing of it can be read.
        const bool keyed = journalHasKeys(journalId);
        EntryRecord record;
        while (query.executeStep()) {
            record.entryId = query.getColumn(0).getInt64();
            record.date = textOf(query, 1);
            record.time = textOf(query, 2);
            const StoredValue stored = storedValue(query, 3);
            if (keyed || !isStoredPlain(stored.bytes, stored.isText)) {
                unreadable.note(record.date, record.time);
                continue;
            }
            if (texts == Texts::Read)
                assignBytes(record.entryUtf8, stored.bytes);
            if (!visit(record))
                return true;
        }
        return false;
    });
    if (!stopped)
        unreadable.throwIfAny();
}

namespace {
// Rows read between two hand-overs from the reading thread: few hand-overs a
// walk (waking a thread can cost tens of microseconds on a virtual machine),
// yet the first rows come at once.
constexpr std::size_t kReadBatchRows = 1024;

// The next rows of a walk; false when there were none.
bool readBatch(SQLite::Statement& query, StoredBatch& batch)
{
    while (batch.size() < kReadBatchRows && !query.isDone() && query.executeStep()) {
        const StoredValue entry = storedValue(query, 3);
        batch.add(query.getColumn(0).getInt64(), utf8Of(query, 1), utf8Of(query, 2), entry.isText,
                  entry.bytes);
    }
    return !batch.isEmpty();
}
} // namespace

// While this thread opens and visits the rows of one batch, the reading
// thread reads the next: reading and decrypting overlap on two cores.
bool JournalStore::walkDecrypting(SQLite::Statement& query, Unreadable& unreadable,
                                  const RowVisitor<EntryRecord>& visit, Texts texts)
{
    // A command run from the event loop between rows may forget the held
    // key; the walk reads on with the keys it started with.
    const EntryKeys keys = m_held->copy();
    const bool withTexts = texts == Texts::Read;
    std::string text;
    ReadAhead reader(keys, withTexts,
                     [&query](StoredBatch& batch) { return readBatch(query, batch); });
    EntryRecord record;
    while (const StoredBatch* batch = reader.next()) {
        for (std::size_t row = 0; row < batch->size(); ++row) {
            record.date = QString::fromUtf8(batch->isoDate(row));
            record.time = QString::fromUtf8(batch->isoTime(row));
            text.clear();
            const bool readable = batch->isOpened()
                ? batch->isReadable(row)
                : batch->openRow(row, keys, record.date, record.time, withTexts ? &text : nullptr);
            if (!readable) {
                unreadable.note(record.date, record.time);
                continue;
            }
            record.entryId = batch->entryId(row);
            if (withTexts)
                assignBytes(record.entryUtf8, batch->isOpened() ? batch->text(row) : text);
            if (!visit(record))
                return true;
        }
    }
    return false;
}

void JournalStore::forEachEntry(qint64 journalId, const RowVisitor<EntryRow>& visit)
{
    walkEntries(kEntriesOfJournal, journalId, nullptr, asEntryRows(visit));
}

void JournalStore::forEachEntryRecord(qint64 journalId, const RowVisitor<EntryRecord>& visit)
{
    walkEntries(kEntriesOfJournal, journalId, nullptr, visit);
}

void JournalStore::forEachEntryPlace(qint64 journalId, const RowVisitor<EntryRecord>& visit)
{
    walkEntries(kEntriesOfJournal, journalId, nullptr, visit, Texts::CheckedOnly);
}

std::optional<QByteArray> JournalStore::entryText(qint64 journalId, qint64 entryId)
{
    return translated([&]() -> std::optional<QByteArray> {
        SQLite::Statement query(database(),
                                "SELECT entry_date, entry_time, entry FROM Entries "
                                "WHERE entry_id = ? AND journal_id = ?");
        bindRowId(query, 1, entryId);
        bindRowId(query, 2, journalId);
        if (!query.executeStep())
            return std::nullopt;
        return openedText(journalId, textOf(query, 0), textOf(query, 1), storedValue(query, 2));
    });
}

std::optional<QByteArray> JournalStore::openedText(qint64 journalId, const QString& isoDate,
                                                   const QString& isoTime,
                                                   const StoredValue& stored)
{
    const bool held = holdsKeyOf(journalId);
    if (!held && journalHasKeys(journalId))
        return std::nullopt;
    std::string text;
    if (!appendStoredEntry(held ? m_held.get() : nullptr, isoDate, isoTime, stored.bytes,
                           stored.isText, &text))
        return std::nullopt;
    return QByteArray(text.data(), qsizetype(text.size()));
}

void JournalStore::forEachEntryOfDate(qint64 journalId, const QString& isoDate,
                                      const RowVisitor<EntryRow>& visit)
{
    walkEntries("SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                "WHERE journal_id = ? AND entry_date = ? ORDER BY entry_time, entry_id",
                journalId, &isoDate, asEntryRows(visit));
}

QStringList JournalStore::datesWithEntries(qint64 journalId, const QString& fromIsoDate,
                                           const QString& toIsoDate)
{
    return translated([&] {
        SQLite::Statement query(database(),
                                "SELECT DISTINCT entry_date FROM Entries WHERE journal_id = ? "
                                "AND entry_date BETWEEN ? AND ? ORDER BY entry_date");
        bindRowId(query, 1, journalId);
        bindText(query, 2, fromIsoDate);
        bindText(query, 3, toIsoDate);
        QStringList dates;
        while (query.executeStep())
            dates.append(textOf(query, 0));
        return dates;
    });
}

void JournalStore::forEachEntryOnThisDay(qint64 journalId, const QString& isoDate,
                                         const RowVisitor<EntryRow>& visit)
{
    // ?2 is the day itself: its month and day, and the bound of the years.
    walkEntries("SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                "WHERE journal_id = ?1 AND substr(entry_date, 5) = substr(?2, 5) "
                "AND entry_date < ?2 ORDER BY entry_date, entry_time, entry_id",
                journalId, &isoDate, asEntryRows(visit));
}

void JournalStore::forEachExportRow(qint64 journalId, const RowVisitor<EntryRecord>& visit)
{
    walkEntries("SELECT 0, entry_date, entry_time, entry FROM qryJournals "
                "WHERE journal_id = ? ORDER BY entry_date, entry_time",
                journalId, nullptr, visit);
}

std::optional<QByteArray> JournalStore::cipherFor(qint64 journalId, const QString& isoDate,
                                                  const QString& isoTime, const QString& entry,
                                                  bool& sealed)
{
    sealed = false;
    QByteArray text = entry.toUtf8();
    const auto wipe = qScopeGuard([&] { text.fill('\0'); });
    if (holdsKeyOf(journalId)) {
        const JournalCrypto::KeySet& keys = m_held->current;
        return JournalCrypto::encryptEntry(keys.dataKey, keys.version, m_held->binding, isoDate,
                                           isoTime, text);
    }
    const JournalCrypto::StoredKeys keys = storedKeysOf(journalId);
    if (keys.passwordWrap.isEmpty())
        return std::nullopt; // a journal without keys keeps its texts as they are
    try {
        if (keys.publicKey.size() == qsizetype(JournalCrypto::PublicKeyBytes)) {
            sealed = true;
            return JournalCrypto::sealEntry(keys.publicKey,
                                            JournalCrypto::currentKeyVersion(keys.keyHistory),
                                            bindingOf(journalId), isoDate, isoTime, text);
        }
    } catch (const JournalCrypto::CryptoError&) {
    }
    throw StoreError(QStringLiteral(
        "The entry cannot be stored encrypted: this journal's public key is missing or damaged "
        "in the file. Type the journal's password and try again; Quillvane then puts the key "
        "back. Nothing was saved."));
}

void JournalStore::writeEntry(const char* sql, qint64 journalId, const QString& isoDate,
                              const QString& isoTime, const QString& entry, int textIndex,
                              const std::function<void(SQLite::Statement&)>& bind)
{
    translated([&] {
        // Encrypted before the transaction: the file is locked only for the
        // writes themselves.
        bool sealed = false;
        const std::optional<QByteArray> cipher =
            cipherFor(journalId, isoDate, isoTime, entry, sealed);
        Transaction transaction(*this);
        SQLite::Statement write(database(), sql);
        bind(write);
        if (cipher)
            bindBlob(write, textIndex, *cipher);
        else
            bindText(write, textIndex, entry);
        write.exec();
        if (sealed) {
            SQLite::Statement count(database(),
                                    "UPDATE Journals SET sealed_entries = "
                                    "sealed_entries + 1 WHERE journal_id = ?");
            bindRowId(count, 1, journalId);
            count.exec();
        }
        transaction.commit();
    });
}

qint64 JournalStore::insertEntry(qint64 journalId, const QString& isoDate, const QString& isoTime,
                                 const QString& entry)
{
    requireStorable(entry);
    writeEntry("INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
               "VALUES (?, ?, ?, ?)",
               journalId, isoDate, isoTime, entry, 4, [&](SQLite::Statement& insert) {
                   bindRowId(insert, 1, journalId);
                   bindText(insert, 2, isoDate);
                   bindText(insert, 3, isoTime);
               });
    return m_database->getLastInsertRowid();
}

void JournalStore::updateEntry(qint64 entryId, qint64 journalId, const QString& isoTime,
                               const QString& entry)
{
    requireStorable(entry);
    // The ciphertext is bound to the entry's date, which an update keeps.
    const QString isoDate = translated([&] {
        SQLite::Statement date(database(),
                               "SELECT entry_date FROM Entries "
                               "WHERE entry_id = ? AND journal_id = ?");
        bindRowId(date, 1, entryId);
        bindRowId(date, 2, journalId);
        return date.executeStep() ? textOf(date, 0) : QString();
    });
    if (isoDate.isNull())
        return; // gone meanwhile: nothing to change
    writeEntry("UPDATE Entries SET entry_time = ?, entry = ? "
               "WHERE entry_id = ? AND journal_id = ?",
               journalId, isoDate, isoTime, entry, 2, [&](SQLite::Statement& update) {
                   bindText(update, 1, isoTime);
                   bindRowId(update, 3, entryId);
                   bindRowId(update, 4, journalId);
               });
}

void JournalStore::deleteEntriesOfDate(qint64 journalId, const QString& isoDate)
{
    run("DELETE FROM Entries WHERE journal_id = ? AND entry_date = ?",
        [&](SQLite::Statement& remove) {
            bindRowId(remove, 1, journalId);
            bindText(remove, 2, isoDate);
        });
}

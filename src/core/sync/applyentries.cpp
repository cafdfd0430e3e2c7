/*
 * Applies arriving entry versions to the local database, one entry() call per version, in entry id
 * order. An id above the largest known one is new: it joins a batch in m_newEntries, and
 * writeNewEntries() inserts that batch many rows to a statement, using row ids from
 * nextEntryRowId(). Any other id first flushes the batch, then loads the kept heads and merges the
 * version into them. When the version changes the heads, the code rewrites the Entries row, adds
 * conflict copies and stores the heads and the sync row. storedText() seals or unseals text by the
 * journal's keys, cached in m_sealingKeys, and m_largestEntryId caches the largest id, raised
 * after each insert.
 */
#include "core/sync/packapply.h"

#include "core/crypto/journalcrypto.h"

#include <utility>

// An entry's versions applied to the file: merged with the heads the file
// keeps (EntryHeads), the version shown written to its row, each losing
// version made a conflict copy; an entry new to the file written with others
// many to a statement under the id SQLite would give it.

using namespace SyncRows;

void PackApply::entry(const EntryVersion& arriving)
{
    // A version whose vector fails the plausibility check is counted as refused and changes
    // nothing.
    if (!arriving.vector.isPlausible()) {
        ++m_refused;
        return;
    }
    // Entries arrive in id order: one past every id here is new.
    if (largestEntryId() < arriving.entryId) {
        addNewEntry(arriving);
        return;
    }
    // The batch is written before any lookup, so that its sync rows are visible to the queries
    // below and to the conflict-copy check.
    writeNewEntries();
    EntryHeads heads;
    bool keptHeads = false;
    const std::optional<qint64> localEntry = loadHeads(arriving.entryId, heads, keptHeads);
    // A version the heads already hold is neither counted nor written.
    if (heads.apply(arriving) == EntryHeads::Applied::Known)
        return;
    ++m_outcome.applied;
    const EntryHeads::Shown shown = heads.shown();
    std::optional<qint64> rowId = localEntry;
    // When no version is shown the entry is deleted here: its row goes, and the sync row is stored
    // with no entry id.
    if (!shown.entry) {
        if (rowId)
            removeEntryRow(*rowId);
        rowId.reset();
    } else {
        // The Entries row takes the shown version, and each losing version becomes its own entry
        // in the arriving version's journal.
        const qint64 journalId = requireJournal(liveJournalFor(arriving), arriving);
        rowId = writeEntryRow(rowId, journalId, *shown.entry);
        for (const EntryVersion& copy : shown.conflictCopies)
            addConflictCopy(journalId, copy);
    }
    storeHeads(arriving, rowId, heads, shown, keptHeads);
}

void PackApply::writeNewEntries()
{
    if (m_newEntries.empty())
        return;
    std::vector<const NewEntry*> shown;
    // Row ids are handed out in order from the next free id, one for each version that is not
    // deleted; deleted versions get no Entries row.
    qint64 rowId = nextEntryRowId();
    for (NewEntry& added : m_newEntries)
        if (!added.version->deleted) {
            added.rowId = rowId++;
            shown.push_back(&added);
        }
    // The vectors hold pointers into m_newEntries, which must stay as it is until both writes are
    // done; it is cleared only after them.
    m_entryRows.write(shown, [](SQLite::Statement& insert, int at, const NewEntry& added) {
        insert.bind(at, static_cast<int64_t>(added.rowId));
        insert.bind(at + 1, static_cast<int64_t>(added.journalId));
        bindText(insert, at + 2, added.version->isoDate);
        bindText(insert, at + 3, added.version->isoTime);
        bindStored(insert, at + 4, added.text);
    });
    std::vector<const NewEntry*> all;
    for (const NewEntry& added : m_newEntries)
        all.push_back(&added);
    // Every batched version gets a sync row, and a deleted one gets a null entry id.
    m_syncRows.write(all, [](SQLite::Statement& insert, int at, const NewEntry& added) {
        bindId(insert, at, added.version->entryId);
        bindOptionalRowId(insert, at + 1,
                          added.version->deleted ? std::nullopt : std::optional(added.rowId));
        bindId(insert, at + 2, added.version->journalId);
        bindVector(insert, at + 3, added.version->vector);
        bindId(insert, at + 4, added.version->author);
    });
    m_newEntries.clear();
}

void PackApply::addNewEntry(const EntryVersion& arriving)
{
    ++m_outcome.applied;
    NewEntry added;
    // Only a pointer to the arriving version is kept, so the caller's version must stay alive
    // until writeNewEntries() runs.
    added.version = &arriving;
    if (!arriving.deleted) {
        added.journalId = requireJournal(liveJournalFor(arriving), arriving);
        added.text = storedText(added.journalId, arriving);
    }
    m_newEntries.push_back(std::move(added));
    // Raising the cached largest id keeps the next, larger id classed as new.
    insertedEntry(arriving.entryId);
    // A full batch is written at once, so no batch grows past Sql::RowsAtOnce::kRows rows.
    if (m_newEntries.size() == std::size_t(Sql::RowsAtOnce::kRows))
        writeNewEntries();
}

qint64 PackApply::nextEntryRowId()
{
    // Whether sqlite_sequence exists is checked once and the answer is cached.
    if (!m_entryIdsCounted) {
        SQLite::Statement& counted = statement("SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE "
                                               "name = 'sqlite_sequence')");
        m_entryIdsCounted = counted.executeStep() && counted.getColumn(0).getInt() != 0;
    }
    // With the sequence table, the next id is one past both the recorded sequence and the largest
    // row: seq 40 and largest row 35 give 41. Without that table it is one past the largest row,
    // or 1 for an empty table.
    SQLite::Statement& query = *m_entryIdsCounted
        ? statement("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = "
                    "'Entries'), 0), coalesce((SELECT max(entry_id) FROM Entries), 0)) + 1")
        : statement("SELECT coalesce(max(entry_id), 0) + 1 FROM Entries");
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::optional<qint64> PackApply::loadHeads(const SyncId& entryId, EntryHeads& heads,
                                           bool& keptHeads)
{
    SQLite::Statement& query =
        statement("SELECT s.entry_id, s.vector, s.author, s.journal_sync_id, "
                  "e.entry_date, e.entry_time, e.entry FROM SyncEntries s "
                  "LEFT JOIN Entries e ON e.entry_id = s.entry_id "
                  "WHERE s.sync_id = ?");
    bindId(query, 1, entryId);
    // An entry with no sync row returns no row id and leaves the heads empty, so the arriving
    // version is merged alone.
    if (!query.executeStep())
        return std::nullopt;
    // A sync row without an Entries row means the entry is deleted locally, and no row id is
    // returned.
    const std::optional<qint64> rowId =
        query.getColumn(0).isNull() ? std::nullopt : std::optional(query.getColumn(0).getInt64());
    const SyncId journal = idOf(query.getColumn(3));
    SQLite::Statement& stored =
        statement("SELECT vector, author, deleted, entry_date, entry_time, entry "
                  "FROM SyncHeads WHERE entry_sync_id = ?");
    bindId(stored, 1, entryId);
    bool any = false;
    // Stored heads, when there are any, hold every concurrent version in place of the single
    // version in the sync row. keptHeads tells storeHeads() to delete them before writing.
    while (stored.executeStep()) {
        any = keptHeads = true;
        heads.apply(EntryVersion{entryId,
                                 journal,
                                 vectorOf(stored.getColumn(0)),
                                 idOf(stored.getColumn(1)),
                                 stored.getColumn(2).getInt() != 0,
                                 textAsStored(stored.getColumn(3)),
                                 textAsStored(stored.getColumn(4)),
                                 {},
                                 blobOf(stored.getColumn(5))});
    }
    // Otherwise the sync row and its Entries row give the one current version, marked deleted when
    // there is no row.
    if (!any)
        heads.apply(EntryVersion{entryId,
                                 journal,
                                 vectorOf(query.getColumn(1)),
                                 idOf(query.getColumn(2)),
                                 !rowId,
                                 textAsStored(query.getColumn(4)),
                                 textAsStored(query.getColumn(5)),
                                 {},
                                 blobOf(query.getColumn(6))});
    return rowId;
}

const SyncId& PackApply::largestEntryId()
{
    // Looked up once; an empty SyncEntries gives a default SyncId.
    if (!m_largestEntryId) {
        SQLite::Statement& query = statement("SELECT max(sync_id) FROM SyncEntries");
        m_largestEntryId = query.executeStep() && !query.getColumn(0).isNull()
            ? idOf(query.getColumn(0))
            : SyncId();
    }
    return *m_largestEntryId;
}

void PackApply::insertedEntry(const SyncId& entryId)
{
    // Only a loaded cache is raised; a cache not yet loaded will read the new row from the table.
    if (m_largestEntryId && *m_largestEntryId < entryId)
        m_largestEntryId = entryId;
}

void PackApply::removeEntryRow(qint64 rowId)
{
    SQLite::Statement& remove = statement("DELETE FROM Entries WHERE entry_id = ?");
    remove.bind(1, static_cast<int64_t>(rowId));
    remove.exec(); // its sync row forgets it as the heads are stored
}

PackApply::StoredText PackApply::storedText(qint64 journalId, const EntryVersion& version)
{
    const bool plain = JournalCrypto::entryFormOf(version.text) == JournalCrypto::EntryForm::Plain;
    const SealingKeys& keys = sealingKeysOf(journalId);
    // With no current key but with retired keys, text that is not in plain form is passed through
    // appendStoredEntry() with the retired keys and stored unsealed. If that fails, the steps
    // below keep the text as it arrived.
    if (!keys.keyVersion && !plain && keys.retired) {
        // Written under keys whose password was removed since.
        std::string text;
        if (appendStoredEntry(keys.retired.get(), version.isoDate, version.isoTime, version.text,
                              false, &text))
            return {QByteArray(text.data(), qsizetype(text.size())), false};
    }
    // A journal without a current key stores the text as it came, marked sealed unless it is in
    // plain form.
    if (!keys.keyVersion)
        return {version.text, !plain};
    try {
        // Text for which needsSealing() is false under the current key version is stored as it
        // arrived.
        if (!needsSealing(version.text, false, *keys.keyVersion))
            return {version.text, true};
    } catch (const JournalCrypto::CryptoError&) {
        return {version.text, true}; // damaged: reported when read
    }
    // Sealing binds the text to this journal and its sync id, together with the entry's date and
    // time. Each sealed text raises the journal's sealed_entries count by one.
    StoredText sealed{
        JournalCrypto::sealEntry(keys.publicKey, *keys.keyVersion,
                                 JournalCrypto::JournalBinding(journalId, keys.syncId),
                                 version.isoDate, version.isoTime, version.text),
        true};
    SQLite::Statement& count = statement("UPDATE Journals SET sealed_entries = "
                                         "sealed_entries + 1 WHERE journal_id = ?");
    count.bind(1, static_cast<int64_t>(journalId));
    count.exec();
    return sealed;
}

void PackApply::bindStored(SQLite::Statement& target, int index, const StoredText& text)
{
    // Sealed bytes are bound without copying, so the StoredText must live until the statement has
    // run.
    if (text.sealed) // never empty: an empty text is plain
        target.bindNoCopy(index, text.bytes.constData(), int(text.bytes.size()));
    else
        bindTextInPlace(target, index, text.bytes);
}

const PackApply::SealingKeys& PackApply::sealingKeysOf(qint64 journalId)
{
    // Keys are read once per journal and kept for the rest of this apply.
    const auto known = m_sealingKeys.find(journalId);
    if (known != m_sealingKeys.end())
        return known->second;
    SQLite::Statement& query =
        statement("SELECT j.key_wrap, j.public_key, j.key_history, s.sync_id, j.key_handovers "
                  "FROM Journals j JOIN SyncJournals s USING (journal_id) "
                  "WHERE j.journal_id = ?");
    query.bind(1, static_cast<int64_t>(journalId));
    SealingKeys keys;
    // A non-empty key_wrap means the journal has a current key. Otherwise, when the journal row
    // exists, only retired keys from its handovers are loaded; a missing journal gives empty keys.
    if (query.executeStep() && !blobOf(query.getColumn(0)).isEmpty()) {
        keys.keyVersion = JournalCrypto::currentKeyVersion(blobOf(query.getColumn(2)));
        keys.publicKey = blobOf(query.getColumn(1));
        keys.syncId = blobOf(query.getColumn(3));
    } else if (query.hasRow()) {
        keys.syncId = blobOf(query.getColumn(3));
        keys.retired = retiredKeysOf(journalId, blobOf(query.getColumn(4)), keys.syncId);
    }
    return m_sealingKeys.emplace(journalId, std::move(keys)).first->second;
}

qint64 PackApply::writeEntryRow(std::optional<qint64> rowId, qint64 journalId,
                                const EntryVersion& version)
{
    // An existing row is updated in place and keeps its id; otherwise a new row is inserted and
    // SQLite's id for it is returned.
    if (rowId) {
        SQLite::Statement& update = statement("UPDATE Entries SET journal_id = ?, entry_date = ?, "
                                              "entry_time = ?, entry = ? WHERE entry_id = ?");
        update.bind(1, static_cast<int64_t>(journalId));
        bindText(update, 2, version.isoDate);
        bindText(update, 3, version.isoTime);
        // text is kept as a local until after exec, because the binding may refer to its bytes.
        const StoredText text = storedText(journalId, version);
        bindStored(update, 4, text);
        update.bind(5, static_cast<int64_t>(*rowId));
        update.exec();
        return *rowId;
    }
    SQLite::Statement& insert =
        statement("INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                  "VALUES (?, ?, ?, ?)");
    insert.bind(1, static_cast<int64_t>(journalId));
    bindText(insert, 2, version.isoDate);
    bindText(insert, 3, version.isoTime);
    const StoredText text = storedText(journalId, version);
    bindStored(insert, 4, text);
    insert.exec();
    return m_database.getLastInsertRowid();
}

void PackApply::addConflictCopy(qint64 journalId, const EntryVersion& copy)
{
    // A copy whose sync id is already stored was added before, so applying the same conflict again
    // adds nothing.
    SQLite::Statement& known = statement("SELECT 1 FROM SyncEntries WHERE sync_id = ?");
    bindId(known, 1, copy.entryId);
    if (known.executeStep())
        return;
    const qint64 rowId = writeEntryRow(std::nullopt, journalId, copy);
    SQLite::Statement& insert =
        statement("INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id, "
                  "vector, author) VALUES (?, ?, ?, ?, ?)");
    bindId(insert, 1, copy.entryId);
    insert.bind(2, static_cast<int64_t>(rowId));
    bindId(insert, 3, copy.journalId);
    bindVector(insert, 4, copy.vector);
    bindId(insert, 5, copy.author);
    insert.exec();
    insertedEntry(copy.entryId);
    // Queues the copy for sending; INSERT OR REPLACE keeps a single outbox row per sync id.
    SQLite::Statement& send = statement("INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, "
                                        "verbatim) VALUES (?, 2, 1)");
    bindId(send, 1, copy.entryId);
    send.exec();
    ++m_outcome.conflictCopies;
}

void PackApply::storeHeads(const EntryVersion& arriving, std::optional<qint64> rowId,
                           const EntryHeads& heads, const EntryHeads::Shown& shown, bool keptHeads)
{
    // Heads kept before are all deleted and then written again from the merged set.
    if (keptHeads) {
        SQLite::Statement& clear = statement("DELETE FROM SyncHeads WHERE entry_sync_id = ?");
        bindId(clear, 1, arriving.entryId);
        clear.exec();
    }
    // Heads are stored only while more than one version is concurrent. A single head is held by
    // the sync row and, unless it is deleted, by the Entries row, which is where loadHeads() reads
    // it back.
    if (heads.heads().size() > 1) {
        SQLite::Statement& insert =
            statement("INSERT INTO SyncHeads (entry_sync_id, vector, author, "
                      "deleted, entry_date, entry_time, entry) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (const EntryVersion& head : heads.heads()) {
            bindId(insert, 1, arriving.entryId);
            bindVector(insert, 2, head.vector);
            bindId(insert, 3, head.author);
            insert.bind(4, head.deleted ? 1 : 0);
            bindText(insert, 5, head.isoDate);
            bindText(insert, 6, head.isoTime);
            bindBlob(insert, 7, head.text);
            insert.exec();
            // Resetting lets the same statement run again for the next head.
            insert.reset();
        }
    }
    // A deleted entry has no shown version, so the arriving version's author is recorded.
    const SyncId author = shown.entry ? shown.entry->author : arriving.author;
    // On conflict the journal sync id keeps its old value; only the row id, the merged vector and
    // the author change.
    SQLite::Statement& store =
        statement("INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id, "
                  "vector, author) VALUES (?, ?, ?, ?, ?) ON CONFLICT (sync_id) "
                  "DO UPDATE SET entry_id = excluded.entry_id, "
                  "vector = excluded.vector, author = excluded.author");
    bindId(store, 1, arriving.entryId);
    bindOptionalRowId(store, 2, rowId);
    bindId(store, 3, arriving.journalId);
    bindVector(store, 4, heads.mergedVector());
    bindId(store, 5, author);
    store.exec();
    insertedEntry(arriving.entryId);
}

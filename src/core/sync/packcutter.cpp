/*
 * Turns the outbox's noted journals and entries into the versions of one pack body, counting each
 * version's encoded size against ChangePack's bounds. A change made here gets its vector bumped
 * for this device, which becomes its author; one noted verbatim goes as stored, and a snapshot
 * cutter bumps and stores nothing. Keyless journals, their entries, and keyed journals' entries
 * whose text is not yet bound to the sync id are kept in m_waiting rather than sent. takeBody()
 * may be called many times in a cut; settle() comes once after it, storing the entries' bumped
 * versions and leaving only waiting changes in the outbox.
 */
#include "core/sync/packcutter.h"

#include "core/store/journalstore.h"

#include "core/sync/syncfile.h"
#include "core/sync/syncrows.h"

#include <algorithm>
#include <utility>

using namespace SyncRows;

// Whether any head exists is read once, so settle() can skip its delete; the key query is prepared
// once and rebound per journal.
PackCutter::PackCutter(SQLite::Database& database, const SyncId& device, bool snapshot)
    : m_database(database)
    , m_device(device)
    , m_snapshot(snapshot)
    , m_journalKeys(database,
                    "SELECT j.password, j.key_wrap FROM SyncJournals s "
                    "JOIN Journals j ON j.journal_id = s.journal_id WHERE s.sync_id = ?")
    , m_anyHeads(database.execAndGet("SELECT EXISTS (SELECT 1 FROM SyncHeads)").getInt() != 0)
{
}

// Only the size and the set of journals start over. Changes, bumped rows and waiting changes run
// on across bodies until settle().
ChangePack::Body PackCutter::takeBody()
{
    m_size = 0;
    m_journals.clear();
    return std::exchange(m_body, {});
}

// A journal noted in the outbox itself is a change of its own, so it gets a new version when not
// verbatim.
bool PackCutter::addJournal(const SyncId& syncId, bool verbatim)
{
    return addJournal(syncId, verbatim, true);
}

bool PackCutter::addEntry(const SQLite::Statement& row)
{
    const SyncId syncId = idOf(row.getColumn(0));
    const bool verbatim = row.getColumn(1).getInt() != 0;
    // Columns as entryRows() lists them: 0 outbox sync id, 1 verbatim, 2 entry id, 3 journal sync
    // id, 4 vector, 5 author, 6–8 date, time and text, 9 the sync row's rowid.
    if (row.getColumn(3).isNull())
        return true; // nothing left to send
    EntryVersion version;
    version.entryId = syncId;
    version.journalId = idOf(row.getColumn(3));
    version.vector = vectorOf(row.getColumn(4));
    version.author = idOf(row.getColumn(5));
    // An entry id gone from the sync row makes the version a deletion, with no date, time or text
    // read.
    version.deleted = row.getColumn(2).isNull();
    const JournalKeys& journal = journalKeysOf(version.journalId);
    // Returning true lets the cut go on past a change that waits.
    if (journal.withoutKeys)
        return leaveWaiting(syncId, kEntryKind, verbatim); // until its journal has keys
    if (!version.deleted) {
        version.isoDate = textAsStored(row.getColumn(6));
        version.isoTime = textAsStored(row.getColumn(7));
        version.text = blobOf(row.getColumn(8));
        // Entries of a journal with keys go as ciphertext bound to the
        // journal's sync id, which opens on every computer.
        if (!journal.keyWrap.isEmpty() && !JournalCrypto::isBoundBySyncId(version.text))
            return leaveWaiting(syncId, kEntryKind, verbatim);
    }
    // The bump is made on the version only. The row gets it in settle(), and only if the entry
    // fits, since the rowid is recorded below.
    if (!verbatim) {
        version.vector.bump(m_device);
        version.author = m_device;
    }
    // A journal not yet in this body is sent again, unchanged, beside its first entry. When it
    // does not fit, the entry cannot either.
    if (!m_journals.contains(version.journalId) && !addJournal(version.journalId, false, false))
        return false;
    if (!fits(ChangePack::encodedSize(version)))
        return false;
    // A snapshot neither counts changes nor records rows to bump.
    if (!m_snapshot) {
        ++m_changes;
        if (!verbatim)
            m_bumpedRows.push_back(row.getColumn(9).getInt64());
    }
    m_body.entries.push_back(std::move(version));
    return true;
}

std::string PackCutter::entryRows(const char* from, const char* where)
{
    // `from` must name the outbox as x and the sync rows as s. The select order here is the column
    // order addEntry() reads.
    return std::string("SELECT x.sync_id, x.verbatim, s.entry_id, s.journal_sync_id, "
                       "s.vector, s.author, e.entry_date, e.entry_time, e.entry, s.rowid ")
        + from + " LEFT JOIN Entries e ON e.entry_id = s.entry_id " + where + " ORDER BY x.sync_id";
}

// The longest entry a window keeps goes alone in a pack of the largest size.
static_assert(JournalStore::kLongestTextBytes + (qsizetype(64) << 10)
              <= ChangePack::LargestBytes - ChangePack::HeaderBytes - 64);

// Size is added only on success. With a body bound of 4000 and a lone bound of 8000, a 5000-byte
// entry after a 200-byte journal fits (5200 ≤ 6976); a second entry after it does not.
bool PackCutter::fits(qsizetype size)
{
    // A long entry goes alone: with no other entry, beside its journal at most.
    const bool alone = size > ChangePack::maxBodyBytes() / 2 && m_body.entries.empty()
        && m_size + size <= ChangePack::maxLoneBodyBytes() - 1024;
    if (m_size + size > ChangePack::maxBodyBytes() && !alone)
        return false;
    m_size += size;
    return true;
}

bool PackCutter::addJournal(const SyncId& syncId, bool verbatim, bool changed)
{
    SQLite::Statement query(m_database,
                            "SELECT j.journal_id, j.vector, j.author, n.name, n.password, "
                            "n.key_wrap, n.public_key, n.secret_key_wrap, n.recovery_wrap, "
                            "n.key_history, n.key_handovers FROM SyncJournals j "
                            "LEFT JOIN Journals n "
                            "ON n.journal_id = j.journal_id WHERE j.sync_id = ?");
    bindId(query, 1, syncId);
    // No sync row for this id: it is skipped as sent.
    if (!query.executeStep())
        return true; // nothing left to send
    JournalVersion version;
    version.journalId = syncId;
    version.vector = vectorOf(query.getColumn(1));
    version.author = idOf(query.getColumn(2));
    // A sync row with no local journal carries the journal's deletion, with no name or keys.
    version.deleted = query.getColumn(0).isNull();
    if (!version.deleted) {
        version.name = textAsStored(query.getColumn(3));
        version.keys = {blobOf(query.getColumn(5)), blobOf(query.getColumn(6)),
                        blobOf(query.getColumn(7)), blobOf(query.getColumn(8)),
                        blobOf(query.getColumn(9)), blobOf(query.getColumn(10))};
        // Beside an entry (not changed) a keyless journal is left out while the entry goes on; a
        // journal noted itself waits.
        if (isWithoutKeys(textAsStored(query.getColumn(4)), version.keys.passwordWrap))
            return !changed || leaveWaiting(syncId, kJournalKind, verbatim); // until it has keys
        version.password = storedPasswordFor(version.keys);
    }
    if (changed && !verbatim) {
        version.vector.bump(m_device);
        version.author = m_device;
    }
    if (!fits(ChangePack::encodedSize(version)))
        return false;
    // A journal's new version is stored at once. Entries' versions are stored only in settle().
    // coalesce keeps the old record when recordOf() gives none.
    if (changed && !m_snapshot) {
        SQLite::Statement store(m_database,
                                "UPDATE SyncJournals SET vector = ?, author = ?, "
                                "record = coalesce(?, record) WHERE sync_id = ?");
        bindVector(store, 1, version.vector);
        bindId(store, 2, version.author);
        bindOptionalBlob(store, 3, recordOf(version));
        bindId(store, 4, syncId);
        store.exec();
        ++m_changes;
    }
    m_journals.insert(syncId);
    m_body.journals.push_back(std::move(version));
    return true;
}

const PackCutter::JournalKeys& PackCutter::journalKeysOf(const SyncId& journalId)
{
    const auto known = m_keysOfJournals.find(journalId);
    if (known != m_keysOfJournals.end())
        return known->second;
    // Reset before binding and after reading, so the shared statement is never left mid-step. A
    // journal with no row here caches default keys: none to wrap, not keyless.
    m_journalKeys.reset();
    bindId(m_journalKeys, 1, journalId);
    JournalKeys keys;
    if (m_journalKeys.executeStep()) {
        keys.keyWrap = blobOf(m_journalKeys.getColumn(1));
        keys.withoutKeys = isWithoutKeys(textAsStored(m_journalKeys.getColumn(0)), keys.keyWrap);
    }
    m_journalKeys.reset();
    return m_keysOfJournals.emplace(journalId, std::move(keys)).first->second;
}

bool PackCutter::leaveWaiting(const SyncId& syncId, int kind, bool verbatim)
{
    m_waiting.push_back({syncId, kind, verbatim});
    return true;
}

void PackCutter::settle()
{
    // Waiting changes leave the outbox first, so the heads delete below sees only changes that
    // were sent. They are put back after the outbox is emptied.
    SQLite::Statement setAside(m_database, "DELETE FROM SyncOutbox WHERE sync_id = ?");
    for (const Noted& waiting : m_waiting) {
        bindId(setAside, 1, waiting.syncId);
        setAside.exec();
        setAside.reset();
    }
    // A change made here after every head was seen ends a conflict.
    if (m_anyHeads)
        m_database.exec("DELETE FROM SyncHeads WHERE entry_sync_id IN "
                        "(SELECT sync_id FROM SyncOutbox WHERE kind = 2)");
    const FreedWithoutWiping idsOnly(m_database);
    // The rows lie in runs of consecutive row ids (one run of them all at a
    // first sync): a statement a run.
    std::sort(m_bumpedRows.begin(), m_bumpedRows.end());
    SQLite::Statement bump(m_database,
                           "UPDATE SyncEntries SET vector = sync_bumped(vector, ?1), "
                           "author = ?1 WHERE rowid BETWEEN ?2 AND ?3");
    bindId(bump, 1, m_device);
    for (std::size_t first = 0; first < m_bumpedRows.size();) {
        std::size_t last = first;
        while (last + 1 < m_bumpedRows.size() && m_bumpedRows[last + 1] == m_bumpedRows[last] + 1)
            ++last;
        bump.bind(2, static_cast<int64_t>(m_bumpedRows[first]));
        bump.bind(3, static_cast<int64_t>(m_bumpedRows[last]));
        bump.exec();
        bump.reset();
        first = last + 1;
    }
    // Only after the bumps, so the outbox is emptied once every sent version is stored.
    m_database.exec("DELETE FROM SyncOutbox");
    SQLite::Statement putBack(m_database,
                              "INSERT INTO SyncOutbox (sync_id, kind, verbatim) "
                              "VALUES (?, ?, ?)");
    for (const Noted& waiting : m_waiting) {
        bindId(putBack, 1, waiting.syncId);
        putBack.bind(2, waiting.kind);
        putBack.bind(3, waiting.verbatim ? 1 : 0);
        putBack.exec();
        putBack.reset();
    }
}

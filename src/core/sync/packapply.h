#pragma once

#include "core/store/readahead.h"
#include "core/sync/changepack.h"
#include "core/sync/entryheads.h"
#include "core/sync/synccontext.h"
#include "core/sync/syncrows.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Versions that other devices wrote, applied to the file inside the
// transaction of the caller: journals in applyjournals.cpp (a journal's
// versions and their keys, deleted journals), entries in applyentries.cpp
// (the merge of an entry's versions, conflict copies, entries new to the file
// many to a statement). Its statements stay prepared for a whole sync; it
// reports to the outcome of that sync.
class PackApply {
public:
    PackApply(SQLite::Database& database, SyncOutcome& outcome);

    void journal(const JournalVersion& arriving);

    // Once a pack is applied: a journal whose deletion arrived goes when none
    // of its entries is left. One that still has entries changed apart from
    // the deletion comes back, and the user is told.
    void settleDeletedJournals();

    void entry(const EntryVersion& arriving);

    // Entries new to the file are written many to a statement: nothing read
    // meanwhile depends on them, and a statement for each costs more than its
    // row. They are written before an entry seen before is read, and at the
    // end of each stretch of a pack, before its place is kept; a pack's
    // journals come before its entries.
    void writeNewEntries();

    // Versions refused since the last call: their vectors count more changes
    // than any device makes (VersionVector::isPlausible).
    qint64 takeRefused() { return std::exchange(m_refused, 0); }

    // What was read of the journals may have changed between transactions.
    void forgetJournalsRead();

    // Another program may have changed the file since the last transaction.
    void beginTransaction();

    // Before the commit or a rollback: no statement of the transaction left
    // running, no entry left to write. They stay prepared for the next.
    void release();

private:
    struct StoredText {
        QByteArray bytes;
        bool sealed = false; // stored as a blob
    };

    // An entry new to the file has one version, the one that arrived, and
    // nothing to merge it with.
    struct NewEntry {
        const EntryVersion* version = nullptr; // in the pack being applied
        qint64 journalId = 0;
        StoredText text;
        qint64 rowId = 0;
    };

    void addNewEntry(const EntryVersion& arriving);

    // The next entry id as SQLite would choose it, never one used before.
    qint64 nextEntryRowId();

    void insertJournalRecord(const JournalVersion& arriving);

    qint64 insertJournalRow(const JournalVersion& version);

    static void bindJournalContent(SQLite::Statement& statement, const JournalVersion& version);

    JournalVersion localJournal(const SyncId& syncId, std::optional<qint64> localId,
                                const VersionVector& vector, const SyncId& author);

    // No key is ever dropped: keys beat none, the keys of a password change
    // that lost to another are kept aside (their password hands them over to
    // the winning keys, see JournalStore::handOverOutrankedKeys), and every
    // handover is kept. Every computer merges the same way.
    JournalVersion mergedKeys(std::optional<qint64> localId, JournalVersion winner,
                              const JournalVersion& loser);

    void keepOutranked(qint64 localId, const JournalCrypto::StoredKeys& keys);

    // A deletion keeps the journal's row until the pack is applied: its
    // entries go by their own tombstones, and one changed apart keeps it.
    void replaceJournal(std::optional<qint64> localId, const JournalVersion& content,
                        const VersionVector& vector);

    // The journal an arriving entry belongs to, brought back when it was
    // deleted here and the entry is not a deletion; nothing for a deleted
    // journal and a deletion.
    std::optional<qint64> liveJournalFor(const EntryVersion& arriving);

    std::optional<qint64> findOrBringBackJournal(const EntryVersion& arriving);

    static qint64 requireJournal(std::optional<qint64> journalId, const EntryVersion& arriving);

    // The entry's heads as this file keeps them; its row when it has one.
    std::optional<qint64> loadHeads(const SyncId& entryId, EntryHeads& heads, bool& keptHeads);

    const SyncId& largestEntryId();

    void insertedEntry(const SyncId& entryId);

    void removeEntryRow(qint64 rowId);

    // A text as the journal keeps it: a text that arrives in the clear for a
    // journal with keys is sealed to its public key, never stored as it is.
    StoredText storedText(qint64 journalId, const EntryVersion& version);

    // Bound without a copy: the text must outlive the statement's run.
    static void bindStored(SQLite::Statement& target, int index, const StoredText& text);

    // What sealing a text to a journal needs; no key version for a journal
    // without keys.
    struct SealingKeys {
        std::optional<quint32> keyVersion;
        QByteArray publicKey;
        QByteArray syncId;
        // A journal without keys: those its password removals retired.
        std::unique_ptr<EntryKeys> retired;
    };
    const SealingKeys& sealingKeysOf(qint64 journalId);

    qint64 writeEntryRow(std::optional<qint64> rowId, qint64 journalId,
                         const EntryVersion& version);

    // Every computer makes the same copy of a losing version, under the same
    // id; it is sent as it is, for the computers that never saw that version.
    void addConflictCopy(qint64 journalId, const EntryVersion& copy);

    void storeHeads(const EntryVersion& arriving, std::optional<qint64> rowId,
                    const EntryHeads& heads, const EntryHeads::Shown& shown, bool keptHeads);

    JournalVersion checkedRemoval(qint64 localId, JournalVersion arriving);
    static bool provesKeys(const EntryKeys& retired, const JournalCrypto::StoredKeys& keys);
    // The key sets retired by password removals kept among the handovers.
    static std::unique_ptr<EntryKeys> retiredKeysOf(qint64 localId, const QByteArray& handovers,
                                                    const QByteArray& syncId);
    void openRetiredTexts(qint64 localId);
    bool openedText(SQLite::Statement& row, const EntryKeys& keys, SQLite::Statement& update);
    using TextRewrite = std::function<bool(SQLite::Statement& row, SQLite::Statement& update)>;
    qint64 rewriteTexts(qint64 localId, const QByteArray& syncId, const TextRewrite& rewrite);
    QByteArray publicKeyOf(qint64 localId);
    void sealEntriesToNewKeys(qint64 localId);
    bool resealedText(SQLite::Statement& row, const SealingKeys& keys,
                      const JournalCrypto::JournalBinding& binding, SQLite::Statement& update);
    // A plain text, or one under a key older than the journal's current one.
    static bool needsSealing(QByteArrayView stored, bool storedAsText,
                             JournalCrypto::KeyVersion current);

    // Each statement prepared once for all the changes of a sync.
    SQLite::Statement& statement(const char* sql);

    SQLite::Database& m_database;
    SyncOutcome& m_outcome;
    std::map<const char*, std::unique_ptr<SQLite::Statement>> m_statements;
    // What entries read of their journals, until a journal changes.
    std::map<SyncId, qint64> m_liveJournals;
    // The largest sync id of an entry in the file, once read in a transaction.
    std::optional<SyncId> m_largestEntryId;
    std::map<qint64, SealingKeys> m_sealingKeys;
    std::vector<NewEntry> m_newEntries;
    Sql::RowsAtOnce m_entryRows{
        m_database, "INSERT INTO Entries (entry_id, journal_id, entry_date, entry_time, entry)", 5};
    Sql::RowsAtOnce m_syncRows{
        m_database,
        "INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id, vector, "
        "author)",
        5};
    // Whether the file counts the entry ids it gave, once read in a transaction.
    std::optional<bool> m_entryIdsCounted;
    // Journals whose password removal was just taken: their texts are opened.
    std::vector<qint64> m_retiring;
    qint64 m_refused = 0;
};

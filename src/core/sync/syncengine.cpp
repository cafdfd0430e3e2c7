#include "core/sync/syncengine.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/sync/entryheads.h"
#include "core/sync/synctarget.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <utility>

namespace {

constexpr qint64 kRemovalsBeforeCopy = 50;
constexpr qint64 kLongestTransactionMs = 250;
// A snapshot is written at the latest when this many bytes of packs followed the
// last one (or twice what the last snapshot took, for a large journal).
constexpr qint64 kSnapshotBytes = qint64(256) << 20;
// The kinds of change the outbox notes.
constexpr int kJournalKind = 1;
constexpr int kEntryKind = 2;

QByteArray blobOf(const SQLite::Column& column)
{
    if (column.isNull())
        return {};
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

QString textOf(const SQLite::Column& column)
{
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

void bindBlob(SQLite::Statement& statement, int index, QByteArrayView bytes)
{
    if (bytes.isNull())
        statement.bind(index, "", 0); // an empty blob, not NULL
    else
        statement.bind(index, bytes.data(), int(bytes.size()));
}

void bindOptionalBlob(SQLite::Statement& statement, int index, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, bytes.constData(), int(bytes.size()));
}

void bindId(SQLite::Statement& statement, int index, const SyncId& id)
{
    bindBlob(statement, index, id.view());
}

void bindText(SQLite::Statement& statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    statement.bind(index, std::string(utf8.constData(), std::size_t(utf8.size())));
}

// Bound without a copy: the bytes must outlive the statement's run. A text
// holding a NUL would be cut at it, so it goes as a copy of all its bytes.
void bindTextInPlace(SQLite::Statement& statement, int index, const QByteArray& utf8)
{
    if (std::memchr(utf8.constData(), 0, std::size_t(utf8.size())) == nullptr)
        statement.bindNoCopy(index, utf8.constData());
    else
        statement.bind(index, std::string(utf8.constData(), std::size_t(utf8.size())));
}

void bindOptionalRow(SQLite::Statement& statement, int index, std::optional<qint64> rowId)
{
    if (rowId)
        statement.bind(index, static_cast<int64_t>(*rowId));
    else
        statement.bind(index);
}

SyncId idOf(const SQLite::Column& column)
{
    return SyncId::fromBytes(blobOf(column));
}

VersionVector vectorOf(const SQLite::Column& column)
{
    return decodedVector(blobOf(column));
}

void bindVector(SQLite::Statement& statement, int index, const VersionVector& vector)
{
    bindBlob(statement, index, encodedVector(vector));
}

QByteArrayView blobArgument(sqlite3_value* value)
{
    const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
    return QByteArrayView(data, sqlite3_value_bytes(value));
}

// sync_bumped(vector, device): the version vector with the device's counter
// one higher, as a cut sends it.
void bumpedVector(sqlite3_context* context, int, sqlite3_value** arguments)
{
    VersionVector vector = decodedVector(blobArgument(arguments[0]));
    vector.bump(SyncId::fromBytes(blobArgument(arguments[1])));
    const QByteArray bytes = encodedVector(vector);
    sqlite3_result_blob(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// While it lives, deleted rows are freed without being overwritten: for rows
// of sealed bytes or of ids and versions only, which need no wiping, and whose
// pages would otherwise be written twice more (to the rollback journal, then
// as zeros).
class FreedWithoutWiping {
public:
    explicit FreedWithoutWiping(SQLite::Database& database)
        : m_database(database)
    {
        m_database.exec("PRAGMA secure_delete = FAST");
    }
    ~FreedWithoutWiping()
    {
        try {
            m_database.exec("PRAGMA secure_delete = ON");
        } catch (const SQLite::Exception&) {
        }
    }
    FreedWithoutWiping(const FreedWithoutWiping&) = delete;
    FreedWithoutWiping& operator=(const FreedWithoutWiping&) = delete;

private:
    SQLite::Database& m_database;
};

std::unique_ptr<SQLite::Database> openConnection(const QString& journalPath)
{
    // Through the store first: an older file is upgraded, after a copy.
    {
        JournalStore store;
        Backups::openStore(store, journalPath);
        if (store.formatVersion() < JournalSchema::kReportsVersion)
            throw SyncError(QStringLiteral("%1 has an older format that could not be upgraded; "
                                           "it cannot sync.")
                                .arg(journalPath));
    }
    // One thread at a time uses the connection: it needs no lock of its own.
    auto database =
        std::make_unique<SQLite::Database>(QFile::encodeName(journalPath).constData(),
                                           SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 10000);
    // What this connection writes into journals and entries arrived from
    // other computers: no trigger notes it as a change made here.
    if (sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr)
        != SQLITE_OK)
        throw SyncError(QStringLiteral("%1 could not be opened for sync.").arg(journalPath));
    // A sync reads and writes much of the file: its pages stay at hand.
    database->exec("PRAGMA cache_size = -16384");
    // What undoes part of a transaction stays in memory: it holds pages of
    // the file, which never go to a temporary file.
    database->exec("PRAGMA temp_store = MEMORY");
    // Entries and journals that sync removes are overwritten, as the window's.
    database->exec("PRAGMA secure_delete = ON");
    database->createFunction("sync_bumped", 2, true, nullptr, bumpedVector);
    return database;
}

std::optional<QByteArray> setting(SQLite::Database& database, const char* name)
{
    SQLite::Statement query(database, "SELECT value FROM SyncSettings WHERE name = ?");
    query.bind(1, name);
    if (!query.executeStep())
        return std::nullopt;
    return blobOf(query.getColumn(0));
}

void storeSetting(SQLite::Database& database, const char* name, QByteArrayView value)
{
    SQLite::Statement update(database,
                             "INSERT OR REPLACE INTO SyncSettings (name, value) VALUES (?, ?)");
    update.bind(1, name);
    bindBlob(update, 2, value);
    update.exec();
}

void storeSetting(SQLite::Database& database, const char* name, qint64 value)
{
    SQLite::Statement update(database,
                             "INSERT OR REPLACE INTO SyncSettings (name, value) VALUES (?, ?)");
    update.bind(1, name);
    update.bind(2, static_cast<int64_t>(value));
    update.exec();
}

std::optional<SyncEngine::Settings> readSettings(SQLite::Database& database)
{
    const std::optional<QByteArray> vault = setting(database, "vault");
    const std::optional<QByteArray> device = setting(database, "device");
    const std::optional<QByteArray> target = setting(database, "target");
    if (!vault || !device || !target)
        return std::nullopt;
    return SyncEngine::Settings{SyncId::fromBytes(*vault), SyncId::fromBytes(*device),
                                QString::fromUtf8(*target)};
}

void startSync(SQLite::Database& database, const SyncId& vault, const QString& target)
{
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    storeSetting(database, "vault", vault.view());
    storeSetting(database, "device", SyncId::random().view());
    storeSetting(database, "target", target.toUtf8());
    storeSetting(database, "next_sequence", 1);
    storeSetting(database, "sent_any", 0);
    transaction.commit();
}

QString storedPasswordFor(const JournalCrypto::StoredKeys& keys)
{
    return keys.passwordWrap.isEmpty() ? QString() : QString::fromUtf16(kCheckedByKeys);
}

// A journal with a password that has no keys yet (an older file's, before its
// first unlock): neither it nor its entries leave this computer.
// What SyncJournals keeps of a journal's last live version, to bring it back
// when a change arrives after it was deleted here; nothing for a deletion.
QByteArray recordOf(const JournalVersion& version)
{
    if (version.deleted)
        return {};
    return ChangePack::encodeBody(ChangePack::Body{{version}, {}});
}

bool isWithoutKeys(const QString& password, const QByteArray& keyWrap)
{
    return !password.isEmpty() && keyWrap.isEmpty();
}

// Removals in a body that a copy of the file should come before: tombstones of
// journals and entries alive here (a snapshot repeats every tombstone ever
// made; those of what is gone already remove nothing).
bool removesMuch(SQLite::Database& database, const ChangePack::Body& body)
{
    SQLite::Statement journal(database,
                              "SELECT 1 FROM SyncJournals WHERE sync_id = ? AND "
                              "journal_id IS NOT NULL");
    for (const JournalVersion& version : body.journals) {
        if (!version.deleted)
            continue;
        bindId(journal, 1, version.journalId);
        if (journal.executeStep())
            return true;
        journal.reset();
    }
    SQLite::Statement entry(database,
                            "SELECT 1 FROM SyncEntries WHERE sync_id = ? AND entry_id IS NOT NULL");
    qint64 removals = 0;
    for (const EntryVersion& version : body.entries) {
        if (!version.deleted)
            continue;
        bindId(entry, 1, version.entryId);
        removals += entry.executeStep() ? 1 : 0;
        entry.reset();
        if (removals > kRemovalsBeforeCopy)
            return true;
    }
    return false;
}

// An insert of many rows a statement, its statements prepared when first
// used; rows short of a whole statement go one a statement. Each row is bound
// by bindRow(statement, index of its first column, row).
class RowsAtOnce {
public:
    static constexpr int kRows = 50;

    RowsAtOnce(SQLite::Database& database, const char* insert, int columns)
        : m_database(database)
        , m_insert(insert)
        , m_columns(columns)
    {
    }

    template <typename Row, typename BindRow>
    void write(const std::vector<const Row*>& rows, const BindRow& bindRow)
    {
        std::size_t at = 0;
        for (; rows.size() - at >= std::size_t(kRows); at += kRows) {
            SQLite::Statement& many = prepared(m_many, kRows);
            for (int row = 0; row < kRows; ++row)
                bindRow(many, row * m_columns + 1, *rows[at + std::size_t(row)]);
            many.exec();
            many.reset();
        }
        for (; at < rows.size(); ++at) {
            SQLite::Statement& one = prepared(m_one, 1);
            bindRow(one, 1, *rows[at]);
            one.exec();
            one.reset();
        }
    }

    void reset()
    {
        if (m_many)
            m_many->reset();
        if (m_one)
            m_one->reset();
    }

private:
    SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& statement, int rows)
    {
        if (!statement) {
            std::string sql = m_insert + " VALUES ";
            for (int at = 0; at < rows; ++at)
                sql += (at == 0 ? "" : ", ") + placeholders();
            statement = std::make_unique<SQLite::Statement>(m_database, sql);
        }
        return *statement;
    }

    std::string placeholders() const
    {
        std::string row = "(?";
        for (int column = 1; column < m_columns; ++column)
            row += ", ?";
        return row + ')';
    }

    SQLite::Database& m_database;
    std::string m_insert;
    int m_columns;
    std::unique_ptr<SQLite::Statement> m_many;
    std::unique_ptr<SQLite::Statement> m_one;
};

} // namespace

// The steps of applying versions to the file, inside one transaction.
class SyncEngine::Apply {
public:
    Apply(SQLite::Database& database, Outcome& outcome)
        : m_database(database)
        , m_outcome(outcome)
    {
    }

    void journal(const JournalVersion& arriving)
    {
        forgetJournalsRead();
        SQLite::Statement& query =
            statement("SELECT journal_id, vector, author, deleted FROM SyncJournals "
                      "WHERE sync_id = ?");
        bindId(query, 1, arriving.journalId);
        if (!query.executeStep()) {
            insertJournalRecord(arriving);
            ++m_outcome.applied;
            return;
        }
        const std::optional<qint64> localId = query.getColumn(0).isNull()
            ? std::nullopt
            : std::optional(query.getColumn(0).getInt64());
        const VersionVector localVector = vectorOf(query.getColumn(1));
        switch (arriving.vector.compare(localVector)) {
        case VersionVector::Order::Equal:
        case VersionVector::Order::Before:
            return;
        case VersionVector::Order::After:
            replaceJournal(localId, arriving, arriving.vector);
            break;
        case VersionVector::Order::Concurrent: {
            JournalVersion local =
                localJournal(arriving.journalId, localId, localVector, idOf(query.getColumn(2)));
            local.deleted = local.deleted || query.getColumn(3).getInt() != 0;
            // A change beats a concurrent deletion; else the same order as
            // entries.
            const bool arrivingWins = local.deleted != arriving.deleted
                ? local.deleted
                : JournalVersion::losesTo(local, arriving);
            VersionVector merged = localVector;
            merged.merge(arriving.vector);
            replaceJournal(localId,
                           mergedKeys(localId, arrivingWins ? arriving : local,
                                      arrivingWins ? local : arriving),
                           merged);
            break;
        }
        }
        ++m_outcome.applied;
    }

    // Once a pack is applied: a journal whose deletion arrived goes when none
    // of its entries is left. One that still has entries changed apart from
    // the deletion comes back, and the user is told.
    void settleDeletedJournals()
    {
        forgetJournalsRead();
        SQLite::Statement& query =
            statement("SELECT s.sync_id, s.journal_id, j.name, EXISTS (SELECT 1 FROM "
                      "Entries e WHERE e.journal_id = s.journal_id) FROM SyncJournals s "
                      "JOIN Journals j ON j.journal_id = s.journal_id "
                      "WHERE s.deleted = 1");
        std::vector<std::pair<SyncId, qint64>> gone;
        while (query.executeStep()) {
            if (query.getColumn(3).getInt() != 0) {
                m_outcome.notices << QStringLiteral("The journal \"%1\" was deleted on another "
                                                    "computer while it was changed here: it is "
                                                    "kept, with the entries changed here.")
                                         .arg(textOf(query.getColumn(2)));
                gone.emplace_back(idOf(query.getColumn(0)), 0);
            } else {
                gone.emplace_back(idOf(query.getColumn(0)), query.getColumn(1).getInt64());
            }
        }
        for (const auto& [syncId, journalId] : gone) {
            if (journalId != 0) {
                SQLite::Statement& remove = statement("DELETE FROM Journals WHERE journal_id = ?");
                remove.bind(1, static_cast<int64_t>(journalId));
                remove.exec();
            }
            SQLite::Statement& settle =
                statement("UPDATE SyncJournals SET deleted = 0, journal_id = CASE WHEN "
                          "? THEN NULL ELSE journal_id END WHERE sync_id = ?");
            settle.bind(1, journalId != 0 ? 1 : 0);
            bindId(settle, 2, syncId);
            settle.exec();
        }
    }

    void entry(const EntryVersion& arriving)
    {
        // Entries arrive in id order: one past every id here is new.
        if (largestEntryId() < arriving.entryId) {
            addNewEntry(arriving);
            return;
        }
        writeNewEntries();
        EntryHeads heads;
        bool keptHeads = false;
        const std::optional<qint64> localEntry = loadHeads(arriving.entryId, heads, keptHeads);
        if (heads.apply(arriving) == EntryHeads::Applied::Known)
            return;
        ++m_outcome.applied;
        const EntryHeads::Shown shown = heads.shown();
        std::optional<qint64> rowId = localEntry;
        if (!shown.entry) {
            if (rowId)
                removeEntryRow(*rowId);
            rowId.reset();
        } else {
            const qint64 journalId = requireJournal(liveJournalFor(arriving), arriving);
            rowId = writeEntryRow(rowId, journalId, *shown.entry);
            for (const EntryVersion& copy : shown.conflictCopies)
                addConflictCopy(journalId, copy);
        }
        storeHeads(arriving, rowId, heads, shown, keptHeads);
    }

    // Entries new to the file are written many to a statement: nothing read
    // meanwhile depends on them, and a statement for each costs more than its
    // row. They are written before an entry seen before is read, and at the
    // end of each stretch of a pack, before its place is kept; a pack's
    // journals come before its entries.
    void writeNewEntries()
    {
        if (m_newEntries.empty())
            return;
        std::vector<const NewEntry*> shown;
        qint64 rowId = nextEntryRowId();
        for (NewEntry& added : m_newEntries)
            if (!added.version->deleted) {
                added.rowId = rowId++;
                shown.push_back(&added);
            }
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
        m_syncRows.write(all, [](SQLite::Statement& insert, int at, const NewEntry& added) {
            bindId(insert, at, added.version->entryId);
            bindOptionalRow(insert, at + 1,
                            added.version->deleted ? std::nullopt : std::optional(added.rowId));
            bindId(insert, at + 2, added.version->journalId);
            bindVector(insert, at + 3, added.version->vector);
            bindId(insert, at + 4, added.version->author);
        });
        m_newEntries.clear();
    }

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

    void addNewEntry(const EntryVersion& arriving)
    {
        ++m_outcome.applied;
        NewEntry added;
        added.version = &arriving;
        if (!arriving.deleted) {
            added.journalId = requireJournal(liveJournalFor(arriving), arriving);
            added.text = storedText(added.journalId, arriving);
        }
        m_newEntries.push_back(std::move(added));
        insertedEntry(arriving.entryId);
        if (m_newEntries.size() == std::size_t(RowsAtOnce::kRows))
            writeNewEntries();
    }

    // The next entry id as SQLite would choose it, never one used before.
    qint64 nextEntryRowId()
    {
        if (!m_entryIdsCounted) {
            SQLite::Statement& counted =
                statement("SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE "
                          "name = 'sqlite_sequence')");
            m_entryIdsCounted = counted.executeStep() && counted.getColumn(0).getInt() != 0;
        }
        SQLite::Statement& query = *m_entryIdsCounted
            ? statement("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = "
                        "'Entries'), 0), coalesce((SELECT max(entry_id) FROM Entries), 0)) + 1")
            : statement("SELECT coalesce(max(entry_id), 0) + 1 FROM Entries");
        query.executeStep();
        return query.getColumn(0).getInt64();
    }

    void insertJournalRecord(const JournalVersion& arriving)
    {
        std::optional<qint64> localId;
        if (!arriving.deleted)
            localId = insertJournalRow(arriving);
        SQLite::Statement& insert =
            statement("INSERT INTO SyncJournals (sync_id, journal_id, vector, author, "
                      "bound, record) VALUES (?, ?, ?, ?, 1, ?)");
        bindId(insert, 1, arriving.journalId);
        bindOptionalRow(insert, 2, localId);
        bindVector(insert, 3, arriving.vector);
        bindId(insert, 4, arriving.author);
        bindOptionalBlob(insert, 5, recordOf(arriving));
        insert.exec();
    }

    qint64 insertJournalRow(const JournalVersion& version)
    {
        SQLite::Statement& insert =
            statement("INSERT INTO Journals (name, password, key_wrap, public_key, "
                      "secret_key_wrap, recovery_wrap, key_history, key_handovers) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bindJournalContent(insert, version);
        insert.exec();
        return m_database.getLastInsertRowid();
    }

    static void bindJournalContent(SQLite::Statement& statement, const JournalVersion& version)
    {
        bindText(statement, 1, version.name);
        bindText(statement, 2, storedPasswordFor(version.keys));
        bindOptionalBlob(statement, 3, version.keys.passwordWrap);
        bindOptionalBlob(statement, 4, version.keys.publicKey);
        bindOptionalBlob(statement, 5, version.keys.secretKeyWrap);
        bindOptionalBlob(statement, 6, version.keys.recoveryWrap);
        bindOptionalBlob(statement, 7, version.keys.keyHistory);
        bindOptionalBlob(statement, 8, version.keys.keyHandovers);
    }

    JournalVersion localJournal(const SyncId& syncId, std::optional<qint64> localId,
                                const VersionVector& vector, const SyncId& author)
    {
        JournalVersion local;
        local.journalId = syncId;
        local.vector = vector;
        local.author = author;
        local.deleted = !localId;
        if (!localId)
            return local;
        SQLite::Statement& query =
            statement("SELECT name, key_wrap, public_key, secret_key_wrap, "
                      "recovery_wrap, key_history, key_handovers FROM Journals "
                      "WHERE journal_id = ?");
        query.bind(1, static_cast<int64_t>(*localId));
        if (query.executeStep()) {
            local.name = textOf(query.getColumn(0));
            local.keys = {blobOf(query.getColumn(1)), blobOf(query.getColumn(2)),
                          blobOf(query.getColumn(3)), blobOf(query.getColumn(4)),
                          blobOf(query.getColumn(5)), blobOf(query.getColumn(6))};
            local.password = storedPasswordFor(local.keys);
        }
        return local;
    }

    // No key is ever dropped: keys beat none, the keys of a password change
    // that lost to another are kept aside (their password hands them over to
    // the winning keys, see JournalStore::handOverOutrankedKeys), and every
    // handover is kept. Every computer merges the same way.
    JournalVersion mergedKeys(std::optional<qint64> localId, JournalVersion winner,
                              const JournalVersion& loser)
    {
        if (winner.deleted || loser.deleted || loser.keys.passwordWrap.isEmpty())
            return winner;
        if (winner.keys.passwordWrap.isEmpty()) {
            winner.keys = loser.keys;
            winner.password = loser.password;
            return winner;
        }
        const std::vector<QByteArray> known = JournalCrypto::blobsOf(winner.keys.keyHandovers);
        for (const QByteArray& handover : JournalCrypto::blobsOf(loser.keys.keyHandovers))
            if (std::find(known.begin(), known.end(), handover) == known.end())
                winner.keys.keyHandovers =
                    JournalCrypto::appendedBlob(std::move(winner.keys.keyHandovers), handover);
        if (localId && loser.keys.publicKey != winner.keys.publicKey)
            keepOutranked(*localId, loser.keys);
        return winner;
    }

    void keepOutranked(qint64 localId, const JournalCrypto::StoredKeys& keys)
    {
        SQLite::Statement& query =
            statement("SELECT outranked_keys FROM Journals WHERE journal_id = ?");
        query.bind(1, static_cast<int64_t>(localId));
        const QByteArray outranked =
            query.executeStep() ? blobOf(query.getColumn(0)) : QByteArray();
        const QByteArray encoded = JournalCrypto::encodedKeys(keys);
        const std::vector<QByteArray> kept = JournalCrypto::blobsOf(outranked);
        if (std::find(kept.begin(), kept.end(), encoded) != kept.end())
            return;
        SQLite::Statement& keep =
            statement("UPDATE Journals SET outranked_keys = ? WHERE journal_id = ?");
        bindBlob(keep, 1, JournalCrypto::appendedBlob(outranked, encoded));
        keep.bind(2, static_cast<int64_t>(localId));
        keep.exec();
    }

    // A deletion keeps the journal's row until the pack is applied: its
    // entries go by their own tombstones, and one changed apart keeps it.
    void replaceJournal(std::optional<qint64> localId, const JournalVersion& content,
                        const VersionVector& vector)
    {
        if (!content.deleted && localId) {
            SQLite::Statement& update =
                statement("UPDATE Journals SET name = ?, password = ?, key_wrap = ?, "
                          "public_key = ?, secret_key_wrap = ?, recovery_wrap = ?, "
                          "key_history = ?, key_handovers = ? WHERE journal_id = ?");
            bindJournalContent(update, content);
            update.bind(9, static_cast<int64_t>(*localId));
            update.exec();
        } else if (!content.deleted) {
            localId = insertJournalRow(content);
            m_outcome.notices << QStringLiteral("The journal \"%1\" was deleted here while "
                                                "another computer changed it: it is back, with "
                                                "that change.")
                                     .arg(content.name);
        }
        SQLite::Statement& store =
            statement("UPDATE SyncJournals SET journal_id = ?, vector = ?, author = ?, "
                      "record = coalesce(?, record), deleted = ? WHERE sync_id = ?");
        bindOptionalRow(store, 1, localId);
        bindVector(store, 2, vector);
        bindId(store, 3, content.author);
        bindOptionalBlob(store, 4, recordOf(content));
        store.bind(5, content.deleted && localId ? 1 : 0);
        bindId(store, 6, content.journalId);
        store.exec();
    }

    // The journal an arriving entry belongs to, brought back when it was
    // deleted here and the entry is not a deletion; nothing for a deleted
    // journal and a deletion.
    std::optional<qint64> liveJournalFor(const EntryVersion& arriving)
    {
        const auto known = m_liveJournals.find(arriving.journalId);
        if (known != m_liveJournals.end())
            return known->second;
        const std::optional<qint64> journalId = findOrBringBackJournal(arriving);
        if (journalId)
            m_liveJournals.emplace(arriving.journalId, *journalId);
        return journalId;
    }

    std::optional<qint64> findOrBringBackJournal(const EntryVersion& arriving)
    {
        SQLite::Statement& query =
            statement("SELECT journal_id, record FROM SyncJournals WHERE sync_id = ?");
        bindId(query, 1, arriving.journalId);
        if (!query.executeStep())
            throw PackError(QStringLiteral("A change pack holds an entry of a journal that no "
                                           "pack has sent."));
        if (!query.getColumn(0).isNull())
            return query.getColumn(0).getInt64();
        const QByteArray record = blobOf(query.getColumn(1));
        if (arriving.deleted || record.isEmpty())
            return std::nullopt;
        const ChangePack::Body body = ChangePack::decodeBody(record);
        if (body.journals.size() != 1)
            return std::nullopt;
        const qint64 journalId = insertJournalRow(body.journals.front());
        SQLite::Statement bring(
            m_database, "UPDATE SyncJournals SET journal_id = ?, deleted = 0 WHERE sync_id = ?");
        bring.bind(1, static_cast<int64_t>(journalId));
        bindId(bring, 2, arriving.journalId);
        bring.exec();
        m_outcome.notices << QStringLiteral("The journal \"%1\" was deleted here while another "
                                            "computer added to it: it is back, with its entries.")
                                 .arg(body.journals.front().name);
        return journalId;
    }

    static qint64 requireJournal(std::optional<qint64> journalId, const EntryVersion& arriving)
    {
        if (!journalId)
            throw PackError(QStringLiteral("A change pack holds an entry of the %1 of %2 whose "
                                           "journal cannot be shown.")
                                .arg(arriving.isoTime, arriving.isoDate));
        return *journalId;
    }

    // The entry's heads as this file keeps them; its row when it has one.
    std::optional<qint64> loadHeads(const SyncId& entryId, EntryHeads& heads, bool& keptHeads)
    {
        SQLite::Statement& query =
            statement("SELECT s.entry_id, s.vector, s.author, s.journal_sync_id, "
                      "e.entry_date, e.entry_time, e.entry FROM SyncEntries s "
                      "LEFT JOIN Entries e ON e.entry_id = s.entry_id "
                      "WHERE s.sync_id = ?");
        bindId(query, 1, entryId);
        if (!query.executeStep())
            return std::nullopt;
        const std::optional<qint64> rowId = query.getColumn(0).isNull()
            ? std::nullopt
            : std::optional(query.getColumn(0).getInt64());
        const SyncId journal = idOf(query.getColumn(3));
        SQLite::Statement& stored =
            statement("SELECT vector, author, deleted, entry_date, entry_time, entry "
                      "FROM SyncHeads WHERE entry_sync_id = ?");
        bindId(stored, 1, entryId);
        bool any = false;
        while (stored.executeStep()) {
            any = keptHeads = true;
            heads.apply(EntryVersion{entryId,
                                     journal,
                                     vectorOf(stored.getColumn(0)),
                                     idOf(stored.getColumn(1)),
                                     stored.getColumn(2).getInt() != 0,
                                     textOf(stored.getColumn(3)),
                                     textOf(stored.getColumn(4)),
                                     {},
                                     blobOf(stored.getColumn(5))});
        }
        if (!any)
            heads.apply(EntryVersion{entryId,
                                     journal,
                                     vectorOf(query.getColumn(1)),
                                     idOf(query.getColumn(2)),
                                     !rowId,
                                     textOf(query.getColumn(4)),
                                     textOf(query.getColumn(5)),
                                     {},
                                     blobOf(query.getColumn(6))});
        return rowId;
    }

    const SyncId& largestEntryId()
    {
        if (!m_largestEntryId) {
            SQLite::Statement& query = statement("SELECT max(sync_id) FROM SyncEntries");
            m_largestEntryId = query.executeStep() && !query.getColumn(0).isNull()
                ? idOf(query.getColumn(0))
                : SyncId();
        }
        return *m_largestEntryId;
    }

    void insertedEntry(const SyncId& entryId)
    {
        if (m_largestEntryId && *m_largestEntryId < entryId)
            m_largestEntryId = entryId;
    }

    void removeEntryRow(qint64 rowId)
    {
        SQLite::Statement& remove = statement("DELETE FROM Entries WHERE entry_id = ?");
        remove.bind(1, static_cast<int64_t>(rowId));
        remove.exec(); // its sync row forgets it as the heads are stored
    }

    // A text as the journal keeps it: a text that arrives in the clear for a
    // journal with keys is sealed to its public key, never stored as it is.
    StoredText storedText(qint64 journalId, const EntryVersion& version)
    {
        if (JournalCrypto::entryFormOf(version.text) != JournalCrypto::EntryForm::Plain)
            return {version.text, true};
        const SealingKeys& keys = sealingKeysOf(journalId);
        if (!keys.keyVersion)
            return {version.text, false};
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

    // Bound without a copy: the text must outlive the statement's run.
    static void bindStored(SQLite::Statement& target, int index, const StoredText& text)
    {
        if (text.sealed) // never empty: an empty text is plain
            target.bindNoCopy(index, text.bytes.constData(), int(text.bytes.size()));
        else
            bindTextInPlace(target, index, text.bytes);
    }

    // What sealing a text to a journal needs; no key version for a journal
    // without keys.
    struct SealingKeys {
        std::optional<quint32> keyVersion;
        QByteArray publicKey;
        QByteArray syncId;
    };
    const SealingKeys& sealingKeysOf(qint64 journalId)
    {
        const auto known = m_sealingKeys.find(journalId);
        if (known != m_sealingKeys.end())
            return known->second;
        SQLite::Statement& query =
            statement("SELECT j.key_wrap, j.public_key, j.key_history, s.sync_id "
                      "FROM Journals j JOIN SyncJournals s USING (journal_id) "
                      "WHERE j.journal_id = ?");
        query.bind(1, static_cast<int64_t>(journalId));
        SealingKeys keys;
        if (query.executeStep() && !blobOf(query.getColumn(0)).isEmpty()) {
            keys.keyVersion = JournalCrypto::currentKeyVersion(blobOf(query.getColumn(2)));
            keys.publicKey = blobOf(query.getColumn(1));
            keys.syncId = blobOf(query.getColumn(3));
        }
        return m_sealingKeys.emplace(journalId, std::move(keys)).first->second;
    }

    qint64 writeEntryRow(std::optional<qint64> rowId, qint64 journalId, const EntryVersion& version)
    {
        if (rowId) {
            SQLite::Statement& update =
                statement("UPDATE Entries SET journal_id = ?, entry_date = ?, "
                          "entry_time = ?, entry = ? WHERE entry_id = ?");
            update.bind(1, static_cast<int64_t>(journalId));
            bindText(update, 2, version.isoDate);
            bindText(update, 3, version.isoTime);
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

    // Every computer makes the same copy of a losing version, under the same
    // id; it is sent as it is, for the computers that never saw that version.
    void addConflictCopy(qint64 journalId, const EntryVersion& copy)
    {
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
        SQLite::Statement& send = statement("INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, "
                                            "verbatim) VALUES (?, 2, 1)");
        bindId(send, 1, copy.entryId);
        send.exec();
        ++m_outcome.conflictCopies;
    }

    void storeHeads(const EntryVersion& arriving, std::optional<qint64> rowId,
                    const EntryHeads& heads, const EntryHeads::Shown& shown, bool keptHeads)
    {
        if (keptHeads) {
            SQLite::Statement& clear = statement("DELETE FROM SyncHeads WHERE entry_sync_id = ?");
            bindId(clear, 1, arriving.entryId);
            clear.exec();
        }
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
                insert.reset();
            }
        }
        const SyncId author = shown.entry ? shown.entry->author : arriving.author;
        SQLite::Statement& store =
            statement("INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id, "
                      "vector, author) VALUES (?, ?, ?, ?, ?) ON CONFLICT (sync_id) "
                      "DO UPDATE SET entry_id = excluded.entry_id, "
                      "vector = excluded.vector, author = excluded.author");
        bindId(store, 1, arriving.entryId);
        bindOptionalRow(store, 2, rowId);
        bindId(store, 3, arriving.journalId);
        bindVector(store, 4, heads.mergedVector());
        bindId(store, 5, author);
        store.exec();
        insertedEntry(arriving.entryId);
    }

public:
    // What was read of the journals may have changed between transactions.
    void forgetJournalsRead()
    {
        m_liveJournals.clear();
        m_sealingKeys.clear();
    }

    // Another program may have changed the file since the last transaction.
    void beginTransaction()
    {
        forgetJournalsRead();
        m_largestEntryId.reset();
        m_entryIdsCounted.reset();
    }

    // Before the commit or a rollback: no statement of the transaction left
    // running, no entry left to write. They stay prepared for the next.
    void release()
    {
        m_newEntries.clear();
        m_entryRows.reset();
        m_syncRows.reset();
        for (auto& [sql, prepared] : m_statements)
            prepared->reset();
    }

private:
    // Each statement prepared once for all the changes of a sync.
    SQLite::Statement& statement(const char* sql)
    {
        std::unique_ptr<SQLite::Statement>& prepared = m_statements[sql];
        if (!prepared)
            prepared = std::make_unique<SQLite::Statement>(m_database, sql);
        prepared->reset();
        prepared->clearBindings();
        return *prepared;
    }

    SQLite::Database& m_database;
    Outcome& m_outcome;
    std::map<const char*, std::unique_ptr<SQLite::Statement>> m_statements;
    // What entries read of their journals, until a journal changes.
    std::map<SyncId, qint64> m_liveJournals;
    // The largest sync id of an entry in the file, once read in a transaction.
    std::optional<SyncId> m_largestEntryId;
    std::map<qint64, SealingKeys> m_sealingKeys;
    std::vector<NewEntry> m_newEntries;
    RowsAtOnce m_entryRows{
        m_database, "INSERT INTO Entries (entry_id, journal_id, entry_date, entry_time, entry)", 5};
    RowsAtOnce m_syncRows{m_database,
                          "INSERT INTO SyncEntries (sync_id, entry_id, journal_sync_id, vector, "
                          "author)",
                          5};
    // Whether the file counts the entry ids it gave, once read in a transaction.
    std::optional<bool> m_entryIdsCounted;
};

std::optional<SyncEngine::Settings> SyncEngine::settingsOf(const QString& journalPath)
{
    // A pipe or a device in the file's place would block the open.
    if (!QFileInfo(journalPath).isFile())
        return std::nullopt;
    try {
        SQLite::Database database(QFile::encodeName(journalPath).constData(), SQLite::OPEN_READONLY,
                                  3000);
        if (database.execAndGet("PRAGMA user_version").getInt() < JournalSchema::kSyncVersion)
            return std::nullopt;
        return readSettings(database);
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

JournalCrypto::SecretBytes SyncEngine::setUp(const QString& journalPath, const QString& target)
{
    const std::unique_ptr<SQLite::Database> database = openConnection(journalPath);
    if (const std::optional<Settings> settings = readSettings(*database))
        throw SyncError(
            QStringLiteral("%1 syncs already, through %2.").arg(journalPath, settings->target));
    JournalCrypto::SecretBytes key = JournalCrypto::SecretBytes::random(SyncVault::KeyBytes);
    startSync(*database, SyncVault::idOf(key), target);
    return key;
}

void SyncEngine::join(const QString& journalPath, const QString& target,
                      const JournalCrypto::SecretBytes& vaultKey)
{
    const std::unique_ptr<SQLite::Database> database = openConnection(journalPath);
    if (const std::optional<Settings> settings = readSettings(*database))
        throw SyncError(
            QStringLiteral("%1 syncs already, through %2.").arg(journalPath, settings->target));
    startSync(*database, SyncVault::idOf(vaultKey), target);
}

void SyncEngine::moveToVault(const QString& journalPath, const QString& target,
                             const JournalCrypto::SecretBytes& vaultKey)
{
    const std::unique_ptr<SQLite::Database> database = openConnection(journalPath);
    if (!readSettings(*database))
        throw SyncError(QStringLiteral("%1 does not sync yet.").arg(journalPath));
    startSync(*database, SyncVault::idOf(vaultKey), target);
    // Everything again, as the versions it is: the other computers that move
    // send the same versions, which collapse.
    database->exec("BEGIN IMMEDIATE;"
                   "DELETE FROM SyncApplied; DELETE FROM SyncPacks;"
                   "INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, verbatim) "
                   "SELECT sync_id, 1, 1 FROM SyncJournals;"
                   "INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, verbatim) "
                   "SELECT sync_id, 2, 1 FROM SyncEntries;"
                   "COMMIT;");
}

SyncEngine::SyncEngine(QString journalPath, SyncTarget& target, JournalCrypto::SecretBytes vaultKey)
    : m_journalPath(std::move(journalPath))
    , m_target(target)
    , m_vaultKey(std::move(vaultKey))
{
    m_database = openConnection(m_journalPath);
    const std::optional<Settings> settings = readSettings(*m_database);
    if (!settings)
        throw SyncError(QStringLiteral("%1 does not sync yet.").arg(m_journalPath));
    if (!(SyncVault::idOf(m_vaultKey) == settings->vault))
        throw SyncError(QStringLiteral("The vault key is not the key of the vault %1 syncs with.")
                            .arg(m_journalPath));
    m_settings = *settings;
}

SyncEngine::~SyncEngine() = default;

QString SyncEngine::vaultFolder() const
{
    return u"quillvane/" + m_settings.vault.hex();
}

QString SyncEngine::deviceFolder(const SyncId& device) const
{
    return vaultFolder() + u'/' + device.hex();
}

QString SyncEngine::packPath(const SyncId& device, quint64 sequence) const
{
    return deviceFolder(device) + u'/' + QString::number(sequence) + u".qvp";
}

void SyncEngine::setSetting(const char* name, qint64 value)
{
    storeSetting(*m_database, name, value);
}

qint64 SyncEngine::settingInt(const char* name, qint64 missing)
{
    SQLite::Statement query(*m_database, "SELECT value FROM SyncSettings WHERE name = ?");
    query.bind(1, name);
    return query.executeStep() ? query.getColumn(0).getInt64() : missing;
}

SyncEngine::Outcome SyncEngine::syncNow()
{
    Outcome outcome;
    m_backupMade = false;
    m_appliedContent = false;
    m_apply.reset(); // one for each sync, which reports to its outcome
    try {
        checkTarget(outcome);
        if (outcome.problems.isEmpty()) {
            checkOwnFolder(outcome);
            cutPacks(outcome, false);
            uploadPacks();
            const std::set<SyncId> removed = removedDevices();
            for (const SyncId& device : otherDevices())
                if (!removed.contains(device))
                    applyDevice(device, outcome);
            cutPacks(outcome, true);
            if (snapshotDue())
                writeSnapshot(outcome);
            uploadPacks();
            removeCoveredPacks();
        }
    } catch (const ProcedureFailure& failure) {
        outcome.problems << failure.description();
    } catch (const SQLite::Exception& failure) {
        outcome.problems << QStringLiteral("The journal file could not be read or written: %1")
                                .arg(QString::fromUtf8(failure.getErrorStr()));
    }
    m_apply.reset();
    try {
        const QByteArray problems = outcome.problems.join(u'\n').toUtf8();
        if (setting(*m_database, "problems").value_or(QByteArray()) != problems)
            storeSetting(*m_database, "problems", problems);
    } catch (const SQLite::Exception&) {
    }
    return outcome;
}

void SyncEngine::checkTarget(Outcome& outcome)
{
    const bool synced = settingInt("sent_any") != 0
        || m_database->execAndGet("SELECT EXISTS (SELECT 1 FROM SyncApplied)").getInt() != 0;
    if (!synced)
        return;
    const QString vault = m_settings.vault.hex();
    bool ours = false;
    bool others = false;
    for (const SyncTarget::File& folder : m_target.list(QStringLiteral("quillvane"))) {
        ours = ours || folder.name == vault;
        others = others || folder.name != vault;
    }
    if (ours)
        return;
    outcome.problems << (others ? QStringLiteral("The sync folder %1 holds another vault's "
                                                 "packs, not this one's: nothing was sent or "
                                                 "applied. Check that it is the right folder.")
                                : QStringLiteral("The sync folder %1 no longer holds this vault's "
                                                 "packs: it was emptied or replaced. Nothing was "
                                                 "sent or applied. Check the folder."))
                            .arg(m_settings.target);
}

// A pack in this device's folder that the file does not know was written by
// another file under this device's id: this file is a restored backup or a
// copy. It takes a new device id and sends what it holds as new versions,
// never a second pack under a number that exists.
void SyncEngine::checkOwnFolder(Outcome& outcome)
{
    const qint64 next = settingInt("next_sequence", 1);
    std::set<quint64> pending;
    {
        SQLite::Statement query(*m_database, "SELECT sequence FROM SyncPacks");
        while (query.executeStep())
            pending.insert(quint64(query.getColumn(0).getInt64()));
    }
    bool foreign = false;
    for (const quint64 sequence : packsOf(m_settings.device))
        foreign = foreign || sequence >= quint64(next)
            || (pending.contains(sequence)
                && m_target.read(packPath(m_settings.device, sequence)) != keptPack(sequence));
    if (!foreign)
        return;
    SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
    const SyncId device = SyncId::random();
    storeSetting(*m_database, "device", device.view());
    setSetting("next_sequence", 1);
    m_database->exec("DELETE FROM SyncPacks;"
                     "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
                     "SELECT sync_id, 1 FROM SyncJournals;"
                     "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
                     "SELECT sync_id, 2 FROM SyncEntries;");
    transaction.commit();
    m_settings.device = device;
    outcome.notices << QStringLiteral("This journal file is a copy or a restored backup of one "
                                      "that synced before: it now syncs as a new computer, and "
                                      "sends what it holds.");
}

void SyncEngine::cutPacks(Outcome& outcome, bool endOfSync)
{
    SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
    const bool made = cutAll(outcome);
    // A progress pack after applying changes (never after applying only
    // progress, or two computers would answer each other forever), after a
    // device was removed, and at the first sync, so that the device's folder
    // exists.
    if (m_appliedContent || settingInt("report_due") != 0
        || (endOfSync && !made && settingInt("next_sequence", 1) == 1)) {
        keepPack(PackKind::Progress, ChangePack::encodeProgress(progress()));
        setSetting("report_due", 0);
        m_appliedContent = false;
    }
    transaction.commit();
}

namespace {

// The versions of the changes noted in the outbox, as far as one pack holds.
class PackCutter {
public:
    // A snapshot cutter sends every version as it is and changes nothing.
    PackCutter(SQLite::Database& database, const SyncId& device, bool snapshot = false)
        : m_database(database)
        , m_device(device)
        , m_snapshot(snapshot)
        , m_journalKeys(database,
                        "SELECT j.password, j.key_wrap FROM SyncJournals s "
                        "JOIN Journals j ON j.journal_id = s.journal_id WHERE s.sync_id = ?")
        , m_anyHeads(database.execAndGet("SELECT EXISTS (SELECT 1 FROM SyncHeads)").getInt() != 0)
    {
    }

    // The body so far, and a new empty one begun.
    ChangePack::Body takeBody()
    {
        m_size = 0;
        m_journals.clear();
        return std::exchange(m_body, {});
    }

    // False when the pack is full.
    bool addJournal(const SyncId& syncId, bool verbatim)
    {
        return addJournal(syncId, verbatim, true);
    }

    // An entry as a row of the query entryRows() begins; false when the pack
    // is full.
    bool addEntry(const SQLite::Statement& row)
    {
        const SyncId syncId = idOf(row.getColumn(0));
        const bool verbatim = row.getColumn(1).getInt() != 0;
        if (row.getColumn(3).isNull())
            return true; // nothing left to send
        EntryVersion version;
        version.entryId = syncId;
        version.journalId = idOf(row.getColumn(3));
        version.vector = vectorOf(row.getColumn(4));
        version.author = idOf(row.getColumn(5));
        version.deleted = row.getColumn(2).isNull();
        const JournalKeys& journal = journalKeysOf(version.journalId);
        if (journal.withoutKeys)
            return leaveWaiting(syncId, kEntryKind, verbatim); // until its journal has keys
        if (!version.deleted) {
            version.isoDate = textOf(row.getColumn(6));
            version.isoTime = textOf(row.getColumn(7));
            version.text = blobOf(row.getColumn(8));
            // Entries of a journal with keys go as ciphertext bound to the
            // journal's sync id, which opens on every computer.
            if (!journal.keyWrap.isEmpty() && !JournalCrypto::isBoundBySyncId(version.text))
                return leaveWaiting(syncId, kEntryKind, verbatim);
        }
        if (!verbatim) {
            version.vector.bump(m_device);
            version.author = m_device;
        }
        if (!m_journals.contains(version.journalId) && !addJournal(version.journalId, false, false))
            return false;
        if (!fits(ChangePack::encodedSize(version)))
            return false;
        if (!m_snapshot) {
            ++m_changes;
            if (!verbatim)
                m_bumpedRows.push_back(row.getColumn(9).getInt64());
        }
        m_body.entries.push_back(std::move(version));
        return true;
    }

    // The columns addEntry() reads, for the entries that follow `from`, in
    // sync id order. Each row is read as it is sent: nothing holds them all.
    static std::string entryRows(const char* from, const char* where = "")
    {
        return std::string("SELECT x.sync_id, x.verbatim, s.entry_id, s.journal_sync_id, "
                           "s.vector, s.author, e.entry_date, e.entry_time, e.entry, s.rowid ")
            + from + " LEFT JOIN Entries e ON e.entry_id = s.entry_id " + where
            + " ORDER BY x.sync_id";
    }

    const ChangePack::Body& body() const { return m_body; }
    // The changes of this file in the body, without journals sent again
    // beside their entries.
    qint64 changes() const { return m_changes; }

private:
    bool fits(qsizetype size)
    {
        if (m_size + size > ChangePack::maxBodyBytes())
            return false;
        m_size += size;
        return true;
    }

    // The journal's version now: a new one for a change made here, else the
    // one it has, sent again with an entry (a receiver that has it ignores it).
    bool addJournal(const SyncId& syncId, bool verbatim, bool changed)
    {
        SQLite::Statement query(m_database,
                                "SELECT j.journal_id, j.vector, j.author, n.name, n.password, "
                                "n.key_wrap, n.public_key, n.secret_key_wrap, n.recovery_wrap, "
                                "n.key_history, n.key_handovers FROM SyncJournals j "
                                "LEFT JOIN Journals n "
                                "ON n.journal_id = j.journal_id WHERE j.sync_id = ?");
        bindId(query, 1, syncId);
        if (!query.executeStep())
            return true; // nothing left to send
        JournalVersion version;
        version.journalId = syncId;
        version.vector = vectorOf(query.getColumn(1));
        version.author = idOf(query.getColumn(2));
        version.deleted = query.getColumn(0).isNull();
        if (!version.deleted) {
            version.name = textOf(query.getColumn(3));
            version.keys = {blobOf(query.getColumn(5)), blobOf(query.getColumn(6)),
                            blobOf(query.getColumn(7)), blobOf(query.getColumn(8)),
                            blobOf(query.getColumn(9)), blobOf(query.getColumn(10))};
            if (isWithoutKeys(textOf(query.getColumn(4)), version.keys.passwordWrap))
                return !changed
                    || leaveWaiting(syncId, kJournalKind, verbatim); // until it has keys
            version.password = storedPasswordFor(version.keys);
        }
        if (changed && !verbatim) {
            version.vector.bump(m_device);
            version.author = m_device;
        }
        if (!fits(ChangePack::encodedSize(version)))
            return false;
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

    // What the entries of one journal need of it, read once per cut.
    struct JournalKeys {
        QByteArray keyWrap;
        bool withoutKeys = false;
    };
    const JournalKeys& journalKeysOf(const SyncId& journalId)
    {
        const auto known = m_keysOfJournals.find(journalId);
        if (known != m_keysOfJournals.end())
            return known->second;
        m_journalKeys.reset();
        bindId(m_journalKeys, 1, journalId);
        JournalKeys keys;
        if (m_journalKeys.executeStep()) {
            keys.keyWrap = blobOf(m_journalKeys.getColumn(1));
            keys.withoutKeys = isWithoutKeys(textOf(m_journalKeys.getColumn(0)), keys.keyWrap);
        }
        m_journalKeys.reset();
        return m_keysOfJournals.emplace(journalId, std::move(keys)).first->second;
    }

public:
    // A noted change that this cut does not send: it stays noted.
    bool leaveWaiting(const SyncId& syncId, int kind, bool verbatim)
    {
        m_waiting.push_back({syncId, kind, verbatim});
        return true;
    }

    // After the cut, the versions sent become the versions kept, in the
    // order the entries' sync rows lie in the file, and the outbox is left
    // with what waits.
    void settle()
    {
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
            while (last + 1 < m_bumpedRows.size()
                   && m_bumpedRows[last + 1] == m_bumpedRows[last] + 1)
                ++last;
            bump.bind(2, static_cast<int64_t>(m_bumpedRows[first]));
            bump.bind(3, static_cast<int64_t>(m_bumpedRows[last]));
            bump.exec();
            bump.reset();
            first = last + 1;
        }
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

private:
    SQLite::Database& m_database;
    SyncId m_device;
    bool m_snapshot;
    ChangePack::Body m_body;
    qsizetype m_size = 0;
    std::set<SyncId> m_journals;
    qint64 m_changes = 0;
    SQLite::Statement m_journalKeys;
    bool m_anyHeads;
    struct Noted {
        SyncId syncId;
        int kind;
        bool verbatim;
    };
    std::vector<Noted> m_waiting;
    std::vector<qint64> m_bumpedRows; // of SyncEntries, sent with a new version
    std::map<SyncId, JournalKeys> m_keysOfJournals;
};

} // namespace

// Within a transaction: every noted change, in packs of at most the largest
// size, sealed and kept in the file until uploaded. False when none was waiting.
bool SyncEngine::cutAll(Outcome& outcome)
{
    if (m_database->execAndGet("SELECT EXISTS (SELECT 1 FROM SyncOutbox)").getInt() == 0)
        return false;
    PackCutter cutter(*m_database, m_settings.device);
    bool made = false;
    // A full body is encoded and sealed on a thread of its own while the next
    // one is read, and kept when the next one is full.
    struct Sealing {
        quint64 sequence;
        std::future<QByteArray> pack;
    };
    std::optional<Sealing> sealing;
    const auto keepSealing = [&] {
        if (sealing)
            keepSealed(sealing->sequence, sealing->pack.get());
        sealing.reset();
    };
    const auto keepBody = [&] {
        ChangePack::Body body = cutter.takeBody();
        if (body.entries.empty() && body.journals.empty())
            return;
        keepSealing();
        const quint64 sequence = takeSequence();
        sealing = Sealing{
            sequence,
            std::async(std::launch::async, [this, sequence, full = std::move(body)]() mutable {
                const ChangePack::Body body = std::move(full); // freed here
                return sealedPack(sequence, PackKind::Changes, ChangePack::encodeBody(body));
            })};
        made = true;
    };
    const auto addOrReport = [&](const auto& add, const SyncId& id, int kind, bool verbatim) {
        if (add())
            return;
        keepBody();
        if (add())
            return;
        cutter.leaveWaiting(id, kind, verbatim);
        // Said once a sync, though every cut of it meets the entry again.
        const QString tooLong = QStringLiteral("An entry is too long to sync: it stays on this "
                                               "computer only.");
        if (!outcome.problems.contains(tooLong))
            outcome.problems << tooLong;
    };
    {
        SQLite::Statement journals(*m_database,
                                   "SELECT sync_id, verbatim FROM SyncOutbox "
                                   "WHERE kind = 1 ORDER BY sync_id");
        while (journals.executeStep()) {
            const SyncId id = idOf(journals.getColumn(0));
            const bool verbatim = journals.getColumn(1).getInt() != 0;
            addOrReport([&] { return cutter.addJournal(id, verbatim); }, id, kJournalKind,
                        verbatim);
        }
        // The outbox read through its key, in order: sorting would hold every
        // text at once.
        SQLite::Statement entries(
            *m_database,
            PackCutter::entryRows("FROM SyncOutbox x LEFT JOIN SyncEntries s ON s.sync_id = "
                                  "x.sync_id",
                                  "WHERE +x.kind = 2")
                .c_str());
        while (entries.executeStep())
            addOrReport([&] { return cutter.addEntry(entries); }, idOf(entries.getColumn(0)),
                        kEntryKind, entries.getColumn(1).getInt() != 0);
    }
    keepBody();
    keepSealing();
    cutter.settle();
    outcome.sent += cutter.changes();
    return made;
}

void SyncEngine::keepPack(PackKind kind, const QByteArray& body)
{
    const quint64 sequence = takeSequence();
    keepSealed(sequence, sealedPack(sequence, kind, body));
}

quint64 SyncEngine::takeSequence()
{
    const quint64 sequence = quint64(settingInt("next_sequence", 1));
    setSetting("next_sequence", qint64(sequence) + 1);
    return sequence;
}

// Reads nothing that a sync changes: packs are sealed on other threads.
QByteArray SyncEngine::sealedPack(quint64 sequence, PackKind kind, QByteArrayView body) const
{
    return ChangePack::seal(m_vaultKey, PackAddress{m_settings.vault, m_settings.device, sequence},
                            kind, body);
}

namespace {

// A few packs this large fill the sync connection's page cache; a save's
// small packs are left to the commit.
constexpr qsizetype kPackFlushedAtOnce = qsizetype(1) << 20;

} // namespace

void SyncEngine::keepSealed(quint64 sequence, const QByteArray& pack)
{
    SQLite::Statement keep(*m_database, "INSERT INTO SyncPacks (sequence, bytes) VALUES (?, ?)");
    keep.bind(1, static_cast<int64_t>(sequence));
    keep.bindNoCopy(2, pack.constData(), int(pack.size())); // a pack is never empty
    keep.exec();
    // A large pack's pages go to the file now, as the commit would write
    // them. Held until then, a first sync's packs fill the page cache and push
    // out the pages that the cut reads next.
    if (pack.size() >= kPackFlushedAtOnce) {
        const int flushed = sqlite3_db_cacheflush(m_database->getHandle());
        if (flushed != SQLITE_OK && flushed != SQLITE_BUSY)
            throw SQLite::Exception(m_database->getHandle(), flushed);
    }
    setSetting("bytes_since_snapshot", settingInt("bytes_since_snapshot") + pack.size());
}

void SyncEngine::uploadPacks()
{
    // One pack in memory at a time: a first sync keeps many.
    std::vector<quint64> pending;
    {
        SQLite::Statement query(*m_database, "SELECT sequence FROM SyncPacks ORDER BY sequence");
        while (query.executeStep())
            pending.push_back(quint64(query.getColumn(0).getInt64()));
    }
    std::vector<quint64> uploaded;
    // The packs sent are let go in one transaction, even when a later one
    // fails; one sent whose removal did not happen is found on the target
    // next time, the same bytes.
    const auto forgetUploaded = [&] {
        if (uploaded.empty())
            return;
        const FreedWithoutWiping sealedOnly(*m_database);
        SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement sent(*m_database, "DELETE FROM SyncPacks WHERE sequence = ?");
        for (const quint64 sequence : uploaded) {
            sent.bind(1, static_cast<int64_t>(sequence));
            sent.exec();
            sent.reset();
        }
        setSetting("sent_any", 1);
        transaction.commit();
    };
    try {
        for (const quint64 sequence : pending) {
            uploadPack(sequence);
            uploaded.push_back(sequence);
        }
    } catch (...) {
        forgetUploaded();
        throw;
    }
    forgetUploaded();
}

void SyncEngine::uploadPack(quint64 sequence)
{
    // A copy of its own: a target may hold the bytes past this call (a
    // network request that was given up ends in its own time).
    const QByteArray bytes = keptPack(sequence);
    const QString path = packPath(m_settings.device, sequence);
    try {
        m_target.writeNew(path, bytes);
    } catch (const TargetError&) {
        // Sent before, and the file did not learn it: the same bytes are
        // there. Anything else is a problem the next sync reports.
        if (m_target.read(path) != bytes)
            throw;
    }
}

QByteArray SyncEngine::keptPack(quint64 sequence)
{
    SQLite::Statement query(*m_database, "SELECT bytes FROM SyncPacks WHERE sequence = ?");
    query.bind(1, static_cast<int64_t>(sequence));
    return query.executeStep() ? blobOf(query.getColumn(0)) : QByteArray();
}

namespace {

// A pack as read from the target, opened and decoded.
struct OpenedPack {
    enum class Result { Ready, Arriving, Unsealed, Damaged };
    Result result = Result::Damaged;
    PackKind kind = PackKind::Changes;
    ChangePack::Body body;
    ChangePack::Progress progress;
    bool firstSnapshotPart = false;
};

OpenedPack openPack(const JournalCrypto::SecretBytes& vaultKey, const PackAddress& address,
                    const QByteArray& bytes)
{
    OpenedPack opened;
    const ChangePack::Inspection seen = ChangePack::inspect(bytes);
    if (seen.state == ChangePack::State::Arriving) {
        opened.result = OpenedPack::Result::Arriving;
        return opened;
    }
    try {
        const std::optional<QByteArray> plain = seen.state == ChangePack::State::Complete
            ? ChangePack::open(vaultKey, address, bytes)
            : std::nullopt;
        if (!plain) {
            opened.result = OpenedPack::Result::Unsealed;
            return opened;
        }
        opened.kind = seen.kind;
        if (seen.kind == PackKind::Changes)
            opened.body = ChangePack::decodeBody(*plain);
        else if (seen.kind == PackKind::Snapshot) {
            ChangePack::SnapshotPart part = ChangePack::decodeSnapshotPart(*plain);
            opened.body = std::move(part.body);
            opened.firstSnapshotPart = part.first;
        } else
            opened.progress = ChangePack::decodeProgress(*plain);
    } catch (const PackError&) {
        return opened;
    }
    opened.result = OpenedPack::Result::Ready;
    return opened;
}

} // namespace

// The transaction that applies changes. It runs on from the end of one pack
// into the next, so that the last changes of a pack cost no commit of their
// own, until it holds as many changes as a transaction may.
struct SyncEngine::Batch {
    std::optional<SQLite::Transaction> transaction;
    int changes = 0;
    QElapsedTimer held;
};

void SyncEngine::applyDevice(const SyncId& device, Outcome& outcome)
{
    Batch batch;
    applyPacksOf(device, batch, outcome);
    endBatch(batch);
}

void SyncEngine::endBatch(Batch& batch)
{
    if (!batch.transaction)
        return;
    m_apply->release();
    batch.transaction->commit();
    batch.transaction.reset();
    if (m_afterBatch)
        m_afterBatch();
}

void SyncEngine::applyPacksOf(const SyncId& device, Batch& batch, Outcome& outcome)
{
    quint64 next = 1;
    quint64 position = 0;
    {
        SQLite::Statement query(*m_database,
                                "SELECT next_sequence, position FROM SyncApplied WHERE device = ?");
        bindId(query, 1, device);
        if (query.executeStep()) {
            next = quint64(query.getColumn(0).getInt64());
            position = quint64(query.getColumn(1).getInt64());
        }
    }
    const std::set<quint64> present = packsOf(device);
    // The next pack is opened and decoded on another thread while this one is
    // applied; that thread touches neither the file nor the target.
    std::future<OpenedPack> following;
    quint64 followingSequence = 0;
    const auto openAhead = [&](quint64 sequence) {
        if (followingSequence == sequence || !present.contains(sequence))
            return; // asked for already, or not there
        followingSequence = sequence;
        QByteArray bytes;
        try {
            bytes = m_target.read(packPath(device, sequence));
        } catch (const TargetError&) {
            return; // told when that pack's turn comes
        }
        following = std::async(std::launch::async, openPack, std::cref(m_vaultKey),
                               PackAddress{m_settings.vault, device, sequence}, std::move(bytes));
    };
    // The batch is never open while the target is read: a read may take as
    // long as the network does, and the window's saves wait for the batch.
    for (;;) {
        // In order, never past a gap: a missing pack is waited for, unless a
        // snapshot after it covers it (its writer removed what it covers).
        if (!present.contains(next)) {
            endBatch(batch);
            const auto after = present.upper_bound(next);
            if (after == present.end() || !startsSnapshot(device, *after))
                return;
            next = *after;
            position = 0;
        }
        OpenedPack pack =
            following.valid() && followingSequence == next ? following.get() : OpenedPack();
        if (pack.result != OpenedPack::Result::Ready) { // read again: it may have arrived since
            endBatch(batch);
            pack = openPack(m_vaultKey, PackAddress{m_settings.vault, device, next},
                            m_target.read(packPath(device, next)));
        }
        if (pack.result == OpenedPack::Result::Arriving)
            return;
        if (pack.result != OpenedPack::Result::Ready) {
            outcome.problems << (pack.result == OpenedPack::Result::Unsealed
                                     ? QStringLiteral("The pack %1 is damaged or was not sealed "
                                                      "with this vault's key. It was not "
                                                      "applied, nor any later pack of that "
                                                      "computer.")
                                     : QStringLiteral("The pack %1 is damaged. It was not "
                                                      "applied, nor any later pack of that "
                                                      "computer."))
                                    .arg(packPath(device, next));
            return;
        }
        const ChangePack::Body& body = pack.body;
        const PackKind kind = pack.kind;
        if (removesMuch(*m_database, body)) {
            endBatch(batch);
            backupBeforeRemovals(outcome);
        }
        if (kind == PackKind::Progress) {
            endBatch(batch);
            keepReports(device, pack.progress);
        }
        const auto readAhead = [&] { openAhead(next + 1); };
        if (!batch.transaction)
            readAhead();
        if (!applyPack(batch, device, next, body, position, outcome, readAhead))
            return;
        m_appliedContent = m_appliedContent || kind != PackKind::Progress;
        ++next;
        position = 0;
    }
}

// Whether the pack begins a snapshot; false for one that is not there yet or
// cannot be read, which is waited for like a gap.
bool SyncEngine::startsSnapshot(const SyncId& device, quint64 sequence)
{
    const OpenedPack pack = openPack(m_vaultKey, PackAddress{m_settings.vault, device, sequence},
                                     m_target.read(packPath(device, sequence)));
    return pack.result == OpenedPack::Result::Ready && pack.kind == PackKind::Snapshot
        && pack.firstSnapshotPart;
}

// The one Apply of a sync, its statements prepared once; it begins each
// transaction knowing nothing of what the file held.
SyncEngine::Apply& SyncEngine::applier(Outcome& outcome)
{
    if (!m_apply)
        m_apply = std::make_unique<Apply>(*m_database, outcome);
    m_apply->beginTransaction();
    return *m_apply;
}

bool SyncEngine::applyPack(Batch& batch, const SyncId& device, quint64 sequence,
                           const ChangePack::Body& body, quint64 position, Outcome& outcome,
                           const std::function<void()>& afterCommit)
{
    const quint64 total = body.journals.size() + body.entries.size();
    do {
        if (!batch.transaction) {
            batch.transaction.emplace(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
            batch.changes = 0;
            batch.held.start();
            // Changes noted here since the last cut get their versions first,
            // so that what arrives is merged with them.
            cutAll(outcome);
            applier(outcome);
        }
        Apply& apply = *m_apply;
        // A pack that cannot be applied is undone alone; the packs before it
        // in the batch stay applied.
        m_database->exec("SAVEPOINT pack");
        const Outcome before = outcome;
        const auto cannotApply = [&](const QString& why) {
            apply.release(); // before the rollback
            m_database->exec("ROLLBACK TO pack; RELEASE pack");
            outcome = before;
            outcome.problems << QStringLiteral("The pack %1 cannot be applied: %2")
                                    .arg(packPath(device, sequence), why);
            return false;
        };
        const quint64 begun = position;
        const quint64 end =
            std::min<quint64>(total, position + quint64(m_batchSize - batch.changes));
        try {
            // Short transactions: the window's saves wait for the file meanwhile.
            for (; position < end && batch.held.elapsed() < kLongestTransactionMs; ++position) {
                if (position < body.journals.size())
                    apply.journal(body.journals[position]);
                else
                    apply.entry(body.entries[position - body.journals.size()]);
            }
            apply.writeNewEntries();
        } catch (const PackError& failure) {
            return cannotApply(failure.description());
        } catch (const JournalCrypto::CryptoError& failure) {
            return cannotApply(failure.description());
        }
        m_database->exec("RELEASE pack");
        batch.changes += int(position - begun);
        const bool finished = position == total;
        if (finished)
            apply.settleDeletedJournals();
        SQLite::Statement applied(*m_database,
                                  "INSERT OR REPLACE INTO SyncApplied (device, next_sequence, "
                                  "position, seen) VALUES (?, ?, ?, ?)");
        bindId(applied, 1, device);
        applied.bind(2, static_cast<int64_t>(finished ? sequence + 1 : sequence));
        applied.bind(3, static_cast<int64_t>(finished ? 0 : position));
        bindText(applied, 4, m_clock().toUTC().toString(Qt::ISODate));
        applied.exec();
        if (!finished || batch.changes >= m_batchSize
            || batch.held.elapsed() >= kLongestTransactionMs) {
            endBatch(batch);
            afterCommit();
        }
    } while (position < total);
    return true;
}

// What another device reports: kept for clean-up and for the status, which
// names packs that others applied and this one cannot see.
void SyncEngine::keepReports(const SyncId& reporter, const ChangePack::Progress& progress)
{
    SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement report(*m_database,
                             "INSERT OR REPLACE INTO SyncReports (reporter, device, through) "
                             "VALUES (?, ?, ?)");
    for (const auto& [device, through] : progress.appliedThrough) {
        bindId(report, 1, reporter);
        bindId(report, 2, device);
        report.bind(3, static_cast<int64_t>(std::min<quint64>(through, INT64_MAX)));
        report.exec();
        report.reset();
    }
    SQLite::Statement remove(*m_database, "INSERT OR IGNORE INTO SyncRemoved (device) VALUES (?)");
    for (const SyncId& device : progress.removed) {
        if (device == m_settings.device)
            continue;
        bindId(remove, 1, device);
        remove.exec();
        remove.reset();
    }
    transaction.commit();
}

ChangePack::Progress SyncEngine::progress()
{
    ChangePack::Progress progress;
    SQLite::Statement applied(*m_database, "SELECT device, next_sequence FROM SyncApplied");
    while (applied.executeStep())
        progress.appliedThrough.emplace_back(idOf(applied.getColumn(0)),
                                             quint64(applied.getColumn(1).getInt64()) - 1);
    const std::set<SyncId> removed = removedDevices();
    progress.removed.assign(removed.begin(), removed.end());
    return progress;
}

std::set<SyncId> SyncEngine::removedDevices()
{
    std::set<SyncId> removed;
    SQLite::Statement query(*m_database, "SELECT device FROM SyncRemoved");
    while (query.executeStep())
        removed.insert(idOf(query.getColumn(0)));
    return removed;
}

void SyncEngine::removeDevice(const SyncId& device)
{
    SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement remove(*m_database, "INSERT OR IGNORE INTO SyncRemoved (device) VALUES (?)");
    bindId(remove, 1, device);
    remove.exec();
    setSetting("report_due", 1);
    transaction.commit();
}

// A snapshot when this device wrote many packs since the last one, or many
// bytes: the packs before it can then go.
bool SyncEngine::snapshotDue()
{
    const qint64 since = settingInt("next_sequence", 1) - settingInt("snapshot_next", 1);
    const qint64 bytes = settingInt("bytes_since_snapshot");
    return since >= m_snapshotBound
        || (since > 1
            && bytes > std::max<qint64>(kSnapshotBytes, 2 * settingInt("snapshot_bytes")));
}

void SyncEngine::writeSnapshot(Outcome& outcome)
{
    SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
    cutAll(outcome); // nothing noted is sent with an older version
    const qint64 first = settingInt("next_sequence", 1);
    const qint64 bytesBefore = settingInt("bytes_since_snapshot");
    PackCutter cutter(*m_database, m_settings.device, true);
    bool firstPart = true;
    const auto keepPart = [&] {
        keepPack(
            PackKind::Snapshot,
            ChangePack::encodeSnapshotPart(firstPart, ChangePack::encodeBody(cutter.takeBody())));
        firstPart = false;
    };
    const auto addOrKeep = [&](const auto& add) {
        if (!add()) {
            keepPart();
            add();
        }
    };
    SQLite::Statement journals(*m_database, "SELECT sync_id FROM SyncJournals");
    while (journals.executeStep()) {
        const SyncId id = idOf(journals.getColumn(0));
        addOrKeep([&] { return cutter.addJournal(id, true); });
    }
    SQLite::Statement entries(
        *m_database,
        PackCutter::entryRows("FROM (SELECT sync_id, 1 AS verbatim FROM SyncEntries) x "
                              "JOIN SyncEntries s ON s.sync_id = x.sync_id")
            .c_str());
    while (entries.executeStep())
        addOrKeep([&] { return cutter.addEntry(entries); });
    keepPart();
    setSetting("snapshot_at", first);
    setSetting("snapshot_next", settingInt("next_sequence", 1));
    setSetting("snapshot_bytes", settingInt("bytes_since_snapshot") - bytesBefore);
    setSetting("bytes_since_snapshot", 0);
    transaction.commit();
}

// This device's packs that every other device applied and its newest
// snapshot covers; removed newest first, so that whatever a stop leaves, the
// first pack after a gap is a snapshot. A device silent for SilentDays holds
// nothing back.
void SyncEngine::removeCoveredPacks()
{
    const qint64 snapshotAt = settingInt("snapshot_at");
    if (snapshotAt <= 1)
        return;
    quint64 bound = quint64(snapshotAt) - 1;
    const std::set<SyncId> removed = removedDevices();
    const QDateTime silentSince = m_clock().addDays(-SilentDays);
    SQLite::Statement seen(*m_database, "SELECT seen FROM SyncApplied WHERE device = ?");
    SQLite::Statement reported(*m_database,
                               "SELECT through FROM SyncReports WHERE reporter = ? AND device = ?");
    for (const SyncId& device : otherDevices()) {
        if (removed.contains(device))
            continue;
        bindId(seen, 1, device);
        const QDateTime lastPack = seen.executeStep()
            ? QDateTime::fromString(textOf(seen.getColumn(0)), Qt::ISODate)
            : QDateTime();
        seen.reset();
        if (lastPack.isValid() && lastPack < silentSince)
            continue;
        bindId(reported, 1, device);
        bindId(reported, 2, m_settings.device);
        const quint64 through =
            reported.executeStep() ? quint64(reported.getColumn(0).getInt64()) : 0;
        reported.reset();
        bound = std::min(bound, through);
    }
    const std::set<quint64> own = packsOf(m_settings.device);
    for (auto sequence = own.rbegin(); sequence != own.rend(); ++sequence)
        if (*sequence <= bound)
            m_target.remove(packPath(m_settings.device, *sequence));
}

void SyncEngine::backupBeforeRemovals(Outcome& outcome)
{
    if (m_backupMade)
        return;
    JournalStore store;
    store.open(m_journalPath, JournalStore::Upgrade::No);
    const QString problem = Backups::copyBeforeRemoval(store);
    if (!problem.isEmpty())
        throw SyncError(problem);
    m_backupMade = true;
    outcome.notices << QStringLiteral("Another computer removed entries or a journal; a copy of "
                                      "the journal file was made before they were removed here.");
}

qint64 SyncEngine::changesWaiting()
{
    return m_database
        ->execAndGet("SELECT (SELECT count(*) FROM SyncOutbox) + "
                     "(SELECT count(*) FROM SyncPacks)")
        .getInt64();
}

// The other devices with a folder in the vault.
std::vector<SyncId> SyncEngine::otherDevices()
{
    std::vector<SyncId> devices;
    for (const SyncTarget::File& folder : m_target.list(vaultFolder())) {
        const SyncId device = SyncId::fromBytes(QByteArray::fromHex(folder.name.toLatin1()));
        if (folder.isFolder && folder.name == device.hex() && !(device == m_settings.device))
            devices.push_back(device);
    }
    return devices;
}

// The numbers of the packs in a device's folder.
std::set<quint64> SyncEngine::packsOf(const SyncId& device)
{
    std::set<quint64> sequences;
    for (const SyncTarget::File& file : m_target.list(deviceFolder(device)))
        if (const std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name))
            sequences.insert(*sequence);
    return sequences;
}

QStringList SyncEngine::watchedFolders()
{
    // This computer's own folder changes only by its own uploads.
    QStringList folders{vaultFolder()};
    for (const SyncId& device : otherDevices())
        folders << deviceFolder(device);
    return folders;
}

SyncEngine::Status SyncEngine::status()
{
    Status status;
    status.settings = m_settings;
    status.changesWaiting = changesWaiting();
    const std::set<SyncId> removed = removedDevices();
    const QDateTime silentSince = m_clock().addDays(-SilentDays);
    std::map<SyncId, DeviceStatus> devices;
    {
        SQLite::Statement query(*m_database, "SELECT device, next_sequence, seen FROM SyncApplied");
        while (query.executeStep()) {
            DeviceStatus known;
            known.device = idOf(query.getColumn(0));
            known.appliedPacks = quint64(query.getColumn(1).getInt64()) - 1;
            known.lastPack = QDateTime::fromString(textOf(query.getColumn(2)), Qt::ISODate);
            known.silent = known.lastPack.isValid() && known.lastPack < silentSince;
            devices[known.device] = known;
        }
    }
    for (const SyncId& device : removed)
        devices[device].device = device;
    try {
        for (const SyncId& device : otherDevices()) {
            DeviceStatus& known = devices[device];
            known.device = device;
            if (!removed.contains(device))
                noteMissingPack(known, status.problems);
        }
    } catch (const TargetError& failure) {
        status.problems << failure.description();
    }
    for (auto& [device, known] : devices) {
        known.removed = removed.contains(device);
        status.devices.push_back(known);
    }
    const std::optional<QByteArray> problems = setting(*m_database, "problems");
    if (problems && !problems->isEmpty())
        status.problems << QString::fromUtf8(*problems).split(u'\n');
    return status;
}

// The pack applying waits for, and whether other computers report applying
// it: then it was written, and the sync tool has not carried it here.
void SyncEngine::noteMissingPack(DeviceStatus& known, QStringList& problems)
{
    const std::set<quint64> present = packsOf(known.device);
    const quint64 next = known.appliedPacks + 1;
    if (present.contains(next))
        return;
    SQLite::Statement reported(*m_database,
                               "SELECT max(through) FROM SyncReports WHERE device = ?");
    bindId(reported, 1, known.device);
    const quint64 others = reported.executeStep() && !reported.getColumn(0).isNull()
        ? quint64(reported.getColumn(0).getInt64())
        : 0;
    const bool later = !present.empty() && *present.rbegin() > next;
    if (later || others >= next)
        known.waitingAt = next;
    if (others >= next)
        problems << QStringLiteral("The pack %1 was applied by another computer but has not "
                                   "arrived here: the sync tool has not carried it yet, or "
                                   "lost it.")
                        .arg(packPath(known.device, next));
}

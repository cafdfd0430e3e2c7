/*
 * Applies journal versions from change packs to the Journals and SyncJournals tables, matching
 * them by sync id and ordering them by version vector. journal() handles one arriving version: it
 * inserts it, skips it, replaces the local one or merges the two, and every replacement goes
 * through replaceJournal. replaceJournal also rewrites entry texts when the keys change.
 * settleDeletedJournals handles sync rows still marked deleted. liveJournalFor and
 * findOrBringBackJournal find the local journal for arriving entries, rebuilding it from its
 * stored record if needed. m_retiring carries a password removal accepted in checkedRemoval over
 * to replaceJournal.
 */
#include "core/sync/packapply.h"

#include "core/store/journalstore.h"
#include "core/store/readahead.h"

#include <sodium.h>

#include <algorithm>

// A journal's versions applied to the file: the newer one replaces the row,
// concurrent ones merge their keys so that no key is ever dropped, a deleted
// journal goes once none of its entries is left, and one deleted here comes
// back for a change or an entry that arrives after.

using namespace SyncRows;

void PackApply::journal(const JournalVersion& arriving)
{
    // A version with an implausible vector is counted in m_refused and writes nothing; it is not
    // counted as applied.
    if (!arriving.vector.isPlausible()) {
        ++m_refused;
        return;
    }
    forgetJournalsRead();
    SQLite::Statement& query =
        statement("SELECT journal_id, vector, author, deleted FROM SyncJournals "
                  "WHERE sync_id = ?");
    bindId(query, 1, arriving.journalId);
    // No sync row for this sync id means the journal is new here. It is inserted, and if it
    // arrives deleted only its sync record is written.
    if (!query.executeStep()) {
        insertJournalRecord(arriving);
        ++m_outcome.applied;
        return;
    }
    // journal_id is NULL when the sync row is kept but no journal row is linked to it.
    const std::optional<qint64> localId =
        query.getColumn(0).isNull() ? std::nullopt : std::optional(query.getColumn(0).getInt64());
    const VersionVector localVector = vectorOf(query.getColumn(1));
    switch (arriving.vector.compare(localVector)) {
    // The local version already holds this one or a newer one, so nothing is written and applied
    // is not counted.
    case VersionVector::Order::Equal:
    case VersionVector::Order::Before:
        return;
    case VersionVector::Order::After:
        // A newer version that is live and has no password wrap, arriving for a journal present
        // here, goes through checkedRemoval. A local password is then dropped only when the
        // removal proves it held the keys.
        if (localId && !arriving.deleted && arriving.keys.passwordWrap.isEmpty())
            replaceJournal(localId, checkedRemoval(*localId, arriving), arriving.vector);
        else
            replaceJournal(localId, arriving, arriving.vector);
        break;
    case VersionVector::Order::Concurrent: {
        JournalVersion local =
            localJournal(arriving.journalId, localId, localVector, idOf(query.getColumn(2)));
        // A sync row flagged deleted makes the local side count as deleted even though its journal
        // row still exists.
        local.deleted = local.deleted || query.getColumn(3).getInt() != 0;
        // A change beats a concurrent deletion; else the same order as
        // entries.
        const bool arrivingWins = local.deleted != arriving.deleted
            ? local.deleted
            : JournalVersion::losesTo(local, arriving);
        // The stored vector is the union of both, so it is After or Equal to each version the
        // merge came from.
        VersionVector merged = localVector;
        merged.merge(arriving.vector);
        replaceJournal(
            localId,
            mergedKeys(localId, arrivingWins ? arriving : local, arrivingWins ? local : arriving),
            merged);
        break;
    }
    }
    ++m_outcome.applied;
}

// Journals whose sync row is still flagged deleted are removed here, unless entries remain in
// them. The inner join skips sync rows that have no journal row.
void PackApply::settleDeletedJournals()
{
    forgetJournalsRead();
    SQLite::Statement& query =
        statement("SELECT s.sync_id, s.journal_id, j.name, EXISTS (SELECT 1 FROM "
                  "Entries e WHERE e.journal_id = s.journal_id) FROM SyncJournals s "
                  "JOIN Journals j ON j.journal_id = s.journal_id "
                  "WHERE s.deleted = 1");
    // Pairs are collected before any write, so the DELETE and UPDATE statements run only after the
    // SELECT has finished stepping.
    std::vector<std::pair<SyncId, qint64>> gone;
    while (query.executeStep()) {
        if (query.getColumn(3).getInt() != 0) {
            m_outcome.notices << QStringLiteral("The journal \"%1\" was deleted on another "
                                                "computer while it was changed here: it is "
                                                "kept, with the entries changed here.")
                                     .arg(textAsStored(query.getColumn(2)));
            // A local id of 0 marks a journal to keep. It still has entries, so the deletion gives
            // way.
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
        // The deleted flag is cleared either way. journal_id is set to NULL only when the journal
        // row was deleted, so a kept journal stays linked to its sync row.
        SQLite::Statement& settle =
            statement("UPDATE SyncJournals SET deleted = 0, journal_id = CASE WHEN "
                      "? THEN NULL ELSE journal_id END WHERE sync_id = ?");
        settle.bind(1, journalId != 0 ? 1 : 0);
        bindId(settle, 2, syncId);
        settle.exec();
    }
}

// A deleted arrival gets no Journals row, so its sync row has a NULL journal_id. The stored record
// is what findOrBringBackJournal later decodes to bring the journal back.
void PackApply::insertJournalRecord(const JournalVersion& arriving)
{
    std::optional<qint64> localId;
    if (!arriving.deleted)
        localId = insertJournalRow(arriving);
    SQLite::Statement& insert =
        statement("INSERT INTO SyncJournals (sync_id, journal_id, vector, author, "
                  "bound, record) VALUES (?, ?, ?, ?, 1, ?)");
    bindId(insert, 1, arriving.journalId);
    bindOptionalRowId(insert, 2, localId);
    bindVector(insert, 3, arriving.vector);
    bindId(insert, 4, arriving.author);
    bindOptionalBlob(insert, 5, recordOf(arriving));
    insert.exec();
}

qint64 PackApply::insertJournalRow(const JournalVersion& version)
{
    SQLite::Statement& insert =
        statement("INSERT INTO Journals (name, password, key_wrap, public_key, "
                  "secret_key_wrap, recovery_wrap, key_history, key_handovers) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    bindJournalContent(insert, version);
    insert.exec();
    // The rowid is read right after exec, before any other insert on this connection can change
    // it.
    return m_database.getLastInsertRowid();
}

// Parameters 1 to 8 match the column order of both the INSERT in insertJournalRow and the UPDATE
// in replaceJournal, which binds the id as parameter 9. The password column is derived from the
// keys, not taken from version.password.
void PackApply::bindJournalContent(SQLite::Statement& statement, const JournalVersion& version)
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

// Rebuilds a JournalVersion from the local rows. Without a local id it returns a deleted version
// with no content. If the Journals row is missing, only the ids, vector and author are set.
JournalVersion PackApply::localJournal(const SyncId& syncId, std::optional<qint64> localId,
                                       const VersionVector& vector, const SyncId& author)
{
    JournalVersion local;
    local.journalId = syncId;
    local.vector = vector;
    local.author = author;
    local.deleted = !localId;
    if (!localId)
        return local;
    SQLite::Statement& query = statement("SELECT name, key_wrap, public_key, secret_key_wrap, "
                                         "recovery_wrap, key_history, key_handovers FROM Journals "
                                         "WHERE journal_id = ?");
    query.bind(1, static_cast<int64_t>(*localId));
    if (query.executeStep()) {
        local.name = textAsStored(query.getColumn(0));
        // The six blobs are read in the same column order that bindJournalContent writes them.
        local.keys = {blobOf(query.getColumn(1)), blobOf(query.getColumn(2)),
                      blobOf(query.getColumn(3)), blobOf(query.getColumn(4)),
                      blobOf(query.getColumn(5)), blobOf(query.getColumn(6))};
        local.password = storedPasswordFor(local.keys);
    }
    return local;
}

namespace {

// Keeps the order of handovers and appends each blob of others that is not already byte-equal to
// one of them. Example: handovers {A,B} and others {B,C} give {A,B,C}.
QByteArray handoversOfBoth(QByteArray handovers, const QByteArray& others)
{
    const std::vector<QByteArray> known = JournalCrypto::blobsOf(handovers);
    for (const QByteArray& handover : JournalCrypto::blobsOf(others))
        if (std::find(known.begin(), known.end(), handover) == known.end())
            handovers = JournalCrypto::appendedBlob(std::move(handovers), handover);
    return handovers;
}

} // namespace

// When either side is deleted, the winner is returned untouched. Otherwise handovers are always
// unioned. A password on only the loser's side is taken over with the loser's keys, so a
// concurrent password is not lost. When both sides have passwords under different public keys, the
// loser's keys are stored as outranked.
JournalVersion PackApply::mergedKeys(std::optional<qint64> localId, JournalVersion winner,
                                     const JournalVersion& loser)
{
    if (winner.deleted || loser.deleted)
        return winner;
    winner.keys.keyHandovers = handoversOfBoth(winner.keys.keyHandovers, loser.keys.keyHandovers);
    if (loser.keys.passwordWrap.isEmpty())
        return winner;
    if (winner.keys.passwordWrap.isEmpty()) {
        const QByteArray handovers = winner.keys.keyHandovers;
        winner.keys = loser.keys;
        winner.keys.keyHandovers = handovers;
        winner.password = loser.password;
        return winner;
    }
    if (localId && loser.keys.publicKey != winner.keys.publicKey)
        keepOutranked(*localId, loser.keys);
    return winner;
}

// Appends the encoded keys to outranked_keys only if an identical encoding is not already there,
// so repeated merges of the same versions do not grow the column. A missing row is read as an
// empty list.
void PackApply::keepOutranked(qint64 localId, const JournalCrypto::StoredKeys& keys)
{
    SQLite::Statement& query =
        statement("SELECT outranked_keys FROM Journals WHERE journal_id = ?");
    query.bind(1, static_cast<int64_t>(localId));
    const QByteArray outranked = query.executeStep() ? blobOf(query.getColumn(0)) : QByteArray();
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

// A password removed on another computer: taken only from who held the keys,
// which the removal keeps among the handovers in the clear (the journal's
// texts are meant to be plain now); else the keys stay and the user is told.
JournalVersion PackApply::checkedRemoval(qint64 localId, JournalVersion arriving)
{
    // Only the local name, keys and password are used, so the vector and author are left empty.
    const JournalVersion local = localJournal(arriving.journalId, localId, {}, {});
    // A journal with no password here has nothing to protect, and the removal is taken as it is.
    if (local.keys.passwordWrap.isEmpty())
        return arriving;
    arriving.keys.keyHandovers =
        handoversOfBoth(arriving.keys.keyHandovers, local.keys.keyHandovers);
    const std::unique_ptr<EntryKeys> retired =
        retiredKeysOf(localId, arriving.keys.keyHandovers, {});
    // The removal counts only if a retired key set opens the local secret key wrap. m_retiring
    // then tells replaceJournal to open the texts once the row is updated.
    if (retired && provesKeys(*retired, local.keys)) {
        m_retiring.push_back(localId);
        return arriving;
    }
    m_outcome.notices << QStringLiteral("Another computer took the password of the journal "
                                        "\"%1\" away without its keys: the password was kept "
                                        "here.")
                             .arg(local.name);
    // The rest of the arriving version is kept, but with the local keys and password. The
    // handovers stay the merged set.
    const QByteArray handovers = arriving.keys.keyHandovers;
    arriving.keys = local.keys;
    arriving.keys.keyHandovers = handovers;
    arriving.password = local.password;
    return arriving;
}

// Only sets with the same public key are tried. A set counts as proof when its data key unwraps
// the stored secret key to a matching public key. A CryptoError is taken as no match, and the next
// set is tried.
bool PackApply::provesKeys(const EntryKeys& retired, const JournalCrypto::StoredKeys& keys)
{
    for (const JournalCrypto::KeySet* set : retired.all()) {
        if (set->publicKey != keys.publicKey)
            continue;
        try {
            if (JournalCrypto::unwrapSecretKey(set->dataKey, keys.secretKeyWrap, keys.publicKey)
                    .publicKeyMatches)
                return true;
        } catch (const JournalCrypto::CryptoError&) {
        }
    }
    return false;
}

// Blobs that fail to open are skipped. The first key set found becomes current and the rest become
// older, in handover order. Returns nullptr when no set opens.
std::unique_ptr<EntryKeys> PackApply::retiredKeysOf(qint64 localId, const QByteArray& handovers,
                                                    const QByteArray& syncId)
{
    std::vector<JournalCrypto::KeySet> sets;
    for (const QByteArray& blob : JournalCrypto::blobsOf(handovers))
        if (std::optional<std::vector<JournalCrypto::KeySet>> opened =
                JournalCrypto::openRetiredKeys(blob))
            for (JournalCrypto::KeySet& keys : *opened)
                sets.push_back(std::move(keys));
    if (sets.empty())
        return nullptr;
    auto keys = std::make_unique<EntryKeys>();
    keys->journalId = localId;
    keys->current = std::move(sets.front());
    for (std::size_t i = 1; i < sets.size(); ++i)
        keys->older.push_back(std::move(sets[i]));
    keys->binding = JournalCrypto::JournalBinding(localId, syncId);
    return keys;
}

// The texts of a journal whose password was removed elsewhere, opened with
// the keys the removal retired: the journal's texts are plain everywhere.
void PackApply::openRetiredTexts(qint64 localId)
{
    // The cached sealing keys for this journal are erased first, so sealingKeysOf is called after
    // the row update.
    m_sealingKeys.erase(localId);
    const SealingKeys& keys = sealingKeysOf(localId);
    // Without retired keys nothing is rewritten, and sealed_entries is left as it is.
    if (!keys.retired)
        return;
    rewriteTexts(localId, keys.syncId, [&](SQLite::Statement& row, SQLite::Statement& update) {
        return openedText(row, *keys.retired, update);
    });
    // The count is reset because every text that could be opened is now plain.
    SQLite::Statement& count =
        statement("UPDATE Journals SET sealed_entries = 0 WHERE journal_id = ?");
    count.bind(1, static_cast<int64_t>(localId));
    count.exec();
}

bool PackApply::openedText(SQLite::Statement& row, const EntryKeys& keys, SQLite::Statement& update)
{
    // The row's columns are (id, date, time, text), as rewriteTexts selects them. Column 3 is the
    // stored text.
    const SQLite::Column stored = row.getColumn(3);
    const QByteArrayView bytes(static_cast<const char*>(stored.getBlob()), stored.getBytes());
    std::string text;
    // Texts already plain, and texts that cannot be opened with these keys, are left unchanged and
    // not counted.
    if (isStoredPlain(bytes, stored.isText())
        || !appendStoredEntry(&keys, textAsStored(row.getColumn(1)), textAsStored(row.getColumn(2)),
                              bytes, false, &text))
        return false; // damaged, or under keys not retired: reported when read
    update.bind(1, text); // as TEXT: the journal's texts are plain now
    update.bind(2, row.getColumn(0).getInt64());
    update.exec();
    // The update statement is reset so it can be bound again for the next row.
    update.reset();
    // The opened plain text is cleared from memory once the update has run.
    sodium_memzero(text.data(), text.size());
    return true;
}

// Every text of a journal, in its entries, the heads kept of them and its
// drafts:
// `rewrite` reads the row (id, date, time, text) and writes it through the
// update (text, id) when it changes it. Returns how many entries it changed.
qint64 PackApply::rewriteTexts(qint64 localId, const QByteArray& syncId, const TextRewrite& rewrite)
{
    // Only Entries rows are counted. Heads and drafts are rewritten, but their results are
    // ignored.
    qint64 changed = 0;
    SQLite::Statement rows(m_database,
                           "SELECT entry_id, entry_date, entry_time, entry "
                           "FROM Entries WHERE journal_id = ?");
    rows.bind(1, static_cast<int64_t>(localId));
    SQLite::Statement updateRow(m_database, "UPDATE Entries SET entry = ? WHERE entry_id = ?");
    while (rows.executeStep())
        changed += rewrite(rows, updateRow) ? 1 : 0;
    // Only heads that are not deleted are rewritten, found through the journal's sync id rather
    // than its local id.
    SQLite::Statement heads(m_database,
                            "SELECT h.rowid, h.entry_date, h.entry_time, h.entry FROM SyncHeads h "
                            "JOIN SyncEntries s ON s.sync_id = h.entry_sync_id "
                            "WHERE s.journal_sync_id = ? AND h.deleted = 0");
    bindBlob(heads, 1, syncId);
    SQLite::Statement updateHead(m_database, "UPDATE SyncHeads SET entry = ? WHERE rowid = ?");
    while (heads.executeStep())
        rewrite(heads, updateHead);
    // Drafts never sync, but are kept as the journal's entries are.
    SQLite::Statement drafts(m_database,
                             "SELECT draft_id, entry_date, entry_time, entry "
                             "FROM Drafts WHERE journal_id = ?");
    drafts.bind(1, static_cast<int64_t>(localId));
    SQLite::Statement updateDraft(m_database, "UPDATE Drafts SET entry = ? WHERE draft_id = ?");
    while (drafts.executeStep())
        rewrite(drafts, updateDraft);
    return changed;
}

void PackApply::replaceJournal(std::optional<qint64> localId, const JournalVersion& content,
                               const VersionVector& vector)
{
    // Three cases: a live version onto a local row updates that row; a live version with no local
    // row recreates the journal; a deleted version only updates the sync row.
    if (!content.deleted && localId) {
        // The old public key is read before the update so that a change of keys can be detected.
        const QByteArray publicKeyBefore = publicKeyOf(*localId);
        SQLite::Statement& update =
            statement("UPDATE Journals SET name = ?, password = ?, key_wrap = ?, "
                      "public_key = ?, secret_key_wrap = ?, recovery_wrap = ?, "
                      "key_history = ?, key_handovers = ? WHERE journal_id = ?");
        bindJournalContent(update, content);
        update.bind(9, static_cast<int64_t>(*localId));
        update.exec();
        // Example: if the keys arrive with a password wrap and public key P2 where P1 was stored,
        // the texts are sealed to P2. The same key, or no password, leaves them as they are.
        if (!content.keys.passwordWrap.isEmpty() && content.keys.publicKey != publicKeyBefore)
            sealEntriesToNewKeys(*localId);
        // Only checkedRemoval adds ids here, and each id is removed once its texts are opened.
        const auto retiring = std::find(m_retiring.begin(), m_retiring.end(), *localId);
        if (retiring != m_retiring.end()) {
            m_retiring.erase(retiring);
            openRetiredTexts(*localId);
        }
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
    bindOptionalRowId(store, 1, localId);
    bindVector(store, 2, vector);
    bindId(store, 3, content.author);
    bindOptionalBlob(store, 4, recordOf(content));
    // A sync row is flagged deleted only while a local journal is still linked to it, leaving
    // settleDeletedJournals to remove or keep it.
    store.bind(5, content.deleted && localId ? 1 : 0);
    bindId(store, 6, content.journalId);
    store.exec();
}

// Only journals that are found are cached, per journal sync id. A nullopt result is looked up
// again for the next entry.
std::optional<qint64> PackApply::liveJournalFor(const EntryVersion& arriving)
{
    const auto known = m_liveJournals.find(arriving.journalId);
    if (known != m_liveJournals.end())
        return known->second;
    const std::optional<qint64> journalId = findOrBringBackJournal(arriving);
    if (journalId)
        m_liveJournals.emplace(arriving.journalId, *journalId);
    return journalId;
}

std::optional<qint64> PackApply::findOrBringBackJournal(const EntryVersion& arriving)
{
    SQLite::Statement& query =
        statement("SELECT journal_id, record FROM SyncJournals WHERE sync_id = ?");
    bindId(query, 1, arriving.journalId);
    // An entry can arrive only for a journal that already has a sync row. Otherwise the whole pack
    // is refused.
    if (!query.executeStep())
        throw PackError(QStringLiteral("A change pack holds an entry of a journal that no "
                                       "pack has sent."));
    if (!query.getColumn(0).isNull())
        return query.getColumn(0).getInt64();
    const QByteArray record = blobOf(query.getColumn(1));
    // A deleted entry does not bring back a journal, and neither does a journal with no stored
    // record.
    if (arriving.deleted || record.isEmpty())
        return std::nullopt;
    const ChangePack::Body body = ChangePack::decodeBody(record);
    // The record must decode to exactly one journal. Any other count leaves the journal absent.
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

qint64 PackApply::requireJournal(std::optional<qint64> journalId, const EntryVersion& arriving)
{
    // Turns an absent journal into a PackError that names the entry's date and time.
    if (!journalId)
        throw PackError(QStringLiteral("A change pack holds an entry of the %1 of %2 whose "
                                       "journal cannot be shown.")
                            .arg(arriving.isoTime, arriving.isoDate));
    return *journalId;
}

QByteArray PackApply::publicKeyOf(qint64 localId)
{
    SQLite::Statement& query = statement("SELECT public_key FROM Journals WHERE journal_id = ?");
    query.bind(1, static_cast<int64_t>(localId));
    // A missing row gives an empty key. The reset after reading lets the cached statement be bound
    // again.
    const QByteArray publicKey = query.executeStep() ? blobOf(query.getColumn(0)) : QByteArray();
    query.reset();
    return publicKey;
}

// Keys that arrive for a journal (a password set, changed or recovered on
// another computer) leave no text here that the new keys do not guard: a
// plain text is sealed to the new public key, and a text under an older key
// is sealed again inside it, so that the old password and an older copy of
// the file open none of them. The next unlock here writes them under the data
// key. No new version: the texts are the same.
void PackApply::sealEntriesToNewKeys(qint64 localId)
{
    m_sealingKeys.erase(localId);
    const SealingKeys& keys = sealingKeysOf(localId);
    // Without a key version for this journal, nothing is sealed and the journal is not reported as
    // keyed.
    if (!keys.keyVersion)
        return;
    const JournalCrypto::JournalBinding binding(localId, keys.syncId);
    const qint64 sealed =
        rewriteTexts(localId, keys.syncId, [&](SQLite::Statement& row, SQLite::Statement& update) {
            return resealedText(row, keys, binding, update);
        });
    // Adds the number of entries sealed in this pass to the journal's existing sealed count.
    SQLite::Statement& count = statement("UPDATE Journals SET sealed_entries = "
                                         "sealed_entries + ? WHERE journal_id = ?");
    count.bind(1, static_cast<int64_t>(sealed));
    count.bind(2, static_cast<int64_t>(localId));
    count.exec();
    m_outcome.keyedJournals.push_back(localId);
}

bool PackApply::resealedText(SQLite::Statement& row, const SealingKeys& keys,
                             const JournalCrypto::JournalBinding& binding,
                             SQLite::Statement& update)
{
    const SQLite::Column stored = row.getColumn(3);
    const QByteArrayView bytes(static_cast<const char*>(stored.getBlob()), stored.getBytes());
    try {
        // A CryptoError from needsSealing or sealEntry leaves the row unchanged and uncounted.
        if (!needsSealing(bytes, stored.isText(), *keys.keyVersion))
            return false;
        bindBlob(update, 1,
                 JournalCrypto::sealEntry(keys.publicKey, *keys.keyVersion, binding,
                                          textAsStored(row.getColumn(1)),
                                          textAsStored(row.getColumn(2)), bytes));
    } catch (const JournalCrypto::CryptoError&) {
        return false; // damaged, or a date in another form: reported when read
    }
    update.bind(2, row.getColumn(0).getInt64());
    update.exec();
    update.reset();
    return true;
}

bool PackApply::needsSealing(QByteArrayView stored, bool storedAsText,
                             JournalCrypto::KeyVersion current)
{
    const JournalCrypto::EntryForm form = JournalCrypto::entryFormOf(stored);
    // Text stored as SQLite TEXT, or in plain form, always needs sealing. Forms other than DataKey
    // and Sealed never do.
    if (storedAsText || form == JournalCrypto::EntryForm::Plain)
        return true;
    if (form != JournalCrypto::EntryForm::DataKey && form != JournalCrypto::EntryForm::Sealed)
        return false;
    // Example: a text under key version 2 with current version 3 is sealed again, while one
    // already under version 3 is left as it is.
    return JournalCrypto::keyVersionOf(stored) < current;
}

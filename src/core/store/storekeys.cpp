// A journal's keys: the data key held while the journal is open, and what
// holding it puts right (keys handed over by outranked password changes, a
// changed public key, entries sealed while it was not held); keys given to a
// journal, replaced, or taken away, each rewriting its entries in one
// transaction; and the keys as the file stores them.

#include "core/store/journalstore.h"

#include "core/store/readahead.h"
#include "core/store/schema.h"
#include "core/store/sqlvalues.h"
#include "core/store/storefailures.h"

#include <sodium.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <utility>
#include <vector>

using JournalCrypto::SecretBytes;
using Sql::bindBlob;
using Sql::bindRowId;
using Sql::bindText;
using Sql::blobOf;
using Sql::StoredValue;
using Sql::storedValue;
using Sql::textOf;
using Sql::utf8Of;
using StoreFailures::translated;

// Holding the key.

QString JournalStore::holdKey(const JournalRow& journal, SecretBytes dataKey)
{
    // Whatever key was held before is dropped first, so a failure in the unwrapping below leaves
    // no key held at all.
    forgetKey();
    // The keys as the file holds them now, not as the journal list read them.
    const JournalCrypto::StoredKeys stored = storedKeysOf(journal.id);
    // The data key opens the stored secret key. The check reports whether the stored public key
    // matches it and whether the wrap binds that public key.
    JournalCrypto::SecretKeyCheck check =
        JournalCrypto::unwrapSecretKey(dataKey, stored.secretKeyWrap, stored.publicKey);
    std::vector<JournalCrypto::KeySet> older =
        JournalCrypto::unwrapKeyHistory(dataKey, stored.keyHistory);
    // The current version is taken from the key history, and the data key is moved into the key
    // set.
    JournalCrypto::KeySet current{JournalCrypto::currentKeyVersion(stored.keyHistory),
                                  std::move(dataKey), std::move(check.secretKey), check.publicKey};
    // m_held is set before the repairs because repairPublicKey, takeHandedKeys and resealEntries
    // all read it.
    m_held = std::make_unique<EntryKeys>(
        EntryKeys{journal.id, std::move(current), std::move(older), bindingOf(journal.id)});
    QString finding;
    try {
        // Only a failed check writes the key back; finding is the message for the user, and it
        // stays empty otherwise.
        if (!check.publicKeyMatches || !check.bindsPublicKey)
            finding = repairPublicKey(check, stored.publicKey);
        // Handed keys are taken before resealing, so that their key sets are already in
        // m_held->older when resealEntries opens entries.
        if (!stored.keyHandovers.isEmpty())
            takeHandedKeys(stored.keyHandovers);
        resealEntries(journal);
    } catch (const StoreError&) {
        // A file that cannot be written now: the sealed entries stay sealed and
        // are read with the secret key; the next check tries again.
    }
    // The result is also empty when a StoreError ended the repairs before repairPublicKey
    // returned.
    return finding;
}

void JournalStore::forgetKey()
{
    m_held.reset();
}

// For the guard's lifetime no key is held, so holdsKeyOf is false for every journal. The
// destructor moves the keys back, replacing whatever was held by then.
JournalStore::KeyAside::KeyAside(JournalStore& store)
    : m_store(store)
    , m_keys(std::move(store.m_held))
{
}

JournalStore::KeyAside::~KeyAside()
{
    m_store.m_held = std::move(m_keys);
}

bool JournalStore::holdsKeyOf(qint64 journalId) const
{
    return m_held && m_held->journalId == journalId;
}

// What holding the key puts right: keys handed over, a public key changed, entries sealed.

// Key sets that computers whose password change lost to this one handed to
// these keys: taken into the key history, which grows, so that what they
// wrote under them opens. Those handed to other keys stay for their holder.
void JournalStore::takeHandedKeys(const QByteArray& handovers)
{
    // Each handover is tried against every held key set until one opens it. For example, with
    // three handovers where one opens under the current set, one under an older set and one under
    // none, the first two add their sets and only the third is kept in the file.
    std::vector<JournalCrypto::KeySet> added;
    QByteArray kept;
    for (const QByteArray& handover : JournalCrypto::blobsOf(handovers)) {
        std::optional<std::vector<JournalCrypto::KeySet>> opened;
        for (const JournalCrypto::KeySet* recipient : m_held->all())
            if (!opened)
                opened = JournalCrypto::openHandedKeys(*recipient, handover);
        if (!opened) {
            kept = JournalCrypto::appendedBlob(std::move(kept), handover);
            continue;
        }
        for (JournalCrypto::KeySet& keys : *opened)
            added.push_back(std::move(keys));
    }
    // The grown history holds the older sets together with the added ones, wrapped for the current
    // keys.
    const QByteArray history =
        JournalCrypto::grownKeyHistory(m_held->current, m_held->older, added);
    // The history and the remaining handovers are written in one statement, so a handover taken in
    // is never left in the file as well.
    run("UPDATE Journals SET key_history = ?, key_handovers = ? WHERE journal_id = ?",
        [&](SQLite::Statement& update) {
            bindBlob(update, 1, history);
            bindBlob(update, 2, kept);
            bindRowId(update, 3, m_held->journalId);
        });
    // older is read back from the history just written, so the keys in memory match the file.
    m_held->older = JournalCrypto::unwrapKeyHistory(m_held->current.dataKey, history);
}

bool JournalStore::handOverOutrankedKeys(const JournalRow& journal, const QString& password)
{
    // The outranked_keys column exists only from kReportsVersion.
    if (m_formatVersion < JournalSchema::kReportsVersion)
        return false;
    const QByteArray outranked = translated([&] {
        SQLite::Statement query(database(),
                                "SELECT outranked_keys FROM Journals WHERE journal_id = ?");
        bindRowId(query, 1, journal.id);
        return query.executeStep() ? blobOf(query, 0) : QByteArray();
    });
    // Key sets that cannot be decoded, or that the password does not unwrap, are skipped. The
    // first one the password opens is handed over, and handOver clears the whole column, including
    // any sets after it.
    for (const QByteArray& encoded : JournalCrypto::blobsOf(outranked)) {
        const std::optional<JournalCrypto::StoredKeys> keys = JournalCrypto::decodedKeys(encoded);
        if (!keys)
            continue;
        std::optional<SecretBytes> dataKey =
            JournalCrypto::unwrapWithPassword(keys->passwordWrap, password);
        if (!dataKey)
            continue;
        handOver(journal, *keys, *dataKey);
        return true;
    }
    return false;
}

void JournalStore::handOver(const JournalRow& journal, const JournalCrypto::StoredKeys& keys,
                            const SecretBytes& dataKey)
{
    // Gathers every key set of the outranked keys: its history, with its current set appended
    // last. The data key is copied because it is held here only by const reference.
    JournalCrypto::SecretKeyCheck check =
        JournalCrypto::unwrapSecretKey(dataKey, keys.secretKeyWrap, keys.publicKey);
    std::vector<JournalCrypto::KeySet> sets =
        JournalCrypto::unwrapKeyHistory(dataKey, keys.keyHistory);
    sets.push_back({JournalCrypto::currentKeyVersion(keys.keyHistory), dataKey.copy(),
                    std::move(check.secretKey), check.publicKey});
    // These pointers point into sets, which does not change size after this point, so they stay
    // valid.
    std::vector<const JournalCrypto::KeySet*> given;
    for (const JournalCrypto::KeySet& set : sets)
        given.push_back(&set);
    // The handover is sealed to the public key the file holds now, and appended to the handovers
    // already stored.
    const JournalCrypto::StoredKeys current = storedKeysOf(journal.id);
    const QByteArray handover = JournalCrypto::handOverKeys(current.publicKey, given);
    run("UPDATE Journals SET key_handovers = ?, outranked_keys = NULL WHERE journal_id = ?",
        [&](SQLite::Statement& update) {
            bindBlob(update, 1, JournalCrypto::appendedBlob(current.keyHandovers, handover));
            bindRowId(update, 2, journal.id);
        });
}

QString JournalStore::repairPublicKey(const JournalCrypto::SecretKeyCheck& check,
                                      const QByteArray& storedPublicKey)
{
    // Works on the current held set; holdKey sets m_held before calling this.
    const JournalCrypto::KeySet& keys = m_held->current;
    const qint64 journalId = m_held->journalId;
    // Entries sealed to another public key open with no key the journal has:
    // whoever changed the key may be able to read them.
    qint64 unreadable = 0;
    // Counts the sealed entries, those whose first byte is 0xF9, that none of the held key sets
    // opens. Such entries were sealed to the other public key.
    translated([&] {
        SQLite::Statement sealed(database(),
                                 "SELECT entry_date, entry_time, entry FROM Entries "
                                 "WHERE journal_id = ? AND substr(entry, 1, 1) = X'F9'");
        bindRowId(sealed, 1, journalId);
        while (sealed.executeStep()) {
            const StoredValue stored = storedValue(sealed, 2);
            // A null output only tests whether the entry opens, without keeping its text.
            if (!appendStoredEntry(m_held.get(), textOf(sealed, 0), textOf(sealed, 1), stored.bytes,
                                   stored.isText, nullptr))
                ++unreadable;
        }
    });
    try {
        // Writes back the held public key and a fresh wrap of the secret key, which binds it. A
        // failure to write is only absorbed, and the message below is still returned.
        run("UPDATE Journals SET public_key = ?, secret_key_wrap = ? WHERE journal_id = ?",
            [&](SQLite::Statement& update) {
                bindBlob(update, 1, keys.publicKey);
                bindBlob(
                    update, 2,
                    JournalCrypto::wrapSecretKey(keys.dataKey, keys.secretKey, keys.publicKey));
                bindRowId(update, 3, journalId);
            });
    } catch (const StoreError&) {
        // A file that cannot be written now: the next unlock tries again, and
        // says so again.
    }
    // A matching key whose wrap did not bind it needs no message.
    if (check.publicKeyMatches)
        return {};
    // A stored key of the wrong size counts as missing or damaged, not as changed.
    if (storedPublicKey.size() != qsizetype(JournalCrypto::PublicKeyBytes))
        return QStringLiteral("The public key of this journal was missing or damaged in the "
                              "file. Quillvane put it back.");
    const QString changed = QStringLiteral(
        "The public key of this journal was changed outside Quillvane, so that entries added "
        "without the password could be read with another key. Quillvane put the journal's own "
        "key back.");
    if (unreadable == 0)
        return changed + u" No entry was added while the other key was in place.";
    // For example, with three unreadable entries the message reads "3 entries added … may be able
    // to read them."
    const QString count =
        unreadable == 1 ? QStringLiteral("One entry") : QString::number(unreadable) + u" entries";
    return changed + u' ' + count
        + u" added without the password while the other key was in place cannot be read "
          u"here, and whoever changed the file may be able to read "
        + (unreadable == 1 ? u"it." : u"them.");
}

void JournalStore::resealEntries(const JournalRow& journal)
{
    translated([&] {
        // Rebinding is needed once the binding is shared, that is once the journal syncs, but its
        // entries are not yet bound by the sync id.
        const bool rebind = m_held->binding.isShared() && !entriesBoundBySyncId(journal.id);
        SQLite::Statement count(database(),
                                "SELECT sealed_entries FROM Journals WHERE journal_id = ?");
        bindRowId(count, 1, journal.id);
        // With no journal row, or with no sealed entries and nothing to rebind, nothing is
        // rewritten and no transaction is opened.
        if (!count.executeStep() || (count.getColumn(0).getInt64() == 0 && !rebind))
            return;
        // Finishes the count statement before the transaction begins.
        count.reset();
        Transaction transaction(*this);
        // Keeps the rewrites from counting as new versions of the entries for sync.
        const QuietEntries quiet(*this);
        // Sealed entries, and once the journal syncs, entries bound to its
        // number in this file rather than to its sync id.
        SQLite::Statement sealed(database(),
                                 "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                                 "WHERE journal_id = ? AND (substr(entry, 1, 1) = X'F9' "
                                 "OR (? AND substr(entry, 2, 1) <> X'03'))");
        bindRowId(sealed, 1, journal.id);
        sealed.bind(2, rebind ? 1 : 0);
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        const JournalCrypto::KeySet& keys = m_held->current;
        std::string text;
        while (sealed.executeStep()) {
            const QString date = textOf(sealed, 1);
            const QString time = textOf(sealed, 2);
            const StoredValue stored = storedValue(sealed, 3);
            text.clear();
            // An entry that does not open stays as it is, and the walks report it when it is read.
            if (!appendStoredEntry(m_held.get(), date, time, stored.bytes, stored.isText, &text))
                continue; // left as it is: reported when it is read
            // Re-encrypted under the current data key and the current binding, which is the sync
            // id once the journal syncs.
            bindBlob(update, 1,
                     JournalCrypto::encryptEntry(keys.dataKey, keys.version, m_held->binding, date,
                                                 time, text));
            bindRowId(update, 2, sealed.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
        // Marks the journal as bound, so the next holdKey does not rebind again.
        if (rebind)
            run("UPDATE SyncJournals SET bound = 1 WHERE journal_id = ?",
                [&](SQLite::Statement& mark) { bindRowId(mark, 1, journal.id); });
        sodium_memzero(text.data(), text.size());
        // The counter is reset in the same transaction as the rewrites.
        SQLite::Statement done(database(),
                               "UPDATE Journals SET sealed_entries = 0 WHERE journal_id = ?");
        bindRowId(done, 1, journal.id);
        done.exec();
        transaction.commit();
    });
}

// SyncQuiet exists only from kSyncVersion; in older files the guard does nothing. A row with scope
// 1 is there for the guard's lifetime, and the destructor deletes every SyncQuiet row.
JournalStore::QuietEntries::QuietEntries(JournalStore& store)
    : m_store(store.m_formatVersion >= JournalSchema::kSyncVersion ? &store : nullptr)
{
    if (m_store)
        m_store->run("INSERT INTO SyncQuiet (scope) VALUES (1)", [](SQLite::Statement&) {});
}

JournalStore::QuietEntries::~QuietEntries()
{
    if (!m_store)
        return;
    // A destructor must not throw, so a failed delete is absorbed.
    try {
        m_store->run("DELETE FROM SyncQuiet", [](SQLite::Statement&) {});
    } catch (const StoreError&) {
        // The transaction it belongs to is rolled back with it.
    }
}

// Keys given, replaced and taken away, every entry rewritten in one transaction.

void JournalStore::setAfterKeysGiven(AfterKeysGiven afterKeysGiven)
{
    m_afterKeysGiven = std::move(afterKeysGiven);
}

QString JournalStore::encryptJournal(JournalRow& journal, const QString& password)
{
    // The keyed columns need kHistoryVersion; the version and the existing keys are checked before
    // any work is done.
    if (m_formatVersion < JournalSchema::kHistoryVersion)
        throw StoreError(QStringLiteral("The journal database has an older format that could "
                                        "not be upgraded; it cannot keep keys."));
    if (journalHasKeys(journal.id))
        throw StoreError(QStringLiteral("This journal has keys already."));
    // The keys are created before the transaction opens.
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    const JournalCrypto::JournalBinding binding = bindingOf(journal.id);
    translated([&] {
        Transaction transaction(*this);
        // The entries' texts are the same: no new versions for sync.
        const QuietEntries quiet(*this);
        SQLite::Statement read(database(),
                               "SELECT entry_id, entry_date, entry_time, entry "
                               "FROM Entries WHERE journal_id = ?");
        bindRowId(read, 1, journal.id);
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        // Every entry is read as UTF-8 and encrypted. Since the journal has no keys yet, its texts
        // are expected to be stored as they are.
        while (read.executeStep()) {
            const QByteArrayView text = utf8Of(read, 3);
            bindBlob(update, 1,
                     JournalCrypto::encryptEntry(keys.keys.dataKey, keys.keys.version, binding,
                                                 textOf(read, 1), textOf(read, 2), text));
            bindRowId(update, 2, read.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
        SQLite::Statement keyed(database(),
                                "UPDATE Journals SET password = ?, key_wrap = ?, public_key = ?, "
                                "secret_key_wrap = ?, recovery_wrap = ?, key_history = ?, "
                                "sealed_entries = 0 WHERE journal_id = ?");
        // The password column gets the kCheckedByKeys marker in place of a stored password.
        bindText(keyed, 1, QString::fromUtf16(kCheckedByKeys));
        bindKeys(keyed, 2, keys.stored);
        bindRowId(keyed, 7, journal.id);
        keyed.exec();
        transaction.commit();
    });
    // The caller's row is updated to match the file.
    journal.password = QString::fromUtf16(kCheckedByKeys);
    journal.keys = keys.stored;
    // The key set is copied before holdKey takes the data key by move.
    const JournalCrypto::KeySet given = keys.keys.copy();
    // holdKey then finds sealed_entries at 0, so it rewrites entries only if they need rebinding.
    holdKey(journal, std::move(keys.keys.dataKey));
    if (m_afterKeysGiven)
        m_afterKeysGiven(*this, journal, given);
    // The recovery key is returned only here and not kept by the store.
    return keys.recoveryKey;
}

QString JournalStore::rotateKeys(qint64 journalId, const QString& newPassword)
{
    if (!holdsKeyOf(journalId))
        throw StoreError(QStringLiteral("The journal's key is not at hand."));
    if (m_formatVersion < JournalSchema::kHistoryVersion)
        throw StoreError(QStringLiteral("The journal database has an older format that could "
                                        "not be upgraded; its password cannot be changed."));
    // The new keys carry the held current and older sets into their history.
    JournalCrypto::NewKeys fresh =
        JournalCrypto::rotateKeys(newPassword, m_held->current, m_held->older);
    translated([&] {
        Transaction transaction(*this);
        // The entries' texts are the same: no new versions for sync.
        const QuietEntries quiet(*this);
        SQLite::Statement read(database(),
                               "SELECT entry_id, entry_date, entry_time, entry "
                               "FROM Entries WHERE journal_id = ?");
        bindRowId(read, 1, journalId);
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        std::string text;
        while (read.executeStep()) {
            const QString date = textOf(read, 1);
            const QString time = textOf(read, 2);
            const StoredValue stored = storedValue(read, 3);
            text.clear();
            // Entries open under any held set, old or current, and are rewritten under the new
            // current set only.
            if (!appendStoredEntry(m_held.get(), date, time, stored.bytes, stored.isText, &text))
                continue; // damaged: left as it is, and reported when it is read
            bindBlob(update, 1,
                     JournalCrypto::encryptEntry(fresh.keys.dataKey, fresh.keys.version,
                                                 m_held->binding, date, time, text));
            bindRowId(update, 2, read.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
        sodium_memzero(text.data(), text.size());
        SQLite::Statement keyed(database(),
                                "UPDATE Journals SET key_wrap = ?, public_key = ?, "
                                "secret_key_wrap = ?, recovery_wrap = ?, key_history = ?, "
                                "sealed_entries = 0 WHERE journal_id = ?");
        // bindKeys fills parameters 1 to 5, and the id goes in 6.
        bindKeys(keyed, 1, fresh.stored);
        bindRowId(keyed, 6, journalId);
        keyed.exec();
        transaction.commit();
    });
    // Memory is changed only after the commit, so a failure leaves m_held as it was. The replaced
    // set goes to the front of older.
    m_held->older.insert(m_held->older.begin(), std::move(m_held->current));
    m_held->current = std::move(fresh.keys);
    return fresh.recoveryKey;
}

void JournalStore::decryptJournal(qint64 journalId)
{
    if (!holdsKeyOf(journalId))
        throw StoreError(QStringLiteral("The journal's key is not at hand."));
    // The entries are read with the key held, through walkDecrypting. If any entry cannot be read,
    // the walk throws after listing the rest, before any update, and commit is never reached.
    Transaction transaction(*this);
    std::vector<std::pair<qint64, QByteArray>> entries;
    forEachEntryRecord(journalId, [&](const EntryRecord& record) {
        entries.emplace_back(record.entryId, record.entryUtf8);
        return true;
    });
    translated([&] {
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        for (auto& [entryId, text] : entries) {
            // Each text is stored as text again, which is the form walkEntries reads from a
            // journal without keys.
            bindText(update, 1, QString::fromUtf8(text));
            bindRowId(update, 2, entryId);
            update.exec();
            update.reset();
        }
        // With an empty password wrap, journalHasKeys reports false from now on.
        SQLite::Statement plain(database(),
                                "UPDATE Journals SET password = '', key_wrap = NULL, "
                                "public_key = NULL, secret_key_wrap = NULL, recovery_wrap = NULL, "
                                "key_history = NULL, sealed_entries = 0, key_handovers = ? "
                                "WHERE journal_id = ?");
        // handoversAfterRemoval reads m_held, so it must run before forgetKey.
        bindBlob(plain, 1, handoversAfterRemoval(journalId));
        bindRowId(plain, 2, journalId);
        plain.exec();
    });
    transaction.commit();
    // The key is forgotten only after the commit.
    forgetKey();
}

// The keys as the file stores them.

JournalCrypto::StoredKeys JournalStore::storedKeysOf(qint64 journalId)
{
    // Files without key columns yield empty keys, so journalHasKeys is false for them.
    if (m_formatVersion < JournalSchema::kKeysVersion)
        return {};
    // Columns the file's version lacks are selected as NULL, which keeps six columns in every
    // case.
    const char* sql = m_formatVersion >= JournalSchema::kReportsVersion
        ? "SELECT key_wrap, public_key, secret_key_wrap, recovery_wrap, key_history, "
          "key_handovers FROM Journals WHERE journal_id = ?"
        : m_formatVersion >= JournalSchema::kHistoryVersion
        ? "SELECT key_wrap, public_key, secret_key_wrap, recovery_wrap, key_history, NULL "
          "FROM Journals WHERE journal_id = ?"
        : "SELECT key_wrap, public_key, secret_key_wrap, recovery_wrap, NULL, NULL "
          "FROM Journals WHERE journal_id = ?";
    return translated([&]() -> JournalCrypto::StoredKeys {
        SQLite::Statement query(database(), sql);
        bindRowId(query, 1, journalId);
        if (!query.executeStep())
            return {};
        return {blobOf(query, 0), blobOf(query, 1), blobOf(query, 2),
                blobOf(query, 3), blobOf(query, 4), blobOf(query, 5)};
    });
}

// Another computer of a synced journal may write under these keys until it
// learns of the removal: they stay, in the clear beside the plain texts, so
// that what it wrote opens there and here without a password.
QByteArray JournalStore::handoversAfterRemoval(qint64 journalId)
{
    // No translation happens here; its only caller, decryptJournal, runs it inside translated.
    SQLite::Statement query(database(), "SELECT key_handovers FROM Journals WHERE journal_id = ?");
    bindRowId(query, 1, journalId);
    const QByteArray handovers = query.executeStep() ? blobOf(query.getColumn(0)) : QByteArray();
    // A journal that does not sync keeps only its handovers. A synced one adds every held key set
    // as retired keys.
    if (!m_held->binding.isShared())
        return handovers;
    return JournalCrypto::appendedBlob(handovers, JournalCrypto::retiredKeys(m_held->all()));
}

bool JournalStore::journalHasKeys(qint64 journalId)
{
    // One query per call, so walks ask it once and not per row.
    return !storedKeysOf(journalId).passwordWrap.isEmpty();
}

JournalCrypto::JournalBinding JournalStore::bindingOf(qint64 journalId)
{
    // Before the sync version, and for a journal with no SyncJournals row, the binding is the
    // journal id alone.
    if (m_formatVersion < JournalSchema::kSyncVersion)
        return journalId;
    return translated([&] {
        SQLite::Statement query(database(),
                                "SELECT sync_id FROM SyncJournals WHERE journal_id = ?");
        bindRowId(query, 1, journalId);
        if (!query.executeStep())
            return JournalCrypto::JournalBinding(journalId);
        // Otherwise the binding pairs the id with the raw sync_id bytes.
        const SQLite::Column id = query.getColumn(0);
        return JournalCrypto::JournalBinding(
            journalId, QByteArray(static_cast<const char*>(id.getBlob()), id.getBytes()));
    });
}

bool JournalStore::entriesBoundBySyncId(qint64 journalId)
{
    return translated([&] {
        SQLite::Statement query(database(), "SELECT bound FROM SyncJournals WHERE journal_id = ?");
        bindRowId(query, 1, journalId);
        // A journal with no SyncJournals row counts as bound, so only a synced journal with bound
        // = 0 is rebound.
        return !query.executeStep() || query.getColumn(0).getInt() != 0;
    });
}

// Fills five consecutive parameters, starting at first, with the wrap, public key, secret-key
// wrap, recovery wrap and history. For example, encryptJournal binds first = 2, so the key columns
// take 2 to 6 and the id takes 7.
void JournalStore::bindKeys(SQLite::Statement& keyed, int first,
                            const JournalCrypto::StoredKeys& keys)
{
    bindBlob(keyed, first, keys.passwordWrap);
    bindBlob(keyed, first + 1, keys.publicKey);
    bindBlob(keyed, first + 2, keys.secretKeyWrap);
    bindBlob(keyed, first + 3, keys.recoveryWrap);
    // An empty history is stored as NULL and not as an empty blob.
    if (keys.keyHistory.isEmpty())
        keyed.bind(first + 4); // NULL
    else
        bindBlob(keyed, first + 4, keys.keyHistory);
}

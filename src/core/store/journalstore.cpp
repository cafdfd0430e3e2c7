#include "core/store/journalstore.h"
#include "core/store/readahead.h"

#include "core/common/privatefiles.h"
#include "core/store/schema.h"
#include "core/store/textforms.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>

#include <sodium.h>
#include <sqlite3.h>
#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using JournalCrypto::EntryForm;
using JournalCrypto::SecretBytes;

namespace {

constexpr int kBusyTimeoutMs = 3000;

// The engine's message, after a plain explanation for the failures the user
// can do something about.
QString describeFailure(int code, const QString& message)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The journal database is busy: another program is using it. "
                              "Nothing was changed; try again in a moment. (%1)")
            .arg(message);
    case SQLITE_READONLY:
        return QStringLiteral("The journal database cannot be changed: its file or folder is "
                              "read-only for you. Nothing was changed. (%1)")
            .arg(message);
    default:
        return message;
    }
}

StoreError storeErrorOf(const SQLite::Exception& failure)
{
    return StoreError(
        describeFailure(failure.getExtendedErrorCode(), QString::fromUtf8(failure.getErrorStr())));
}

// Runs a piece of store work, its engine failures turned into StoreError.
template <typename Work> auto translated(Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const SQLite::Exception& failure) {
        throw storeErrorOf(failure);
    }
}

void requireStorable(const QString& text)
{
    const QString problem = JournalStore::unstorableText(text, QStringLiteral("The text"));
    if (!problem.isEmpty())
        throw StoreError(problem);
}

void bindText(SQLite::Statement& statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    statement.bind(index, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void bindId(SQLite::Statement& statement, int index, qint64 id)
{
    statement.bind(index, static_cast<int64_t>(id));
}

void bindBytes(SQLite::Statement& statement, int index, const QByteArray& bytes)
{
    statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
}

QByteArray bytesOf(const SQLite::Statement& statement, int column)
{
    const SQLite::Column value = statement.getColumn(column);
    const void* data = value.getBlob();
    return QByteArray(static_cast<const char*>(data), value.getBytes());
}

// A text column's UTF-8, valid until the statement moves on.
QByteArrayView utf8Of(const SQLite::Statement& statement, int column)
{
    const SQLite::Column value = statement.getColumn(column);
    const char* text = value.getText();
    return QByteArrayView(text, value.getBytes());
}

QString textOf(const SQLite::Statement& statement, int column)
{
    return QString::fromUtf8(utf8Of(statement, column));
}

// An entry's stored value: a text (in UTF-8, whatever the file's own
// encoding) or a blob, valid until the next step.
struct StoredValue {
    QByteArrayView bytes;
    bool isText;
};
StoredValue storedValue(const SQLite::Statement& query, int column)
{
    const SQLite::Column value = query.getColumn(column);
    if (value.getType() == SQLITE_BLOB)
        return {QByteArrayView(static_cast<const char*>(value.getBlob()), value.getBytes()), false};
    const char* text = value.getText();
    return {QByteArrayView(text, value.getBytes()), true};
}

int compareNames(void* collator, int leftLength, const void* left, int rightLength,
                 const void* right)
{
    const QString a = QString::fromUtf8(static_cast<const char*>(left), leftLength);
    const QString b = QString::fromUtf8(static_cast<const char*>(right), rightLength);
    return static_cast<QCollator*>(collator)->compare(a, b);
}

struct RequiredColumns {
    const char* object;
    QStringList columns;
};

} // namespace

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

JournalStore::Transaction::Transaction(JournalStore& store)
    : m_store(store)
{
    // Immediate: the write lock is taken (or waited for) at the start, never
    // in the middle, where a busy file could not be waited for.
    if (m_store.m_openTransactions == 0)
        m_transaction = translated([&] {
            return std::make_unique<SQLite::Transaction>(store.database(),
                                                         SQLite::TransactionBehavior::IMMEDIATE);
        });
    ++m_store.m_openTransactions;
}

JournalStore::Transaction::~Transaction()
{
    --m_store.m_openTransactions;
}

void JournalStore::Transaction::commit()
{
    if (m_transaction)
        translated([&] { m_transaction->commit(); });
}

JournalStore::JournalStore() = default;
JournalStore::~JournalStore() = default;

QString JournalStore::holdKey(const JournalRow& journal, SecretBytes dataKey)
{
    forgetKey();
    // The keys as the file holds them now, not as the journal list read them.
    const JournalCrypto::StoredKeys stored = storedKeysOf(journal.id);
    JournalCrypto::SecretKeyCheck check =
        JournalCrypto::unwrapSecretKey(dataKey, stored.secretKeyWrap, stored.publicKey);
    std::vector<JournalCrypto::KeySet> older =
        JournalCrypto::unwrapKeyHistory(dataKey, stored.keyHistory);
    JournalCrypto::KeySet current{JournalCrypto::currentKeyVersion(stored.keyHistory),
                                  std::move(dataKey), std::move(check.secretKey), check.publicKey};
    m_held = std::make_unique<EntryKeys>(
        EntryKeys{journal.id, std::move(current), std::move(older), bindingOf(journal.id)});
    QString finding;
    try {
        if (!check.publicKeyMatches || !check.bindsPublicKey)
            finding = repairPublicKey(check, stored.publicKey);
        if (!stored.keyHandovers.isEmpty())
            takeHandedKeys(stored.keyHandovers);
        resealEntries(journal);
    } catch (const StoreError&) {
        // A file that cannot be written now: the sealed entries stay sealed and
        // are read with the secret key; the next check tries again.
    }
    return finding;
}

// Key sets that computers whose password change lost to this one handed to
// these keys: taken into the key history, which grows, so that what they
// wrote under them opens. Those handed to other keys stay for their holder.
void JournalStore::takeHandedKeys(const QByteArray& handovers)
{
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
    const QByteArray history =
        JournalCrypto::grownKeyHistory(m_held->current, m_held->older, added);
    run("UPDATE Journals SET key_history = ?, key_handovers = ? WHERE journal_id = ?",
        [&](SQLite::Statement& update) {
            bindBytes(update, 1, history);
            bindBytes(update, 2, kept);
            bindId(update, 3, m_held->journalId);
        });
    m_held->older = JournalCrypto::unwrapKeyHistory(m_held->current.dataKey, history);
}

bool JournalStore::handOverOutrankedKeys(const JournalRow& journal, const QString& password)
{
    if (m_formatVersion < JournalSchema::kReportsVersion)
        return false;
    const QByteArray outranked = translated([&] {
        SQLite::Statement query(database(),
                                "SELECT outranked_keys FROM Journals WHERE journal_id = ?");
        bindId(query, 1, journal.id);
        return query.executeStep() ? bytesOf(query, 0) : QByteArray();
    });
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
    JournalCrypto::SecretKeyCheck check =
        JournalCrypto::unwrapSecretKey(dataKey, keys.secretKeyWrap, keys.publicKey);
    std::vector<JournalCrypto::KeySet> sets =
        JournalCrypto::unwrapKeyHistory(dataKey, keys.keyHistory);
    sets.push_back({JournalCrypto::currentKeyVersion(keys.keyHistory), dataKey.copy(),
                    std::move(check.secretKey), check.publicKey});
    std::vector<const JournalCrypto::KeySet*> given;
    for (const JournalCrypto::KeySet& set : sets)
        given.push_back(&set);
    const JournalCrypto::StoredKeys current = storedKeysOf(journal.id);
    const QByteArray handover = JournalCrypto::handOverKeys(current.publicKey, given);
    run("UPDATE Journals SET key_handovers = ?, outranked_keys = NULL WHERE journal_id = ?",
        [&](SQLite::Statement& update) {
            bindBytes(update, 1, JournalCrypto::appendedBlob(current.keyHandovers, handover));
            bindId(update, 2, journal.id);
        });
}

void JournalStore::forgetKey()
{
    m_held.reset();
}

bool JournalStore::holdsKeyOf(qint64 journalId) const
{
    return m_held && m_held->journalId == journalId;
}

JournalCrypto::StoredKeys JournalStore::storedKeysOf(qint64 journalId)
{
    if (m_formatVersion < JournalSchema::kKeysVersion)
        return {};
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
        bindId(query, 1, journalId);
        if (!query.executeStep())
            return {};
        return {bytesOf(query, 0), bytesOf(query, 1), bytesOf(query, 2),
                bytesOf(query, 3), bytesOf(query, 4), bytesOf(query, 5)};
    });
}

JournalCrypto::JournalBinding JournalStore::bindingOf(qint64 journalId)
{
    if (m_formatVersion < JournalSchema::kSyncVersion)
        return journalId;
    return translated([&] {
        SQLite::Statement query(database(),
                                "SELECT sync_id FROM SyncJournals WHERE journal_id = ?");
        bindId(query, 1, journalId);
        if (!query.executeStep())
            return JournalCrypto::JournalBinding(journalId);
        const SQLite::Column id = query.getColumn(0);
        return JournalCrypto::JournalBinding(
            journalId, QByteArray(static_cast<const char*>(id.getBlob()), id.getBytes()));
    });
}

bool JournalStore::entriesBoundBySyncId(qint64 journalId)
{
    return translated([&] {
        SQLite::Statement query(database(), "SELECT bound FROM SyncJournals WHERE journal_id = ?");
        bindId(query, 1, journalId);
        return !query.executeStep() || query.getColumn(0).getInt() != 0;
    });
}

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
    try {
        m_store->run("DELETE FROM SyncQuiet", [](SQLite::Statement&) {});
    } catch (const StoreError&) {
        // The transaction it belongs to is rolled back with it.
    }
}

bool JournalStore::journalHasKeys(qint64 journalId)
{
    return !storedKeysOf(journalId).passwordWrap.isEmpty();
}

QString JournalStore::repairPublicKey(const JournalCrypto::SecretKeyCheck& check,
                                      const QByteArray& storedPublicKey)
{
    const JournalCrypto::KeySet& keys = m_held->current;
    const qint64 journalId = m_held->journalId;
    // Entries sealed to another public key open with no key the journal has:
    // whoever changed the key may be able to read them.
    qint64 unreadable = 0;
    translated([&] {
        SQLite::Statement sealed(database(),
                                 "SELECT entry_date, entry_time, entry FROM Entries "
                                 "WHERE journal_id = ? AND substr(entry, 1, 1) = X'F9'");
        bindId(sealed, 1, journalId);
        while (sealed.executeStep()) {
            const StoredValue stored = storedValue(sealed, 2);
            if (!appendStoredEntry(m_held.get(), textOf(sealed, 0), textOf(sealed, 1), stored.bytes,
                                   stored.isText, nullptr))
                ++unreadable;
        }
    });
    try {
        run("UPDATE Journals SET public_key = ?, secret_key_wrap = ? WHERE journal_id = ?",
            [&](SQLite::Statement& update) {
                bindBytes(update, 1, keys.publicKey);
                bindBytes(
                    update, 2,
                    JournalCrypto::wrapSecretKey(keys.dataKey, keys.secretKey, keys.publicKey));
                bindId(update, 3, journalId);
            });
    } catch (const StoreError&) {
        // A file that cannot be written now: the next unlock tries again, and
        // says so again.
    }
    if (check.publicKeyMatches)
        return {};
    if (storedPublicKey.size() != qsizetype(JournalCrypto::PublicKeyBytes))
        return QStringLiteral("The public key of this journal was missing or damaged in the "
                              "file. Quillvane put it back.");
    const QString changed = QStringLiteral(
        "The public key of this journal was changed outside Quillvane, so that entries added "
        "without the password could be read with another key. Quillvane put the journal's own "
        "key back.");
    if (unreadable == 0)
        return changed + u" No entry was added while the other key was in place.";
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
        const bool rebind = m_held->binding.isShared() && !entriesBoundBySyncId(journal.id);
        SQLite::Statement count(database(),
                                "SELECT sealed_entries FROM Journals WHERE journal_id = ?");
        bindId(count, 1, journal.id);
        if (!count.executeStep() || (count.getColumn(0).getInt64() == 0 && !rebind))
            return;
        count.reset();
        Transaction transaction(*this);
        const QuietEntries quiet(*this);
        // Sealed entries, and once the journal syncs, entries bound to its
        // number in this file rather than to its sync id.
        SQLite::Statement sealed(database(),
                                 "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                                 "WHERE journal_id = ? AND (substr(entry, 1, 1) = X'F9' "
                                 "OR (? AND substr(entry, 2, 1) <> X'03'))");
        bindId(sealed, 1, journal.id);
        sealed.bind(2, rebind ? 1 : 0);
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        const JournalCrypto::KeySet& keys = m_held->current;
        std::string text;
        while (sealed.executeStep()) {
            const QString date = textOf(sealed, 1);
            const QString time = textOf(sealed, 2);
            const StoredValue stored = storedValue(sealed, 3);
            text.clear();
            if (!appendStoredEntry(m_held.get(), date, time, stored.bytes, stored.isText, &text))
                continue; // left as it is: reported when it is read
            bindBytes(update, 1,
                      JournalCrypto::encryptEntry(keys.dataKey, keys.version, m_held->binding, date,
                                                  time, text));
            bindId(update, 2, sealed.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
        if (rebind)
            run("UPDATE SyncJournals SET bound = 1 WHERE journal_id = ?",
                [&](SQLite::Statement& mark) { bindId(mark, 1, journal.id); });
        sodium_memzero(text.data(), text.size());
        SQLite::Statement done(database(),
                               "UPDATE Journals SET sealed_entries = 0 WHERE journal_id = ?");
        bindId(done, 1, journal.id);
        done.exec();
        transaction.commit();
    });
}

namespace {
void storeKeys(SQLite::Statement& keyed, int first, const JournalCrypto::StoredKeys& keys)
{
    bindBytes(keyed, first, keys.passwordWrap);
    bindBytes(keyed, first + 1, keys.publicKey);
    bindBytes(keyed, first + 2, keys.secretKeyWrap);
    bindBytes(keyed, first + 3, keys.recoveryWrap);
    if (keys.keyHistory.isEmpty())
        keyed.bind(first + 4); // NULL
    else
        bindBytes(keyed, first + 4, keys.keyHistory);
}
} // namespace

QString JournalStore::encryptJournal(JournalRow& journal, const QString& password)
{
    if (m_formatVersion < JournalSchema::kHistoryVersion)
        throw StoreError(QStringLiteral("The journal database has an older format that could "
                                        "not be upgraded; it cannot keep keys."));
    if (journalHasKeys(journal.id))
        throw StoreError(QStringLiteral("This journal has keys already."));
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    const JournalCrypto::JournalBinding binding = bindingOf(journal.id);
    translated([&] {
        Transaction transaction(*this);
        // The entries' texts are the same: no new versions for sync.
        const QuietEntries quiet(*this);
        SQLite::Statement read(database(),
                               "SELECT entry_id, entry_date, entry_time, entry "
                               "FROM Entries WHERE journal_id = ?");
        bindId(read, 1, journal.id);
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        while (read.executeStep()) {
            const QByteArrayView text = utf8Of(read, 3);
            bindBytes(update, 1,
                      JournalCrypto::encryptEntry(keys.keys.dataKey, keys.keys.version, binding,
                                                  textOf(read, 1), textOf(read, 2), text));
            bindId(update, 2, read.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
        SQLite::Statement keyed(database(),
                                "UPDATE Journals SET password = ?, key_wrap = ?, public_key = ?, "
                                "secret_key_wrap = ?, recovery_wrap = ?, key_history = ?, "
                                "sealed_entries = 0 WHERE journal_id = ?");
        bindText(keyed, 1, QString::fromUtf16(kCheckedByKeys));
        storeKeys(keyed, 2, keys.stored);
        bindId(keyed, 7, journal.id);
        keyed.exec();
        transaction.commit();
    });
    journal.password = QString::fromUtf16(kCheckedByKeys);
    journal.keys = keys.stored;
    const JournalCrypto::KeySet given = keys.keys.copy();
    holdKey(journal, std::move(keys.keys.dataKey));
    if (m_afterKeysGiven)
        m_afterKeysGiven(*this, journal, given);
    return keys.recoveryKey;
}

QString JournalStore::rotateKeys(qint64 journalId, const QString& newPassword)
{
    if (!holdsKeyOf(journalId))
        throw StoreError(QStringLiteral("The journal's key is not at hand."));
    if (m_formatVersion < JournalSchema::kHistoryVersion)
        throw StoreError(QStringLiteral("The journal database has an older format that could "
                                        "not be upgraded; its password cannot be changed."));
    JournalCrypto::NewKeys fresh =
        JournalCrypto::rotateKeys(newPassword, m_held->current, m_held->older);
    translated([&] {
        Transaction transaction(*this);
        // The entries' texts are the same: no new versions for sync.
        const QuietEntries quiet(*this);
        SQLite::Statement read(database(),
                               "SELECT entry_id, entry_date, entry_time, entry "
                               "FROM Entries WHERE journal_id = ?");
        bindId(read, 1, journalId);
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        std::string text;
        while (read.executeStep()) {
            const QString date = textOf(read, 1);
            const QString time = textOf(read, 2);
            const StoredValue stored = storedValue(read, 3);
            text.clear();
            if (!appendStoredEntry(m_held.get(), date, time, stored.bytes, stored.isText, &text))
                continue; // damaged: left as it is, and reported when it is read
            bindBytes(update, 1,
                      JournalCrypto::encryptEntry(fresh.keys.dataKey, fresh.keys.version,
                                                  m_held->binding, date, time, text));
            bindId(update, 2, read.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
        sodium_memzero(text.data(), text.size());
        SQLite::Statement keyed(database(),
                                "UPDATE Journals SET key_wrap = ?, public_key = ?, "
                                "secret_key_wrap = ?, recovery_wrap = ?, key_history = ?, "
                                "sealed_entries = 0 WHERE journal_id = ?");
        storeKeys(keyed, 1, fresh.stored);
        bindId(keyed, 6, journalId);
        keyed.exec();
        transaction.commit();
    });
    m_held->older.insert(m_held->older.begin(), std::move(m_held->current));
    m_held->current = std::move(fresh.keys);
    return fresh.recoveryKey;
}

QString JournalStore::unstorableText(const QString& text, const QString& subject)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return QStringLiteral("%1 contains an invalid character at position %2 (U+%3, half "
                                  "of a character pair), which cannot be stored. Remove it and "
                                  "try again.")
                .arg(subject, QString::number(i + 1),
                     QString::number(unit.unicode(), 16).toUpper());
    }
    return {};
}

QString JournalStore::nameCollation()
{
    return QStringLiteral("quillvane_name");
}

void JournalStore::open(const QString& path, Upgrade upgrade, Access access)
{
    const bool readOnly = access == Access::ReadOnly;
    close();
    m_path = path;
    // A folder, pipe or device of that name: SQLite's own failures for them
    // say little.
    const QFileInfo file(path);
    if (file.exists() && !file.isFile())
        throw StoreError(QStringLiteral("Cannot open %1: it is not a file.").arg(path));
    // mode=rw: an existing file only, never a new one.
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    url.setQuery(readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
    const QByteArray uri = url.toString(QUrl::FullyEncoded).toUtf8();
    try {
        m_database = std::make_unique<SQLite::Database>(
            uri.constData(),
            (readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE) | SQLite::OPEN_URI
                | SQLITE_OPEN_FULLMUTEX,
            kBusyTimeoutMs);
    } catch (const SQLite::Exception& failure) {
        throw StoreError(
            QStringLiteral("Cannot open %1: %2").arg(path, storeErrorOf(failure).description()));
    }
    try {
        translated([&] {
            verifySchema();
            registerCollation();
            // A rollback journal with full syncs: a save that returned survives
            // a crash or a power cut, and opening the file writes nothing.
            m_database->exec("PRAGMA synchronous = FULL");
            // Deleted entries and replaced passwords are overwritten, not left
            // in free pages; upstream SQLite leaves them unless built otherwise.
            m_database->exec("PRAGMA secure_delete = ON");
            // Rows are read through a map of the file rather than one read call
            // per page: a long journal lists in half the time. The map is
            // read-only; writes still go through the rollback journal.
            m_database->exec("PRAGMA mmap_size = 1073741824");
            m_formatVersion = m_database->execAndGet("PRAGMA user_version").getInt();
        });
        if (m_formatVersion > JournalSchema::kUserVersion)
            throw StoreError(
                QStringLiteral("%1 was written by a newer version of Quillvane (file format "
                               "%2; this version knows formats up to %3). It was left as it is.")
                    .arg(path)
                    .arg(m_formatVersion)
                    .arg(JournalSchema::kUserVersion));
        if (upgrade == Upgrade::Yes && !readOnly && m_formatVersion >= JournalSchema::kFirstVersion
            && m_formatVersion < JournalSchema::kUserVersion)
            this->upgrade();
    } catch (...) {
        close();
        throw;
    }
}

void JournalStore::close()
{
    forgetKey();
    m_database.reset();
    m_formatVersion = 0;
}

void JournalStore::setBeforeUpgrade(std::function<void(JournalStore&)> beforeUpgrade)
{
    m_beforeUpgrade = std::move(beforeUpgrade);
}

void JournalStore::setAfterKeysGiven(AfterKeysGiven afterKeysGiven)
{
    m_afterKeysGiven = std::move(afterKeysGiven);
}

void JournalStore::upgrade()
{
    if (m_beforeUpgrade)
        m_beforeUpgrade(*this);
    try {
        Transaction transaction(*this);
        m_database->exec(JournalSchema::upgradeToCurrent(m_formatVersion).constData());
        transaction.commit();
        m_formatVersion = JournalSchema::kUserVersion;
    } catch (const SQLite::Exception&) {
        // A file that cannot be written now (read-only, busy) is read as it
        // is; its journals get no keys until an upgrade succeeds.
    } catch (const StoreError&) {
    }
}

std::optional<JournalRow> JournalStore::journalNamed(const QString& name)
{
    std::optional<JournalRow> found;
    forEachJournal([&](const JournalRow& row) {
        if (row.name == name)
            found = row;
        return !found;
    });
    return found;
}

void JournalStore::decryptJournal(qint64 journalId)
{
    if (!holdsKeyOf(journalId))
        throw StoreError(QStringLiteral("The journal's key is not at hand."));
    Transaction transaction(*this);
    std::vector<std::pair<qint64, QByteArray>> entries;
    forEachEntryRecord(journalId, [&](const EntryRecord& record) {
        entries.emplace_back(record.entryId, record.entryUtf8);
        return true;
    });
    translated([&] {
        SQLite::Statement update(database(), "UPDATE Entries SET entry = ? WHERE entry_id = ?");
        for (auto& [entryId, text] : entries) {
            bindText(update, 1, QString::fromUtf8(text));
            bindId(update, 2, entryId);
            update.exec();
            update.reset();
        }
        SQLite::Statement plain(database(),
                                "UPDATE Journals SET password = '', key_wrap = NULL, "
                                "public_key = NULL, secret_key_wrap = NULL, recovery_wrap = NULL, "
                                "key_history = NULL, sealed_entries = 0 "
                                "WHERE journal_id = ?");
        bindId(plain, 1, journalId);
        plain.exec();
    });
    transaction.commit();
    forgetKey();
}

void JournalStore::backupTo(const QString& path)
{
    // Made 0600 before SQLite writes a byte to it.
    const QString problem = PrivateFiles::createEmpty(path);
    if (!problem.isEmpty())
        throw StoreError(QStringLiteral("Cannot create %1: %2").arg(path, problem));
    translated([&] {
        SQLite::Database copy(QFile::encodeName(path).constData(), SQLite::OPEN_READWRITE);
        SQLite::Backup backup(copy, database());
        const int result = backup.executeStep(-1);
        if (result != SQLITE_DONE)
            throw StoreError(describeFailure(result, QString::fromUtf8(sqlite3_errstr(result))));
    });
}

SQLite::Database& JournalStore::database() const
{
    if (!m_database)
        throw StoreError(QStringLiteral("The journal database is not open."));
    return *m_database;
}

void JournalStore::verifySchema()
{
    const RequiredColumns required[] = {
        {"Journals",
         {QStringLiteral("journal_id"), QStringLiteral("name"), QStringLiteral("password")}},
        {"Entries",
         {QStringLiteral("entry_id"), QStringLiteral("journal_id"), QStringLiteral("entry_date"),
          QStringLiteral("entry_time"), QStringLiteral("entry")}},
        {"qryJournals",
         {QStringLiteral("journal_id"), QStringLiteral("entry_date"), QStringLiteral("entry_time"),
          QStringLiteral("entry")}},
    };
    for (const RequiredColumns& object : required) {
        const QString name = QString::fromLatin1(object.object);
        QStringList present;
        try {
            SQLite::Statement query(*m_database, "SELECT name FROM pragma_table_info(?)");
            query.bind(1, object.object);
            while (query.executeStep())
                present.append(textOf(query, 0).toLower());
        } catch (const SQLite::Exception& failure) {
            throw StoreError(QStringLiteral("%1 is not a journal database: %2")
                                 .arg(m_path, storeErrorOf(failure).description()));
        }
        if (present.isEmpty())
            throw StoreError(
                QStringLiteral("%1 is not a journal database: it has no %2.").arg(m_path, name));
        for (const QString& column : object.columns)
            if (!present.contains(column))
                throw StoreError(
                    QStringLiteral("%1 is not a journal database: %2 has no column %3.")
                        .arg(m_path, name, column));
    }
}

void JournalStore::registerCollation()
{
    if (!m_collator) {
        m_collator = std::make_unique<QCollator>(QLocale::system());
        m_collator->setCaseSensitivity(Qt::CaseInsensitive);
        m_collator->setNumericMode(false);
    }
    const QByteArray name = nameCollation().toUtf8();
    sqlite3* connection = m_database->getHandle();
    if (sqlite3_create_collation(connection, name.constData(), SQLITE_UTF8, m_collator.get(),
                                 &compareNames)
        != SQLITE_OK)
        throw StoreError(QString::fromUtf8(sqlite3_errmsg(connection)));
}

void JournalStore::run(const char* sql, const std::function<void(SQLite::Statement&)>& bind)
{
    translated([&] {
        SQLite::Statement statement(database(), sql);
        bind(statement);
        statement.exec();
    });
}

void JournalStore::forEachJournal(const RowVisitor<JournalRow>& visit)
{
    const bool keyed = m_formatVersion >= JournalSchema::kKeysVersion;
    const QString history = m_formatVersion >= JournalSchema::kHistoryVersion
        ? QStringLiteral("key_history")
        : QStringLiteral("NULL");
    const QByteArray sql =
        QStringLiteral("SELECT journal_id, name, password%1 FROM Journals "
                       "ORDER BY name COLLATE %2, journal_id")
            .arg(keyed ? u", key_wrap, public_key, secret_key_wrap, recovery_wrap, " + history
                       : QString(),
                 nameCollation())
            .toUtf8();
    translated([&] {
        SQLite::Statement query(database(), sql.constData());
        JournalRow row;
        while (query.executeStep()) {
            row.id = query.getColumn(0).getInt64();
            row.name = textOf(query, 1);
            row.password = textOf(query, 2);
            if (keyed)
                row.keys = {bytesOf(query, 3), bytesOf(query, 4), bytesOf(query, 5),
                            bytesOf(query, 6), bytesOf(query, 7), {}};
            if (!visit(row))
                return;
        }
    });
}

bool JournalStore::journalNameExists(const QString& name)
{
    const QByteArray sql =
        QStringLiteral("SELECT 1 FROM Journals WHERE name = ? COLLATE %1 LIMIT 1")
            .arg(nameCollation())
            .toUtf8();
    return translated([&] {
        SQLite::Statement query(database(), sql.constData());
        bindText(query, 1, name);
        return query.executeStep();
    });
}

qint64 JournalStore::insertJournal(const QString& name, const QString& storedPassword,
                                   const JournalCrypto::StoredKeys& keys)
{
    requireStorable(name);
    if (keys.passwordWrap.isEmpty()) {
        run("INSERT INTO Journals (name, password) VALUES (?, ?)", [&](SQLite::Statement& insert) {
            bindText(insert, 1, name);
            bindText(insert, 2, storedPassword);
        });
    } else {
        if (m_formatVersion < JournalSchema::kHistoryVersion)
            throw StoreError(QStringLiteral("The journal database has an older format that "
                                            "could not be upgraded; it cannot keep keys."));
        run("INSERT INTO Journals (name, password, key_wrap, public_key, secret_key_wrap, "
            "recovery_wrap, key_history) VALUES (?, ?, ?, ?, ?, ?, ?)",
            [&](SQLite::Statement& insert) {
                bindText(insert, 1, name);
                bindText(insert, 2, storedPassword);
                storeKeys(insert, 3, keys);
            });
    }
    return m_database->getLastInsertRowid();
}

void JournalStore::renameJournal(qint64 journalId, const QString& newName)
{
    requireStorable(newName);
    run("UPDATE Journals SET name = ? WHERE journal_id = ?", [&](SQLite::Statement& update) {
        bindText(update, 1, newName);
        bindId(update, 2, journalId);
    });
}

void JournalStore::setJournalPassword(qint64 journalId, const QString& storedPassword)
{
    run("UPDATE Journals SET password = ? WHERE journal_id = ?", [&](SQLite::Statement& update) {
        bindText(update, 1, storedPassword);
        bindId(update, 2, journalId);
    });
}

void JournalStore::deleteJournal(qint64 journalId)
{
    if (holdsKeyOf(journalId))
        forgetKey();
    Transaction transaction(*this);
    const auto bindJournal = [&](SQLite::Statement& statement) { bindId(statement, 1, journalId); };
    run("DELETE FROM Journals WHERE journal_id = ?", bindJournal);
    run("DELETE FROM Entries WHERE journal_id = ?", bindJournal);
    transaction.commit();
}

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
        bindId(query, 1, journalId);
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
        bindId(query, 1, entryId);
        bindId(query, 2, journalId);
        if (!query.executeStep())
            return std::nullopt;
        const StoredValue stored = storedValue(query, 2);
        const bool held = holdsKeyOf(journalId);
        if (!held && journalHasKeys(journalId))
            return std::nullopt;
        std::string text;
        if (!appendStoredEntry(held ? m_held.get() : nullptr, textOf(query, 0), textOf(query, 1),
                               stored.bytes, stored.isText, &text))
            return std::nullopt;
        return QByteArray(text.data(), qsizetype(text.size()));
    });
}

void JournalStore::forEachEntryOfDate(qint64 journalId, const QString& isoDate,
                                      const RowVisitor<EntryRow>& visit)
{
    walkEntries("SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                "WHERE journal_id = ? AND entry_date = ? ORDER BY entry_time, entry_id",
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
            bindBytes(write, textIndex, *cipher);
        else
            bindText(write, textIndex, entry);
        write.exec();
        if (sealed) {
            SQLite::Statement count(database(),
                                    "UPDATE Journals SET sealed_entries = "
                                    "sealed_entries + 1 WHERE journal_id = ?");
            bindId(count, 1, journalId);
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
                   bindId(insert, 1, journalId);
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
        bindId(date, 1, entryId);
        bindId(date, 2, journalId);
        return date.executeStep() ? textOf(date, 0) : QString();
    });
    if (isoDate.isNull())
        return; // gone meanwhile: nothing to change
    writeEntry("UPDATE Entries SET entry_time = ?, entry = ? "
               "WHERE entry_id = ? AND journal_id = ?",
               journalId, isoDate, isoTime, entry, 2, [&](SQLite::Statement& update) {
                   bindText(update, 1, isoTime);
                   bindId(update, 3, entryId);
                   bindId(update, 4, journalId);
               });
}

void JournalStore::deleteEntriesOfDate(qint64 journalId, const QString& isoDate)
{
    run("DELETE FROM Entries WHERE journal_id = ? AND entry_date = ?",
        [&](SQLite::Statement& remove) {
            bindId(remove, 1, journalId);
            bindText(remove, 2, isoDate);
        });
}

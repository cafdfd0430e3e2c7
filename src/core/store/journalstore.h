#pragma once

#include "core/common/failure.h"
#include "core/crypto/journalcrypto.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Sql {
struct StoredValue;
}

struct EntryKeys;

class QCollator;
namespace SQLite {
class Database;
class Statement;
class Transaction;
} // namespace SQLite

// A failure of the journal database, described for the user.
class StoreError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// One journal as the journal list keeps it.
struct JournalRow {
    qint64 id = 0;
    QString name;
    // The stored value: empty (no password), kCheckedByKeys, or, in a journal
    // from an older file that has no keys yet, a hash string or plain text.
    QString password;
    JournalCrypto::StoredKeys keys; // empty in a journal without keys

    // Its key material decides: a journal with keys has a password whatever
    // its password column holds.
    bool hasKeys() const { return !keys.passwordWrap.isEmpty(); }
    bool hasPassword() const { return hasKeys() || !password.isEmpty(); }
};

// The stored password of a journal whose password is checked by unwrapping its
// data key: there is no other trace of the password in the file.
inline constexpr char16_t kCheckedByKeys[] = u"$quillvane$keys";

// An entry as stored, its text left in UTF-8 (the entry list keeps it so, at
// half the memory of UTF-16).
struct EntryRecord {
    qint64 entryId = 0;
    QString date; // ISO YYYY-MM-DD
    QString time; // ISO HH:MM:SS
    QByteArray entryUtf8;
};

struct EntryRow {
    qint64 entryId = 0;
    QString date; // ISO YYYY-MM-DD
    QString time; // ISO HH:MM:SS
    QString entry;
};

// A draft of the entry dialog: where it belongs, without its text.
struct DraftRow {
    qint64 id = 0;
    qint64 journalId = 0;
    qint64 entryId = 0; // the entry being changed; 0 for a new entry
    QString date; // ISO YYYY-MM-DD
    QString time; // ISO HH:MM:SS
    QString keptAt; // ISO date and time, local, of the last keystroke kept
};

// The one connection to Journal.mdb, through SQLiteCpp. Every statement binds
// its values; names sort and compare case-insensitively in the user's locale
// through a collation the connection registers (the file itself carries no
// custom collation). Every failure is thrown as StoreError. The connection
// is in journalstore.cpp, journal rows in storejournals.cpp, entries in
// storeentries.cpp, keys in storekeys.cpp.
class JournalStore {
public:
    // A row walk: return false to stop reading.
    template <typename Row> using RowVisitor = std::function<bool(const Row&)>;

    // A batch of writes in one transaction: rolled back unless committed. One
    // begun inside another is part of it.
    class Transaction {
    public:
        explicit Transaction(JournalStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        JournalStore& m_store;
        std::unique_ptr<SQLite::Transaction> m_transaction;
    };

    JournalStore();
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // Opens an existing journal database; never creates one. Fails when the
    // file is not a journal database (not SQLite, a table, view or column
    // missing). A failed open leaves the store closed: every later statement
    // then fails with its own description.
    enum class Upgrade { Yes, No };
    // ReadOnly: the file is opened read-only and not upgraded; opening it
    // writes no byte (a rollback journal left by a crash makes it fail).
    enum class Access { ReadWrite, ReadOnly };
    // Runs before a file is upgraded to a newer format, with the store open on
    // the old one (a backup copy is made there); a failure stops the upgrade.
    void setBeforeUpgrade(std::function<void(JournalStore&)> beforeUpgrade);
    // Runs once a journal has got its first keys (its entries encrypted), with
    // the keys: older copies of the file still hold its texts in the clear.
    using AfterKeysGiven =
        std::function<void(JournalStore&, const JournalRow&, const JournalCrypto::KeySet&)>;
    void setAfterKeysGiven(AfterKeysGiven afterKeysGiven);
    void open(const QString& path, Upgrade upgrade = Upgrade::Yes,
              Access access = Access::ReadWrite);
    void close();
    // The file's format version after the upgrade at open. A version-1 file
    // is upgraded in one transaction; a file of a newer version is refused.
    int formatVersion() const { return m_formatVersion; }
    bool isOpen() const { return m_database != nullptr; }
    QString path() const { return m_path; }

    // Journals by name, as a person sorts them.
    void forEachJournal(const RowVisitor<JournalRow>& visit);
    bool journalNameExists(const QString& name);
    qint64 insertJournal(const QString& name, const QString& storedPassword,
                         const JournalCrypto::StoredKeys& keys = {});
    void renameJournal(qint64 journalId, const QString& newName);
    void setJournalPassword(qint64 journalId, const QString& storedPassword);
    // Removes the journal and its entries in one transaction.
    void deleteJournal(qint64 journalId);

    // A journal's entries by date; the entries of one date in the order they
    // were stored.
    void forEachEntry(qint64 journalId, const RowVisitor<EntryRow>& visit);
    void forEachEntryRecord(qint64 journalId, const RowVisitor<EntryRecord>& visit);
    // The same walk for a list that shows no texts: each entry is checked to
    // be readable, its text not read (entryUtf8 stays empty).
    void forEachEntryPlace(qint64 journalId, const RowVisitor<EntryRecord>& visit);
    // One entry's text in UTF-8; nothing when the journal has no such entry or
    // its text cannot be read (no key held, or altered bytes).
    std::optional<QByteArray> entryText(qint64 journalId, qint64 entryId);
    // The entries of one date by time.
    void forEachEntryOfDate(qint64 journalId, const QString& isoDate,
                            const RowVisitor<EntryRow>& visit);
    // The dates from `fromIsoDate` to `toIsoDate` (both included) on which the
    // journal has entries, ascending, each once: one query over the index.
    QStringList datesWithEntries(qint64 journalId, const QString& fromIsoDate,
                                 const QString& toIsoDate);
    // The entries of the month and day of `isoDate` in the years before it, by
    // date and time.
    void forEachEntryOnThisDay(qint64 journalId, const QString& isoDate,
                               const RowVisitor<EntryRow>& visit);
    // The export rows (qryJournals) by date and time.
    void forEachExportRow(qint64 journalId, const RowVisitor<EntryRecord>& visit);

    qint64 insertEntry(qint64 journalId, const QString& isoDate, const QString& isoTime,
                       const QString& entry);
    // Changes time and text of exactly one entry of one journal; an entry that
    // no longer exists is no failure.
    void updateEntry(qint64 entryId, qint64 journalId, const QString& isoTime,
                     const QString& entry);
    void deleteEntriesOfDate(qint64 journalId, const QString& isoDate);

    // The data key of one journal, held while that journal's entries are
    // listed: its entries are read with it (and the older keys it unwraps) and
    // written under it, and entries sealed while it was not held are encrypted
    // under it (one transaction). Without it an entry of a journal with keys is
    // sealed to the journal's public key, and its encrypted entries cannot be
    // read. The stored public key is checked against the secret key: a key
    // changed outside Quillvane is put back, and the returned text says so
    // (empty when all is well).
    QString holdKey(const JournalRow& journal, JournalCrypto::SecretBytes dataKey);
    void forgetKey();
    // The key held now, set aside (none is held) for another journal's key to
    // be held meanwhile, and held again when the scope ends.
    class KeyAside {
    public:
        explicit KeyAside(JournalStore& store);
        ~KeyAside();
        KeyAside(const KeyAside&) = delete;
        KeyAside& operator=(const KeyAside&) = delete;

    private:
        JournalStore& m_store;
        std::unique_ptr<EntryKeys> m_keys;
    };
    // A password that opens the keys of this journal's password change that
    // lost to one made at the same time on another computer: those keys, and
    // every older one they held, are handed to the journal's current keys, so
    // that whoever has the current password reads what was written under
    // them. False when the password opens none.
    bool handOverOutrankedKeys(const JournalRow& journal, const QString& password);
    bool holdsKeyOf(qint64 journalId) const;
    // A journal with a password and no keys yet, its password just checked:
    // its keys are made from the password, every entry encrypted and the stored
    // password replaced by kCheckedByKeys, in one transaction; the key is then
    // held and `journal` carries its keys. Returns the recovery key, to be
    // shown once.
    QString encryptJournal(JournalRow& journal, const QString& password);

    // The journal of that exact name, nothing when there is none.
    std::optional<JournalRow> journalNamed(const QString& name);
    // A password change or recovery of the journal whose key is held: a new
    // data key, key pair and recovery key, every readable entry encrypted
    // under the new key and the old keys kept in the key history, in one
    // transaction. Returns the new recovery key, to be shown once.
    QString rotateKeys(qint64 journalId, const QString& newPassword);
    // A password removed: every entry of the journal (whose key is held)
    // decrypted and its keys and password gone, in one transaction.
    void decryptJournal(qint64 journalId);

    // A consistent copy of the whole file at `path` (which must not exist),
    // written with SQLite's online backup API; the copy is made 0600.
    void backupTo(const QString& path);

    // SQLite keeps text as UTF-8, which has no form for half of a UTF-16
    // surrogate pair: such a text would come back changed. Empty when the text
    // can be stored as it is, else the message that refuses it, naming what
    // holds it ("The entry"). A text longer than kLongestTextBytes is refused
    // too.
    static QString unstorableText(const QString& text, const QString& subject);
    // The longest text kept, in UTF-8 bytes: one that still syncs, alone in a
    // pack of the largest size.
    static constexpr qsizetype kLongestTextBytes = qsizetype(15) << 20;

    // The name of the collation used for journal names.
    static QString nameCollation();

    // ---- Drafts of the entry dialog (storedrafts.cpp) ----
    // Keeps a dialog's text under `draft.id`, or as a new draft when that is 0
    // or gone; the text is stored as an entry of the draft's journal, date and
    // time would be (encrypted, sealed, or as it is). Returns the draft's id.
    qint64 keepDraft(const DraftRow& draft, const QString& text);
    // Every draft, oldest first.
    std::vector<DraftRow> drafts();
    // Nothing when it cannot be read: its journal's key is not held, or its
    // bytes were altered.
    std::optional<QString> draftText(qint64 draftId);
    void removeDraft(qint64 draftId);

    // ---- Many entries written at once, for an import (storeimport.cpp) ----
    // Inserts entries of one journal with one prepared statement, in a
    // transaction (the caller's, or one of its own): `next` fills in each entry
    // and returns false when there are no more. Each is stored exactly as
    // insertEntry stores it (encrypted under the held key, sealed to the
    // journal's public key, or as it is) and noted for sync by the file's
    // triggers. Returns how many were inserted.
    using EntrySupply = std::function<bool(EntryRow& entry)>;
    qint64 insertEntries(qint64 journalId, const EntrySupply& next);

private:
    // The connection (journalstore.cpp).
    SQLite::Database& database() const;
    void verifySchema();
    void registerCollation();
    void upgrade();
    // Runs one bound statement that returns no rows.
    void run(const char* sql, const std::function<void(SQLite::Statement&)>& bind);

    // Entries (storeentries.cpp).
    class Unreadable;
    // The stored form of an entry text of a journal with keys: encrypted under
    // the held data key, or sealed to the journal's public key. Nothing for a
    // journal without keys: its texts are stored as they are.
    std::optional<QByteArray> cipherFor(qint64 journalId, const QString& isoDate,
                                        const QString& isoTime, const QString& entry, bool& sealed);
    void writeEntry(const char* sql, qint64 journalId, const QString& isoDate,
                    const QString& isoTime, const QString& entry, int textIndex,
                    const std::function<void(SQLite::Statement&)>& bind);
    enum class Texts { Read, CheckedOnly };
    void walkEntries(const char* sql, qint64 journalId, const QString* isoDate,
                     const RowVisitor<EntryRecord>& visit, Texts texts = Texts::Read);
    // The rows of a walk of a journal whose key is held; true when the visitor
    // stopped it.
    bool walkDecrypting(SQLite::Statement& query, Unreadable& unreadable,
                        const RowVisitor<EntryRecord>& visit, Texts texts);

    // Keys (storekeys.cpp).
    bool journalHasKeys(qint64 journalId);
    // What the journal's entries are bound to: its sync id once the file
    // keeps one, else its number.
    QByteArray handoversAfterRemoval(qint64 journalId);
    // A stored entry or draft text as written: nothing when its journal's key
    // is needed and not held, or it does not open.
    std::optional<QByteArray> openedText(qint64 journalId, const QString& isoDate,
                                         const QString& isoTime, const Sql::StoredValue& stored);
    JournalCrypto::JournalBinding bindingOf(qint64 journalId);
    // False while entries of the journal may still be bound to its number.
    bool entriesBoundBySyncId(qint64 journalId);
    // Within a transaction: changes of entries that are no new versions (a
    // re-encryption) are not noted for sync.
    class QuietEntries {
    public:
        explicit QuietEntries(JournalStore& store);
        ~QuietEntries();
        QuietEntries(const QuietEntries&) = delete;
        QuietEntries& operator=(const QuietEntries&) = delete;

    private:
        JournalStore* m_store;
    };
    JournalCrypto::StoredKeys storedKeysOf(qint64 journalId);
    // Binds a journal's key columns, from `first` on: key_wrap, public_key,
    // secret_key_wrap, recovery_wrap, key_history.
    static void bindKeys(SQLite::Statement& statement, int first,
                         const JournalCrypto::StoredKeys& keys);
    // Puts back the public key that belongs to the held secret key, in a wrap
    // that binds it. Returns what the user is told.
    QString repairPublicKey(const JournalCrypto::SecretKeyCheck& check,
                            const QByteArray& storedPublicKey);
    void resealEntries(const JournalRow& journal);
    void takeHandedKeys(const QByteArray& handovers);
    void handOver(const JournalRow& journal, const JournalCrypto::StoredKeys& keys,
                  const JournalCrypto::SecretBytes& dataKey);

    QString m_path;
    int m_formatVersion = 0;
    std::unique_ptr<SQLite::Database> m_database;
    std::unique_ptr<EntryKeys> m_held;
    std::function<void(JournalStore&)> m_beforeUpgrade;
    AfterKeysGiven m_afterKeysGiven;
    int m_openTransactions = 0;
    std::unique_ptr<QCollator> m_collator;
};

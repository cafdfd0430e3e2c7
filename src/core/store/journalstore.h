#pragma once

#include "core/common/failure.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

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
    QString password; // the stored value: empty, a hash string, or legacy plain text
};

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

// The one connection to Journal.mdb, through SQLiteCpp. Every statement binds
// its values; names sort and compare case-insensitively in the user's locale
// through a collation the connection registers (the file itself carries no
// custom collation). Every failure is thrown as StoreError.
class JournalStore {
public:
    // A row walk: return false to stop reading.
    template <typename Row> using RowVisitor = std::function<bool(const Row&)>;

    // A batch of writes in one transaction: rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(JournalStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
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
    void open(const QString& path);
    void close();
    bool isOpen() const { return m_database != nullptr; }
    QString path() const { return m_path; }

    // Journals by name, as a person sorts them.
    void forEachJournal(const RowVisitor<JournalRow>& visit);
    bool journalNameExists(const QString& name);
    qint64 insertJournal(const QString& name, const QString& storedPassword);
    void renameJournal(qint64 journalId, const QString& newName);
    void setJournalPassword(qint64 journalId, const QString& storedPassword);
    // Removes the journal and its entries in one transaction.
    void deleteJournal(qint64 journalId);

    // A journal's entries by date; the entries of one date in the order they
    // were stored.
    void forEachEntry(qint64 journalId, const RowVisitor<EntryRow>& visit);
    void forEachEntryRecord(qint64 journalId, const RowVisitor<EntryRecord>& visit);
    // The entries of one date by time.
    void forEachEntryOfDate(qint64 journalId, const QString& isoDate,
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

    // SQLite keeps text as UTF-8, which has no form for half of a UTF-16
    // surrogate pair: such a text would come back changed. Empty when the text
    // can be stored as it is, else the message that refuses it, naming what
    // holds it ("The entry").
    static QString unstorableText(const QString& text, const QString& subject);

    // The name of the collation used for journal names.
    static QString nameCollation();

private:
    SQLite::Database& database() const;
    // Runs one bound statement that returns no rows.
    void run(const char* sql, const std::function<void(SQLite::Statement&)>& bind);
    void walkEntries(const char* sql, qint64 journalId, const QString* isoDate,
                     const std::function<bool(const SQLite::Statement&)>& visitRow);
    void verifySchema();
    void registerCollation();

    QString m_path;
    std::unique_ptr<SQLite::Database> m_database;
    std::unique_ptr<QCollator> m_collator;
};

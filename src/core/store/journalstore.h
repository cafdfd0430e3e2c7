#pragma once

#include "core/common/failure.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class QCollator;
struct sqlite3;
class QSqlQuery;

// A failure of the journal database, described for the user.
class StoreError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

struct JournalRow {
    QString id; // the stored journal_id as text
    QString name;
    QString password; // the stored value: empty, a hash string, or legacy plain text
};

// An entry as stored, its text left in UTF-8 (the entry list keeps it so, at
// half the memory of UTF-16).
struct EntryRecord {
    qint64 entryId = 0;
    QString date;
    QString time;
    QByteArray entryUtf8;
};

struct EntryRow {
    qint64 entryId = 0;
    QString date; // stored text, ISO YYYY-MM-DD
    QString time; // stored text, ISO HH:MM:SS
    QString entry;
};

// The one connection to Journal.mdb. Every statement binds its values; names
// sort and compare case-insensitively in the user's locale through a collation
// the connection registers (the file itself carries no custom collation).
// Every failure is thrown as StoreError.
class JournalStore {
public:
    // A row walk: return false to stop reading.
    template <typename Row> using RowVisitor = std::function<bool(const Row&)>;

    JournalStore();
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // Opens an existing journal database; never creates one. Fails when the
    // file is not a journal database (not SQLite, a table, view or column
    // missing). A failed open leaves the store closed: every later statement
    // then fails with its own description.
    void open(const QString& path);
    bool isOpen() const;
    QString path() const { return m_path; }
    // The connection itself, for batches of writes in one transaction.
    QSqlDatabase database() const;

    // Journals by name, as a person sorts them.
    void forEachJournal(const RowVisitor<JournalRow>& visit);
    bool journalNameExists(const QString& name);
    qint64 insertJournal(const QString& name, const QString& storedPassword);
    void renameJournal(const QString& journalId, const QString& newName);
    void setJournalPassword(const QString& journalId, const QString& storedPassword);
    // Removes the journal and its entries in one transaction.
    void deleteJournal(const QString& journalId);

    // A journal's entries by date; the entries of one date in the order they
    // were stored.
    void forEachEntry(const QString& journalId, const RowVisitor<EntryRow>& visit);
    void forEachEntryRecord(const QString& journalId, const RowVisitor<EntryRecord>& visit);
    // The entries of one date by time.
    void forEachEntryOfDate(const QString& journalId, const QString& isoDate,
                            const RowVisitor<EntryRow>& visit);
    // The export rows (qryJournals) by date and time.
    void forEachExportRow(const QString& journalId, const RowVisitor<EntryRecord>& visit);

    qint64 insertEntry(const QString& journalId, const QString& isoDate, const QString& isoTime,
                       const QString& entry);
    // Changes time and text of exactly one entry of one journal; an entry that
    // no longer exists is no failure.
    void updateEntry(qint64 entryId, const QString& journalId, const QString& isoTime,
                     const QString& entry);
    void deleteEntriesOfDate(const QString& journalId, const QString& isoDate);

    // SQLite keeps text as UTF-8, which has no form for half of a UTF-16
    // surrogate pair: such a text would come back changed. Empty when the text
    // can be stored as it is, else the message that refuses it, naming what
    // holds it ("The entry").
    static QString unstorableText(const QString& text, const QString& subject);

    // The name of the collation used for journal names.
    static QString nameCollation();

private:
    QSqlQuery prepare(const QString& sql);
    void exec(QSqlQuery& query);
    class Statement;
    sqlite3* connectionHandle() const;
    void walkEntries(const char* sql, const QString& journalId, const QString& isoDate,
                     const std::function<bool(const Statement&)>& visitRow);
    void requireOpen() const;
    void verifySchema();
    void registerCollation();

    QString m_connectionName;
    QString m_path;
    bool m_open = false;
    std::unique_ptr<QCollator> m_collator;
};

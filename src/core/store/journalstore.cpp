#include "core/store/journalstore.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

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

QString textOf(const SQLite::Statement& statement, int column)
{
    const SQLite::Column value = statement.getColumn(column);
    const char* text = value.getText();
    return QString::fromUtf8(text, value.getBytes());
}

// The entry text in UTF-8: SQLite converts a text of a file kept in UTF-16.
QByteArray entryBytesOf(const SQLite::Statement& statement, int column)
{
    const SQLite::Column value = statement.getColumn(column);
    const char* text = value.getText();
    return QByteArray(text, value.getBytes());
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

JournalStore::Transaction::Transaction(JournalStore& store)
{
    m_transaction =
        translated([&] { return std::make_unique<SQLite::Transaction>(store.database()); });
}

JournalStore::Transaction::~Transaction() = default;

void JournalStore::Transaction::commit()
{
    translated([&] { m_transaction->commit(); });
}

JournalStore::JournalStore() = default;
JournalStore::~JournalStore() = default;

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

void JournalStore::open(const QString& path)
{
    close();
    m_path = path;
    // A folder, pipe or device of that name: SQLite's own failures for them
    // say little.
    const QFileInfo file(path);
    if (file.exists() && !file.isFile())
        throw StoreError(QStringLiteral("Cannot open %1: it is not a file.").arg(path));
    // mode=rw: an existing file only, never a new one.
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    url.setQuery(QStringLiteral("mode=rw"));
    const QByteArray uri = url.toString(QUrl::FullyEncoded).toUtf8();
    try {
        m_database = std::make_unique<SQLite::Database>(
            uri.constData(), SQLite::OPEN_READWRITE | SQLite::OPEN_URI, kBusyTimeoutMs);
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
        });
    } catch (...) {
        close();
        throw;
    }
}

void JournalStore::close()
{
    m_database.reset();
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
    const QByteArray sql = QStringLiteral("SELECT journal_id, name, password FROM Journals "
                                          "ORDER BY name COLLATE %1, journal_id")
                               .arg(nameCollation())
                               .toUtf8();
    translated([&] {
        SQLite::Statement query(database(), sql.constData());
        while (query.executeStep()) {
            const JournalRow row{query.getColumn(0).getInt64(), textOf(query, 1), textOf(query, 2)};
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

qint64 JournalStore::insertJournal(const QString& name, const QString& storedPassword)
{
    requireStorable(name);
    run("INSERT INTO Journals (name, password) VALUES (?, ?)", [&](SQLite::Statement& insert) {
        bindText(insert, 1, name);
        bindText(insert, 2, storedPassword);
    });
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
    Transaction transaction(*this);
    const auto bindJournal = [&](SQLite::Statement& statement) { bindId(statement, 1, journalId); };
    run("DELETE FROM Journals WHERE journal_id = ?", bindJournal);
    run("DELETE FROM Entries WHERE journal_id = ?", bindJournal);
    transaction.commit();
}

namespace {
constexpr char kEntriesOfJournal[] = "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                                     "WHERE journal_id = ? ORDER BY entry_date, entry_id";

template <typename Visit> auto recordRows(EntryRecord& record, Visit visit)
{
    return [&record, visit = std::move(visit)](const SQLite::Statement& query) {
        record.entryId = query.getColumn(0).getInt64();
        record.date = textOf(query, 1);
        record.time = textOf(query, 2);
        record.entryUtf8 = entryBytesOf(query, 3);
        return visit(record);
    };
}

// The same rows with the entry text as characters.
template <typename Visit> auto entryRows(EntryRecord& record, EntryRow& row, const Visit& visit)
{
    return recordRows(record, [&row, &visit](const EntryRecord& stored) {
        row =
            EntryRow{stored.entryId, stored.date, stored.time, QString::fromUtf8(stored.entryUtf8)};
        return visit(row);
    });
}
} // namespace

void JournalStore::walkEntries(const char* sql, qint64 journalId, const QString* isoDate,
                               const std::function<bool(const SQLite::Statement&)>& visitRow)
{
    translated([&] {
        SQLite::Statement query(database(), sql);
        bindId(query, 1, journalId);
        if (isoDate)
            bindText(query, 2, *isoDate);
        while (query.executeStep())
            if (!visitRow(query))
                return;
    });
}

void JournalStore::forEachEntry(qint64 journalId, const RowVisitor<EntryRow>& visit)
{
    EntryRecord record;
    EntryRow row;
    walkEntries(kEntriesOfJournal, journalId, nullptr, entryRows(record, row, visit));
}

void JournalStore::forEachEntryRecord(qint64 journalId, const RowVisitor<EntryRecord>& visit)
{
    EntryRecord record;
    walkEntries(kEntriesOfJournal, journalId, nullptr, recordRows(record, visit));
}

void JournalStore::forEachEntryOfDate(qint64 journalId, const QString& isoDate,
                                      const RowVisitor<EntryRow>& visit)
{
    EntryRecord record;
    EntryRow row;
    walkEntries("SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                "WHERE journal_id = ? AND entry_date = ? ORDER BY entry_time, entry_id",
                journalId, &isoDate, entryRows(record, row, visit));
}

void JournalStore::forEachExportRow(qint64 journalId, const RowVisitor<EntryRecord>& visit)
{
    EntryRecord record;
    walkEntries("SELECT 0, entry_date, entry_time, entry FROM qryJournals "
                "WHERE journal_id = ? ORDER BY entry_date, entry_time",
                journalId, nullptr, recordRows(record, visit));
}

qint64 JournalStore::insertEntry(qint64 journalId, const QString& isoDate, const QString& isoTime,
                                 const QString& entry)
{
    requireStorable(entry);
    run("INSERT INTO Entries (journal_id, entry_date, entry_time, entry) VALUES (?, ?, ?, ?)",
        [&](SQLite::Statement& insert) {
            bindId(insert, 1, journalId);
            bindText(insert, 2, isoDate);
            bindText(insert, 3, isoTime);
            bindText(insert, 4, entry);
        });
    return m_database->getLastInsertRowid();
}

void JournalStore::updateEntry(qint64 entryId, qint64 journalId, const QString& isoTime,
                               const QString& entry)
{
    requireStorable(entry);
    run("UPDATE Entries SET entry_time = ?, entry = ? WHERE entry_id = ? AND journal_id = ?",
        [&](SQLite::Statement& update) {
            bindText(update, 1, isoTime);
            bindText(update, 2, entry);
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

#include "core/store/journalstore.h"

#include <QAtomicInteger>
#include <QCollator>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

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

QString describe(const QSqlError& error)
{
    const QString message =
        error.databaseText().isEmpty() ? error.text().trimmed() : error.databaseText();
    return describeFailure(error.nativeErrorCode().toInt(), message);
}

void requireStorable(const QString& text)
{
    const QString problem = JournalStore::unstorableText(text, QStringLiteral("The text"));
    if (!problem.isEmpty())
        throw StoreError(problem);
}

QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("quillvane-%1").arg(counter.fetchAndAddRelaxed(1));
}

int compareNames(void* collator, int leftLength, const void* left, int rightLength,
                 const void* right)
{
    const QString a = QString::fromUtf8(static_cast<const char*>(left), leftLength);
    const QString b = QString::fromUtf8(static_cast<const char*>(right), rightLength);
    return static_cast<QCollator*>(collator)->compare(a, b);
}

struct RequiredColumns {
    const char16_t* object;
    QStringList columns;
};

} // namespace

JournalStore::JournalStore()
    : m_connectionName(nextConnectionName())
{
}

JournalStore::~JournalStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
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

void JournalStore::open(const QString& path)
{
    m_path = path;
    m_open = false;
    // A folder, pipe or device of that name: SQLite's own failures for them
    // say little.
    const QFileInfo file(path);
    if (file.exists() && !file.isFile())
        throw StoreError(QStringLiteral("Cannot open %1: it is not a file.").arg(path));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw StoreError(QStringLiteral("The SQLite driver of Qt is not installed."));
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
        ? QSqlDatabase::database(m_connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.close();
    // mode=rw: an existing file only, never a new one.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        throw StoreError(QStringLiteral("Cannot open %1: %2").arg(path, describe(db.lastError())));
    try {
        verifySchema();
        registerCollation();
        QSqlQuery pragma(db);
        // A rollback journal with full syncs: a save that returned survives a
        // crash or a power cut, and opening the file writes nothing.
        if (!pragma.exec(QStringLiteral("PRAGMA synchronous = FULL")))
            throw StoreError(describe(pragma.lastError()));
        // Deleted entries and replaced passwords are overwritten, not left in
        // free pages; upstream SQLite leaves them unless built otherwise.
        if (!pragma.exec(QStringLiteral("PRAGMA secure_delete = ON")))
            throw StoreError(describe(pragma.lastError()));
    } catch (...) {
        db.close();
        throw;
    }
    m_open = true;
}

QSqlDatabase JournalStore::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool JournalStore::isOpen() const
{
    return m_open;
}

void JournalStore::verifySchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const RequiredColumns required[] = {
        {u"Journals",
         {QStringLiteral("journal_id"), QStringLiteral("name"), QStringLiteral("password")}},
        {u"Entries",
         {QStringLiteral("entry_id"), QStringLiteral("journal_id"), QStringLiteral("entry_date"),
          QStringLiteral("entry_time"), QStringLiteral("entry")}},
        {u"qryJournals",
         {QStringLiteral("journal_id"), QStringLiteral("entry_date"), QStringLiteral("entry_time"),
          QStringLiteral("entry")}},
    };
    for (const RequiredColumns& object : required) {
        const QString name = QString::fromUtf16(object.object);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")))
            throw StoreError(QStringLiteral("%1 is not a journal database: %2")
                                 .arg(m_path, describe(query.lastError())));
        query.addBindValue(name);
        if (!query.exec())
            throw StoreError(QStringLiteral("%1 is not a journal database: %2")
                                 .arg(m_path, describe(query.lastError())));
        QStringList present;
        while (query.next())
            present.append(query.value(0).toString().toLower());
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
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw StoreError(QStringLiteral("The SQLite driver gave no connection handle."));
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    if (!m_collator) {
        m_collator = std::make_unique<QCollator>(QLocale::system());
        m_collator->setCaseSensitivity(Qt::CaseInsensitive);
        m_collator->setNumericMode(false);
    }
    const QByteArray name = nameCollation().toUtf8();
    if (sqlite3_create_collation(connection, name.constData(), SQLITE_UTF8, m_collator.get(),
                                 &compareNames)
        != SQLITE_OK)
        throw StoreError(QString::fromUtf8(sqlite3_errmsg(connection)));
}

void JournalStore::requireOpen() const
{
    if (!m_open)
        throw StoreError(QStringLiteral("The journal database is not open."));
}

QSqlQuery JournalStore::prepare(const QString& sql)
{
    requireOpen();
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw StoreError(describe(query.lastError()));
    return query;
}

void JournalStore::exec(QSqlQuery& query)
{
    if (!query.exec())
        throw StoreError(describe(query.lastError()));
}

// Row walks read through SQLite directly: a journal of 100,000 entries is
// read about twice as fast as through QSqlQuery's variants.
class JournalStore::Statement {
public:
    Statement(sqlite3* connection, const char* sql)
        : m_connection(connection)
    {
        if (sqlite3_prepare_v2(connection, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QString& value)
    {
        const QString text = value.isNull() ? QStringLiteral("") : value;
        if (sqlite3_bind_text16(m_statement, index, text.utf16(),
                                static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT)
            != SQLITE_OK)
            fail();
    }
    // True for a row, false at the end; throws on a failure.
    bool next()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    QString text(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        if (!bytes)
            return {};
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }
    QByteArray bytes(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return data ? QByteArray(data, sqlite3_column_bytes(m_statement, column)) : QByteArray();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    [[noreturn]] void fail() const
    {
        throw StoreError(describeFailure(sqlite3_extended_errcode(m_connection),
                                         QString::fromUtf8(sqlite3_errmsg(m_connection))));
    }

    sqlite3* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

sqlite3* JournalStore::connectionHandle() const
{
    requireOpen();
    const QVariant handle = database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw StoreError(QStringLiteral("The SQLite driver gave no connection handle."));
    return *static_cast<sqlite3* const*>(handle.data());
}

void JournalStore::forEachJournal(const RowVisitor<JournalRow>& visit)
{
    const QByteArray sql = QStringLiteral("SELECT journal_id, name, password FROM Journals "
                                          "ORDER BY name COLLATE %1, journal_id")
                               .arg(nameCollation())
                               .toUtf8();
    Statement query(connectionHandle(), sql.constData());
    while (query.next()) {
        const JournalRow row{query.text(0), query.text(1), query.text(2)};
        if (!visit(row))
            return;
    }
}

bool JournalStore::journalNameExists(const QString& name)
{
    QSqlQuery query =
        prepare(QStringLiteral("SELECT 1 FROM Journals WHERE name = ? COLLATE %1 LIMIT 1")
                    .arg(nameCollation()));
    query.addBindValue(name);
    exec(query);
    const bool found = query.next();
    if (!found && query.lastError().isValid())
        throw StoreError(describe(query.lastError()));
    return found;
}

qint64 JournalStore::insertJournal(const QString& name, const QString& storedPassword)
{
    requireStorable(name);
    QSqlQuery query =
        prepare(QStringLiteral("INSERT INTO Journals (name, password) VALUES (?, ?)"));
    query.addBindValue(name.isNull() ? QStringLiteral("") : name);
    query.addBindValue(storedPassword.isNull() ? QStringLiteral("") : storedPassword);
    exec(query);
    return query.lastInsertId().toLongLong();
}

void JournalStore::renameJournal(const QString& journalId, const QString& newName)
{
    requireStorable(newName);
    QSqlQuery query = prepare(QStringLiteral("UPDATE Journals SET name = ? WHERE journal_id = ?"));
    query.addBindValue(newName.isNull() ? QStringLiteral("") : newName);
    query.addBindValue(journalId);
    exec(query);
}

void JournalStore::setJournalPassword(const QString& journalId, const QString& storedPassword)
{
    QSqlQuery query =
        prepare(QStringLiteral("UPDATE Journals SET password = ? WHERE journal_id = ?"));
    query.addBindValue(storedPassword.isNull() ? QStringLiteral("") : storedPassword);
    query.addBindValue(journalId);
    exec(query);
}

void JournalStore::deleteJournal(const QString& journalId)
{
    requireOpen();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        throw StoreError(describe(db.lastError()));
    try {
        QSqlQuery journal = prepare(QStringLiteral("DELETE FROM Journals WHERE journal_id = ?"));
        journal.addBindValue(journalId);
        exec(journal);
        QSqlQuery entries = prepare(QStringLiteral("DELETE FROM Entries WHERE journal_id = ?"));
        entries.addBindValue(journalId);
        exec(entries);
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QString description = describe(db.lastError());
        db.rollback();
        throw StoreError(description);
    }
}

namespace {
constexpr char kEntriesOfJournal[] = "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                                     "WHERE journal_id = ? ORDER BY entry_date, entry_id";
}

void JournalStore::walkEntries(const char* sql, const QString& journalId, const QString& isoDate,
                               const std::function<bool(const Statement&)>& visitRow)
{
    Statement query(connectionHandle(), sql);
    query.bind(1, journalId);
    if (!isoDate.isNull())
        query.bind(2, isoDate);
    while (query.next())
        if (!visitRow(query))
            return;
}

namespace {
template <typename Visit> auto recordRows(EntryRecord& record, Visit visit)
{
    return [&record, visit = std::move(visit)](const auto& query) {
        record.entryId = query.integer(0);
        record.date = query.text(1);
        record.time = query.text(2);
        record.entryUtf8 = query.bytes(3);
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

void JournalStore::forEachEntry(const QString& journalId, const RowVisitor<EntryRow>& visit)
{
    EntryRecord record;
    EntryRow row;
    walkEntries(kEntriesOfJournal, journalId, QString(), entryRows(record, row, visit));
}

void JournalStore::forEachEntryRecord(const QString& journalId,
                                      const RowVisitor<EntryRecord>& visit)
{
    EntryRecord record;
    walkEntries(kEntriesOfJournal, journalId, QString(), recordRows(record, visit));
}

void JournalStore::forEachEntryOfDate(const QString& journalId, const QString& isoDate,
                                      const RowVisitor<EntryRow>& visit)
{
    EntryRecord record;
    EntryRow row;
    walkEntries("SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                "WHERE journal_id = ? AND entry_date = ? ORDER BY entry_time, entry_id",
                journalId, isoDate.isNull() ? QStringLiteral("") : isoDate,
                entryRows(record, row, visit));
}

void JournalStore::forEachExportRow(const QString& journalId, const RowVisitor<EntryRecord>& visit)
{
    EntryRecord record;
    walkEntries("SELECT 0, entry_date, entry_time, entry FROM qryJournals "
                "WHERE journal_id = ? ORDER BY entry_date, entry_time",
                journalId, QString(), recordRows(record, visit));
}

qint64 JournalStore::insertEntry(const QString& journalId, const QString& isoDate,
                                 const QString& isoTime, const QString& entry)
{
    requireStorable(entry);
    QSqlQuery query = prepare(QStringLiteral(
        "INSERT INTO Entries (journal_id, entry_date, entry_time, entry) VALUES (?, ?, ?, ?)"));
    query.addBindValue(journalId);
    query.addBindValue(isoDate);
    query.addBindValue(isoTime);
    query.addBindValue(entry.isNull() ? QStringLiteral("") : entry);
    exec(query);
    return query.lastInsertId().toLongLong();
}

void JournalStore::updateEntry(qint64 entryId, const QString& journalId, const QString& isoTime,
                               const QString& entry)
{
    requireStorable(entry);
    QSqlQuery query = prepare(QStringLiteral(
        "UPDATE Entries SET entry_time = ?, entry = ? WHERE entry_id = ? AND journal_id = ?"));
    query.addBindValue(isoTime);
    query.addBindValue(entry.isNull() ? QStringLiteral("") : entry);
    query.addBindValue(entryId);
    query.addBindValue(journalId);
    exec(query);
}

void JournalStore::deleteEntriesOfDate(const QString& journalId, const QString& isoDate)
{
    QSqlQuery query =
        prepare(QStringLiteral("DELETE FROM Entries WHERE journal_id = ? AND entry_date = ?"));
    query.addBindValue(journalId);
    query.addBindValue(isoDate);
    exec(query);
}

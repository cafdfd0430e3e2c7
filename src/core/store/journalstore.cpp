// The connection to Journal.mdb: opening it (the schema verified, the name
// collation registered, an older format upgraded), closing it, transactions,
// single statements, and the backup copy. Journals, entries and keys are in
// storejournals.cpp, storeentries.cpp and storekeys.cpp.

#include "core/store/journalstore.h"

#include "core/common/privatefiles.h"
#include "core/store/readahead.h"
#include "core/store/schema.h"
#include "core/store/sqlvalues.h"
#include "core/store/storefailures.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>
#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

using Sql::textOf;
using StoreFailures::translated;

namespace {

constexpr int kBusyTimeoutMs = 3000;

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
        throw StoreError(QStringLiteral("Cannot open %1: %2")
                             .arg(path, StoreFailures::errorOf(failure).description()));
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
            throw StoreError(
                StoreFailures::describe(result, QString::fromUtf8(sqlite3_errstr(result))));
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
                                 .arg(m_path, StoreFailures::errorOf(failure).description()));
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

// A journal file someone else has written to: its rows read as the window
// reads them (the journal list, the entries without and with the key, one
// entry's text, the export rows) and a new entry added, with any value in any
// column of the journals and entries. Every failure is a StoreError or a
// CryptoError, and an entry added to a journal with keys is never stored in
// the clear, whatever the rest of the file holds.
//
// Each input is a list of edits to a genuine file: a table, a row (or a new
// one, or a removal), a column and a value of any SQLite type.
#include "core/crypto/journalcrypto.h"
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "fuzzinput.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <vector>

using namespace JournalCrypto;

namespace {

const QString Password = QStringLiteral("correct horse");
// Added to every journal with keys: found in the file, it was stored in the clear.
const QByteArray Marker = QByteArrayLiteral("fuzz marker never stored in the clear");

struct Table {
    const char* name;
    const char* idColumn;
    std::vector<const char*> columns;
};

const std::array<Table, 2> Tables{{
    {"Journals",
     "journal_id",
     {"journal_id", "name", "password", "key_wrap", "public_key", "secret_key_wrap",
      "recovery_wrap", "sealed_entries", "key_history"}},
    {"Entries", "entry_id", {"entry_id", "journal_id", "entry_date", "entry_time", "entry"}},
}};

// A genuine file, made once: a journal without a password, and one with keys
// that has had a password change, holding entries encrypted under either key
// version and one sealed while its key was not held.
// In memory where the system has a folder for it: every input writes the file.
QString scratchTemplate()
{
    const QString shared = QStringLiteral("/dev/shm");
    return QFileInfo(shared).isWritable()
        ? shared + QStringLiteral("/quillvane-fuzz-XXXXXX")
        : QDir::tempPath() + QStringLiteral("/quillvane-fuzz-XXXXXX");
}

struct Fixture {
    QTemporaryDir folder{scratchTemplate()};
    QString path = folder.filePath(QStringLiteral("Journal.mdb"));
    QByteArray bytes;
    SecretBytes dataKey{DataKeyBytes};

    Fixture()
    {
        if (!JournalSchema::create(path).isEmpty())
            fuzzFailure(QStringLiteral("no journal file could be made"));
        JournalStore store;
        store.open(path);
        const qint64 open = store.insertJournal(QStringLiteral("Open"), QString());
        store.insertEntry(open, QStringLiteral("2026-01-02"), QStringLiteral("08:00:00"),
                          QStringLiteral("plain"));
        NewKeys keys = createKeys(Password);
        const qint64 locked = store.insertJournal(QStringLiteral("Locked"),
                                                  QString::fromUtf16(kCheckedByKeys), keys.stored);
        store.holdKey(*store.journalNamed(QStringLiteral("Locked")), keys.keys.dataKey.copy());
        store.insertEntry(locked, QStringLiteral("2026-01-02"), QStringLiteral("09:00:00"),
                          QStringLiteral("first key"));
        store.rotateKeys(locked, Password);
        store.insertEntry(locked, QStringLiteral("2026-01-03"), QStringLiteral("10:00:00"),
                          QStringLiteral("second key"));
        store.forgetKey();
        store.insertEntry(locked, QStringLiteral("2026-01-03"), QStringLiteral("11:00:00"),
                          QStringLiteral("sealed"));
        const JournalRow row = *store.journalNamed(QStringLiteral("Locked"));
        dataKey = *unwrapWithPassword(row.keys.passwordWrap, Password);
        store.close();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fuzzFailure(QStringLiteral("the journal file cannot be read"));
        bytes = file.readAll();
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void restoreFile(const Fixture& f)
{
    QFile::remove(f.path + QStringLiteral("-journal"));
    QFile file(f.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(f.bytes) != f.bytes.size())
        fuzzFailure(QStringLiteral("the journal file cannot be written"));
}

void bindValue(SQLite::Statement& statement, int index, FuzzInput& input)
{
    const int length = input.byte() % 80;
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(input.byte()));
    switch (input.byte() % 5) {
    case 0:
        return statement.bind(index);
    case 1:
        return statement.bind(index, static_cast<int64_t>(qint64(input.number(4)) - (1LL << 31)));
    case 2:
        return statement.bind(index, std::string(bytes.constData(), size_t(bytes.size())));
    case 3:
        return statement.bind(index, double(qint32(input.number(4))) / 7.0);
    default:
        return statement.bind(index, bytes.constData(), int(bytes.size()));
    }
}

std::string columnsAfterId(const Table& table)
{
    std::string columns;
    for (size_t i = 1; i < table.columns.size(); ++i)
        columns += std::string(i > 1 ? ", " : "") + table.columns[i];
    return columns;
}

// Column and table names come from the fixed lists above, never from the input.
void applyEdit(SQLite::Database& database, FuzzInput& input)
{
    const Table& table = Tables[input.byte() % Tables.size()];
    const std::string id = table.idColumn;
    const qint64 row = input.byte() % 6;
    switch (input.byte() % 8) {
    case 0: {
        SQLite::Statement remove(
            database, "DELETE FROM " + std::string(table.name) + " WHERE " + id + " = ?");
        remove.bind(1, static_cast<int64_t>(row));
        remove.exec();
        return;
    }
    case 1: {
        SQLite::Statement copy(database,
                               "INSERT INTO " + std::string(table.name) + " SELECT NULL, "
                                   + columnsAfterId(table) + " FROM " + table.name + " WHERE " + id
                                   + " = ?");
        copy.bind(1, static_cast<int64_t>(row));
        copy.exec();
        return;
    }
    default: {
        const char* column = table.columns[input.byte() % table.columns.size()];
        SQLite::Statement update(database,
                                 "UPDATE " + std::string(table.name) + " SET " + column
                                     + " = ? WHERE " + id + " = ?");
        bindValue(update, 1, input);
        update.bind(2, static_cast<int64_t>(row));
        update.exec();
    }
    }
}

void editFile(const QString& path, FuzzInput& input)
{
    SQLite::Database database(path.toStdString(), SQLite::OPEN_READWRITE);
    const int edits = 1 + input.byte() % 6;
    for (int i = 0; i < edits; ++i) {
        try {
            applyEdit(database, input);
        } catch (const SQLite::Exception&) {
            // A constraint the schema keeps (a NOT NULL column, a taken id).
        }
    }
}

template <typename Read> void tolerate(Read read)
{
    try {
        read();
    } catch (const StoreError&) {
    } catch (const CryptoError&) {
    }
}

void readJournal(JournalStore& store, const JournalRow& journal)
{
    const auto keep = [](const auto&) { return true; };
    std::vector<qint64> ids;
    tolerate([&] { store.forEachEntryPlace(journal.id, keep); });
    tolerate([&] {
        store.forEachEntry(journal.id, [&](const EntryRow& row) {
            ids.push_back(row.entryId);
            return true;
        });
    });
    tolerate([&] { store.forEachExportRow(journal.id, keep); });
    tolerate([&] { store.forEachEntryOfDate(journal.id, QStringLiteral("2026-01-03"), keep); });
    for (qint64 id : ids)
        tolerate([&] { store.entryText(journal.id, id); });
}

// Reads every journal, then adds an entry to each, with its key held and
// without: a journal with keys gets the marker, which must never reach the
// file in the clear.
void readAndWrite(JournalStore& store)
{
    std::vector<JournalRow> journals;
    store.forEachJournal([&](const JournalRow& row) {
        journals.push_back(row);
        return true;
    });
    for (const JournalRow& journal : journals) {
        readJournal(store, journal);
        const QString text = journal.hasKeys() ? QString::fromUtf8(Marker) : QStringLiteral("open");
        tolerate([&] {
            store.insertEntry(journal.id, QStringLiteral("2026-02-01"), QStringLiteral("12:00:00"),
                              text);
        });
        if (!journal.hasKeys())
            continue;
        tolerate([&] { store.holdKey(journal, fixture().dataKey.copy()); });
        readJournal(store, journal);
        tolerate([&] {
            store.insertEntry(journal.id, QStringLiteral("2026-02-02"), QStringLiteral("12:00:00"),
                              text);
        });
        store.forgetKey();
    }
}

void checkNoMarker(const QString& path)
{
    for (const QString& name : {path, QString(path + QStringLiteral("-journal"))}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            fuzzCheck(!file.readAll().contains(Marker),
                      QStringLiteral("an entry of a journal with keys was stored in the clear"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    Fixture& f = fixture();
    restoreFile(f);
    editFile(f.path, input);
    {
        JournalStore store;
        try {
            store.open(f.path);
        } catch (const StoreError&) {
            return 0;
        }
        tolerate([&] { readAndWrite(store); });
    }
    checkNoMarker(f.path);
    return 0;
}

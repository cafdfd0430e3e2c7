// The shared SQL value helpers bind and read each kind of value one way: empty
// blobs stay blobs and are never NULL, unless asked for; texts keep every
// byte, NULs included, and read in UTF-8 whatever the file's encoding; and
// many rows at once land in order.
#include "core/store/sqlvalues.h"

#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The SQL type and length of what a binding stored.
QString typeAndLength(SQLite::Database& database,
                      const std::function<void(SQLite::Statement&)>& bind)
{
    // Every call empties T first, so the query below reads back only the one row this binding
    // inserts.
    database.exec("DELETE FROM T");
    SQLite::Statement insert(database, "INSERT INTO T (v) VALUES (?)");
    bind(insert);
    insert.exec();
    // length(CAST(v AS BLOB)) counts stored bytes whatever the type. In this UTF-8 database a text
    // counts its UTF-8 bytes, an integer counts its decimal digits, and NULL gives a NULL length,
    // which getInt reads as 0.
    SQLite::Statement query(database, "SELECT typeof(v), length(CAST(v AS BLOB)) FROM T");
    query.executeStep();
    // The result reads like "blob:3" or "null:0", so one string comparison checks both the type
    // and the byte count.
    return Sql::textOf(query, 0) + u':' + QString::number(query.getColumn(1).getInt());
}

// Backs the SQL function bytes_back, which returns the byte count Sql::blobArgument sees for its
// first argument; functionArguments expects 3 for a three-byte blob and 0 for NULL.
void bytesBack(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const QByteArrayView bytes = Sql::blobArgument(arguments[0]);
    sqlite3_result_int(context, int(bytes.size()));
}

} // namespace

class TestSqlValues : public QObject {
    Q_OBJECT

private:
    // One in-memory database is shared by every slot of this object; init() rebuilds table T
    // before each one.
    SQLite::Database m_database{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};

private slots:
    // QtTest runs init() before every test function. The column v has no declared type, so it
    // keeps whatever type the binding gives.
    void init() { m_database.exec("DROP TABLE IF EXISTS T; CREATE TABLE T (v)"); }

    void blobsAreNeverNullUnlessOptional()
    {
        // The captured view points into the temporary QByteArray of each QCOMPARE line. That array
        // lives until the full expression ends, so it is still there when typeAndLength binds it.
        const auto blob = [](QByteArrayView bytes) {
            return [bytes](SQLite::Statement& s) { Sql::bindBlob(s, 1, bytes); };
        };
        // A null view, a null array and an empty but non-null array all store a zero-length blob,
        // never NULL.
        QCOMPARE(typeAndLength(m_database, blob(QByteArrayView())), u"blob:0"_s);
        QCOMPARE(typeAndLength(m_database, blob(QByteArray())), u"blob:0"_s);
        QCOMPARE(typeAndLength(m_database, blob(QByteArray(""))), u"blob:0"_s);
        // The embedded NUL is kept: all 3 bytes are stored.
        QCOMPARE(typeAndLength(m_database, blob(QByteArray("a\0b", 3))), u"blob:3"_s);

        const auto optional = [](const QByteArray& bytes) {
            return [bytes](SQLite::Statement& s) { Sql::bindOptionalBlob(s, 1, bytes); };
        };
        // bindOptionalBlob stores NULL for both a null and an empty array; only non-empty bytes
        // become a blob.
        QCOMPARE(typeAndLength(m_database, optional(QByteArray())), u"null:0"_s);
        QCOMPARE(typeAndLength(m_database, optional(QByteArray(""))), u"null:0"_s);
        QCOMPARE(typeAndLength(m_database, optional(QByteArray("ab"))), u"blob:2"_s);
    }

    void textsKeepEveryByte()
    {
        // A null QString is stored as an empty text, not as NULL.
        QCOMPARE(
            typeAndLength(m_database, [](SQLite::Statement& s) { Sql::bindText(s, 1, QString()); }),
            u"text:0"_s);
        // The NUL inside is kept: é takes 2 UTF-8 bytes, and \0 and x take one each, so 4.
        QCOMPARE(
            typeAndLength(m_database, [](SQLite::Statement& s) { Sql::bindText(s, 1, u"é\0x"_s); }),
            u"text:4"_s);
        // plain and withNul are locals captured by reference, so they are still alive when
        // insert.exec() runs inside typeAndLength.
        const QByteArray plain = "plain";
        QCOMPARE(typeAndLength(m_database,
                               [&](SQLite::Statement& s) { Sql::bindTextInPlace(s, 1, plain); }),
                 u"text:5"_s);
        const QByteArray withNul("a\0bc", 4);
        QCOMPARE(typeAndLength(m_database,
                               [&](SQLite::Statement& s) { Sql::bindTextInPlace(s, 1, withNul); }),
                 u"text:4"_s);
    }

    void rowIds()
    {
        // 1234567890123 has 13 digits, which is what the cast to a blob counts for an integer.
        QCOMPARE(typeAndLength(m_database,
                               [](SQLite::Statement& s) { Sql::bindRowId(s, 1, 1234567890123); }),
                 u"integer:13"_s);
        QCOMPARE(typeAndLength(m_database,
                               [](SQLite::Statement& s) { Sql::bindOptionalRowId(s, 1, 7); }),
                 u"integer:1"_s);
        // std::nullopt stores NULL, while any value, such as 7, stores an integer.
        QCOMPARE(
            typeAndLength(m_database,
                          [](SQLite::Statement& s) { Sql::bindOptionalRowId(s, 1, std::nullopt); }),
            u"null:0"_s);
    }

    void readingColumns()
    {
        // The columns are NULL, a two-byte blob, a text and an empty blob, in that order.
        SQLite::Statement query(m_database, "SELECT NULL, x'00ff', 'Émile', x''");
        QVERIFY(query.executeStep());
        // NULL reads as a null QByteArray through both the column overload and the
        // statement-and-index overload.
        QVERIFY(Sql::blobOf(query.getColumn(0)).isNull());
        QVERIFY(Sql::blobOf(query, 0).isNull());
        QCOMPARE(Sql::blobOf(query, 1), QByteArray("\0\xff", 2));
        QCOMPARE(Sql::blobOf(query.getColumn(1)), QByteArray("\0\xff", 2));
        QVERIFY(Sql::blobOf(query, 3).isEmpty());
        QCOMPARE(Sql::textOf(query, 2), u"Émile"_s);
        QCOMPARE(Sql::textAsStored(query.getColumn(2)), u"Émile"_s);
        // utf8Of hands back the stored UTF-8 bytes of "Émile" without making a QString.
        QCOMPARE(Sql::utf8Of(query, 2), QByteArrayView("\xc3\x89mile"));
        // textOf turns NULL into an empty, non-null string, while textAsStored keeps it null; only
        // textAsStored can tell NULL from ''.
        QVERIFY(Sql::textOf(query, 0).isEmpty());
        QVERIFY(!Sql::textOf(query, 0).isNull());
        QVERIFY(Sql::textAsStored(query.getColumn(0)).isNull());

        // storedValue says whether the column is text and gives its bytes: a blob's bytes raw, a
        // text's in UTF-8.
        const Sql::StoredValue blob = Sql::storedValue(query, 1);
        QVERIFY(!blob.isText);
        QCOMPARE(blob.bytes, QByteArrayView("\0\xff", 2));
        const Sql::StoredValue text = Sql::storedValue(query, 2);
        QVERIFY(text.isText);
        QCOMPARE(text.bytes, QByteArrayView("\xc3\x89mile"));
    }

    // A file kept in UTF-16: its texts read in UTF-8.
    void aFileOfAnotherEncoding()
    {
        SQLite::Database utf16(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        utf16.exec("PRAGMA encoding = 'UTF-16le'; CREATE TABLE T (v); INSERT INTO T VALUES ('é')");
        SQLite::Statement query(utf16, "SELECT v FROM T");
        QVERIFY(query.executeStep());
        // The value is stored in UTF-16LE, yet both readers return it as UTF-8 without the caller
        // converting.
        QCOMPARE(Sql::textOf(query, 0), u"é"_s);
        QCOMPARE(Sql::utf8Of(query, 0), QByteArrayView("\xc3\xa9"));
        const Sql::StoredValue stored = Sql::storedValue(query, 0);
        QVERIFY(stored.isText);
        QCOMPARE(stored.bytes, QByteArrayView("\xc3\xa9"));
    }

    void functionArguments()
    {
        // Registers bytes_back taking one argument, with the deterministic flag set.
        m_database.createFunction("bytes_back", 1, true, nullptr, bytesBack);
        QCOMPARE(m_database.execAndGet("SELECT bytes_back(x'000102')").getInt(), 3);
        QCOMPARE(m_database.execAndGet("SELECT bytes_back(NULL)").getInt(), 0);
    }

    // Whole statements of many rows, then the rest one a statement: every row
    // lands, in order.
    void manyRowsAtOnce()
    {
        m_database.exec("CREATE TABLE Rows (n INTEGER, label TEXT)");
        struct Row {
            qint64 n;
            QString label;
        };
        std::vector<Row> rows;
        // This gives two full multi-row statements and 7 rows left over. With kRows = 50, for
        // example, that is 107 rows: 50, 50, then 7 written one per statement.
        for (int n = 0; n < 2 * Sql::RowsAtOnce::kRows + 7; ++n)
            rows.push_back({n, u"row %1"_s.arg(n)});
        // rows is fully built before this loop and never grows after it, so the pointers stay
        // valid.
        std::vector<const Row*> pointers;
        for (const Row& row : rows)
            pointers.push_back(&row);
        // The 2 matches the two values each bind callback fills, at first and first + 1.
        Sql::RowsAtOnce insert(m_database, "INSERT INTO Rows (n, label)", 2);
        insert.write(pointers, [](SQLite::Statement& statement, int first, const Row& row) {
            Sql::bindRowId(statement, first, row.n);
            Sql::bindText(statement, first + 1, row.label);
        });
        // A second write of one row, rows[0], checks that the same object keeps inserting after a
        // first write.
        insert.write(std::vector<const Row*>{pointers.front()},
                     [](SQLite::Statement& statement, int first, const Row& row) {
                         Sql::bindRowId(statement, first, row.n);
                         Sql::bindText(statement, first + 1, row.label);
                     });
        insert.reset();
        // ORDER BY rowid reads the rows back in the order they were inserted.
        SQLite::Statement query(m_database, "SELECT n, label FROM Rows ORDER BY rowid");
        std::size_t at = 0;
        while (query.executeStep()) {
            // The modulo makes the extra row, read at index rows.size(), compare against rows[0].
            const Row& expected = rows[at % rows.size()];
            QCOMPARE(qint64(query.getColumn(0).getInt64()), expected.n);
            QCOMPARE(Sql::textOf(query, 1), expected.label);
            ++at;
        }
        QCOMPARE(at, rows.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestSqlValues)
#include "test_sqlvalues.moc"

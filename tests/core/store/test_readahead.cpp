// A journal with keys is read in batches on a second thread, each batch
// opened by whichever thread is free: every row comes in order whatever the
// batch edges, damaged rows anywhere are reported once, and a walk ends
// cleanly however it is left.
#include "core/crypto/journalcrypto.h"
#include "core/store/journalstore.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t kPassword[] = u"Tide tables 1907";
constexpr int kRows = 2100; // a little over two batches

QString dateOf(int n)
{
    return QDate(2001, 1, 1).addDays(n).toString(Qt::ISODate);
}

QString textOf(int n)
{
    return u"Entry %1: fog over the harbour, É日記"_s.arg(n);
}

// A journal with keys holding entries 0 to count - 1, one a day.
JournalRow keyedJournal(JournalStore& store, int count)
{
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(QString::fromUtf16(kPassword));
    store.insertJournal(u"Keeper"_s, QString::fromUtf16(kCheckedByKeys), keys.stored);
    const JournalRow journal = *store.journalNamed(u"Keeper"_s);
    store.holdKey(journal, std::move(keys.dataKey));
    JournalStore::Transaction transaction(store);
    for (int n = 0; n < count; ++n)
        store.insertEntry(journal.id, dateOf(n), u"09:30:00"_s, textOf(n));
    transaction.commit();
    return journal;
}

QStringList readAll(JournalStore& store, qint64 journalId)
{
    QStringList texts;
    store.forEachEntryRecord(journalId, [&](const EntryRecord& row) {
        texts.append(QString::fromUtf8(row.entryUtf8));
        return true;
    });
    return texts;
}

QStringList textsExcept(int count, const QList<int>& left)
{
    QStringList texts;
    for (int n = 0; n < count; ++n)
        if (!left.contains(n))
            texts.append(textOf(n));
    return texts;
}

} // namespace

class TestReadAhead : public QObject {
    Q_OBJECT

private slots:
    void everyRowInOrder_data()
    {
        QTest::addColumn<int>("count");
        for (int count : {0, 1, 1023, 1024, 1025, 2100})
            QTest::addRow("%d entries", count) << count;
    }
    void everyRowInOrder()
    {
        QFETCH(int, count);
        JournalFolder folder;
        const JournalRow journal = keyedJournal(folder.store(), count);
        QCOMPARE(readAll(folder.store(), journal.id), textsExcept(count, {}));
    }

    // Each walk twice: reading the texts, and only checking them for a list
    // that shows none.
    void damagedRowsAnywhereAreReportedOnce_data()
    {
        QTest::addColumn<QList<int>>("damaged");
        QTest::addColumn<bool>("withTexts");
        for (bool withTexts : {true, false}) {
            const char* walk = withTexts ? "texts read" : "texts checked";
            QTest::addRow("%s: first row", walk) << QList<int>{0} << withTexts;
            QTest::addRow("%s: inside the second batch", walk) << QList<int>{1300} << withTexts;
            QTest::addRow("%s: last row", walk) << QList<int>{kRows - 1} << withTexts;
            QTest::addRow("%s: in three batches", walk) << QList<int>{257, 1025, 2050} << withTexts;
        }
    }
    void damagedRowsAnywhereAreReportedOnce()
    {
        QFETCH(QList<int>, damaged);
        QFETCH(bool, withTexts);
        JournalFolder folder;
        const JournalRow journal = keyedJournal(folder.store(), kRows);
        // Each damaged row gets its neighbour's ciphertext.
        for (int n : damaged)
            folder.exec(u"UPDATE Entries SET entry = (SELECT entry FROM Entries WHERE "
                        u"entry_date = '%1') WHERE entry_date = '%2'"_s.arg(
                            dateOf(n == kRows - 1 ? n - 1 : n + 1), dateOf(n)));
        const QByteArray altered = readBytes(folder.databasePath());
        QStringList texts;
        QStringList dates;
        const auto take = [&](const EntryRecord& row) {
            // A pause at the first row lets the reading thread get ahead: it
            // then opens the third batch itself, the caller the first two.
            if (dates.isEmpty())
                QThread::msleep(50);
            texts.append(QString::fromUtf8(row.entryUtf8));
            dates.append(row.date);
            return true;
        };
        try {
            if (withTexts)
                folder.store().forEachEntryRecord(journal.id, take);
            else
                folder.store().forEachEntryPlace(journal.id, take);
            QFAIL("the damaged rows were not reported");
        } catch (const StoreError& error) {
            const QDate first = QDate::fromString(dateOf(damaged.first()), Qt::ISODate);
            QVERIFY2(error.description().startsWith(u"The entry of "_s
                                                    + first.toString(u"M/d/yyyy"_s)
                                                    + u" at 9:30:00 AM cannot be read"_s),
                     qPrintable(error.description()));
        }
        QStringList listedDates;
        for (int n = 0; n < kRows; ++n)
            if (!damaged.contains(n))
                listedDates.append(dateOf(n));
        QCOMPARE(dates, listedDates);
        QCOMPARE(texts, withTexts ? textsExcept(kRows, damaged) : QStringList(dates.size(), {}));
        QCOMPARE(readBytes(folder.databasePath()), altered);
    }

    void walkLeftMidBatchEndsCleanly()
    {
        JournalFolder folder;
        const JournalRow journal = keyedJournal(folder.store(), kRows);
        int seen = 0;
        folder.store().forEachEntryRecord(journal.id,
                                          [&](const EntryRecord&) { return ++seen < 1300; });
        QCOMPARE(seen, 1300);
        QCOMPARE(readAll(folder.store(), journal.id).size(), kRows);
    }

    // A command run from inside a walk (the event loop runs between rows) may
    // forget the key; the walk reads on with the keys it started with.
    void keyForgottenDuringAWalk()
    {
        JournalFolder folder;
        JournalStore& store = folder.store();
        const JournalRow journal = keyedJournal(store, kRows);
        QStringList texts;
        store.forEachEntryRecord(journal.id, [&](const EntryRecord& row) {
            if (texts.size() == 10)
                store.forgetKey();
            texts.append(QString::fromUtf8(row.entryUtf8));
            return true;
        });
        QCOMPARE(texts, textsExcept(kRows, {}));
        QVERIFY_THROWS_EXCEPTION(StoreError, readAll(store, journal.id));
    }
};

QTEST_GUILESS_MAIN(TestReadAhead)
#include "test_readahead.moc"

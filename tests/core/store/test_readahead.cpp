// A journal with keys is read in batches on a second thread, each batch
// opened by whichever thread is free: every row comes in order whatever the
// batch edges, damaged rows anywhere are reported once, and a walk ends
// cleanly however it is left.
#include "core/crypto/journalcrypto.h"
#include "core/store/journalstore.h"
#include "core/store/readahead.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QTest>
#include <QThread>

#include <chrono>
#include <stdexcept>
#include <thread>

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
    store.holdKey(journal, std::move(keys.keys.dataKey));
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

// Rows of entries encrypted under the keys, ten a batch, their texts their
// numbers. Only the reading thread fills.
struct NumberedRows {
    const EntryKeys& keys;
    int count = 0;
    int failAtFill = -1;

    int next = 0;
    int fills = 0;

    bool fill(StoredBatch& batch)
    {
        if (fills++ == failAtFill)
            throw std::runtime_error("the file went away");
        for (int i = 0; i < 10 && next < count; ++i, ++next)
            batch.add(next, "2001-01-01", "09:30:00", false,
                      JournalCrypto::encryptEntry(keys.current.dataKey, keys.current.version,
                                                  keys.journalId, u"2001-01-01"_s, u"09:30:00"_s,
                                                  QByteArray::number(next)));
        return !batch.isEmpty();
    }
};

EntryKeys someKeys()
{
    using JournalCrypto::SecretBytes;
    return EntryKeys{1,
                     JournalCrypto::KeySet{1, SecretBytes::random(32), SecretBytes::random(32),
                                           QByteArray(32, 'k')},
                     {}};
}

// Every row the reader hands out, as "id:text", the texts as the thread
// opened them or as stored; `callerPause` after each batch.
QStringList takeAll(ReadAhead& reader, const EntryKeys& keys, std::chrono::milliseconds callerPause,
                    int& openedByThread)
{
    QStringList rows;
    std::string opened;
    while (const StoredBatch* batch = reader.next()) {
        if (batch->isOpened())
            ++openedByThread;
        for (std::size_t row = 0; row < batch->size(); ++row) {
            opened.clear();
            if (!batch->isOpened()
                && !batch->openRow(row, keys, u"2001-01-01"_s, u"09:30:00"_s, &opened))
                opened = "unreadable";
            const QByteArrayView text = batch->isOpened() ? batch->text(row) : opened;
            rows.append(u"%1:%2"_s.arg(batch->entryId(row)).arg(QString::fromUtf8(text)));
        }
        std::this_thread::sleep_for(callerPause);
    }
    return rows;
}

QStringList numbered(int count)
{
    QStringList rows;
    for (int n = 0; n < count; ++n)
        rows.append(u"%1:%1"_s.arg(n));
    return rows;
}

} // namespace

class TestReadAhead : public QObject {
    Q_OBJECT

private slots:
    // When the caller is the slower side, the thread opens batches too, and
    // the rows still come whole and in order.
    void slowCallerLetsTheThreadOpen()
    {
        const EntryKeys keys = someKeys();
        NumberedRows rows{keys, 95};
        ReadAhead reader(keys, true, [&](StoredBatch& batch) { return rows.fill(batch); });
        int openedByThread = 0;
        QCOMPARE(takeAll(reader, keys, std::chrono::milliseconds(5), openedByThread), numbered(95));
        QVERIFY(openedByThread > 0);
    }

    void failedReadIsRethrownAfterTheRowsBeforeIt()
    {
        const EntryKeys keys = someKeys();
        NumberedRows rows{keys, 95};
        rows.failAtFill = 3;
        ReadAhead reader(keys, false, [&](StoredBatch& batch) { return rows.fill(batch); });
        std::size_t taken = 0;
        try {
            while (const StoredBatch* batch = reader.next())
                taken += batch->size();
            QFAIL("the failure was not passed on");
        } catch (const std::runtime_error& failure) {
            QCOMPARE(failure.what(), "the file went away");
        }
        QCOMPARE(taken, std::size_t(30));
        QCOMPARE(rows.fills, 4);
    }

    void leftEarlyEndsCleanly()
    {
        const EntryKeys keys = someKeys();
        NumberedRows rows{keys, 100000};
        {
            ReadAhead reader(keys, true, [&](StoredBatch& batch) { return rows.fill(batch); });
            QVERIFY(reader.next());
        }
        QVERIFY(rows.next < 100000);
    }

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

/*
 * Tests of JournalStore's date queries: datesWithEntries over an inclusive range of one journal,
 * its speed on a journal of 100000 entries, and forEachEntryOnThisDay. Rows come from the
 * fixtures, or for the large journal from one recursive SQL insert run on the file directly with
 * SQLiteCpp.
 */
#include "core/store/journalstore.h"
#include "support/fixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {
// `count` entries of the journal, three a day from 1990-01-01 on.
void addManyEntries(const QString& databasePath, qint64 journalId, int count)
{
    // A separate connection on the same file, in one transaction so the 100000 rows are written
    // with a single commit.
    SQLite::Database db(QFile::encodeName(databasePath).constData(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    // The recursive CTE yields i from 0 to count - 1; i / 3 is integer division, so entries 0, 1
    // and 2 fall on 1990-01-01, 3 to 5 on 1990-01-02, and entry 7 on 1990-01-03.
    SQLite::Statement insert(db,
                             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i + 1 < ?) INSERT INTO Entries (journal_id, entry_date, "
                             "entry_time, entry) SELECT ?, date('1990-01-01', '+' || (i / 3) "
                             "|| ' days'), '08:00:00', 'entry ' || i FROM n");
    // Parameters are numbered in order of appearance: the first ? is the count, the second the
    // journal id.
    insert.bind(1, count);
    insert.bind(2, static_cast<int64_t>(journalId));
    insert.exec();
    transaction.commit();
}

QStringList entriesOnThisDay(JournalStore& store, qint64 journalId, const QString& isoDate)
{
    QStringList rows;
    // Returning true asks the walk for the next row.
    store.forEachEntryOnThisDay(journalId, isoDate, [&](const EntryRow& row) {
        rows.append(row.date + u' ' + row.time + u' ' + row.entry);
        return true;
    });
    return rows;
}
} // namespace

class TestEntryDates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void datesWithEntriesOfOneJournalInTheRange()
    {
        JournalFolder folder;
        const auto [diary, other] = folder.addDiaryAndOther({{"2021-02-28", "09:00:00", "x"},
                                                             {"2021-03-01", "09:00:00", "x"},
                                                             {"2021-03-04", "09:00:00", "x"},
                                                             {"2021-03-04", "10:00:00", "x"},
                                                             {"2021-03-31", "09:00:00", "x"},
                                                             {"2021-04-01", "09:00:00", "x"}},
                                                            {{"2021-03-05", "09:00:00", "y"}});
        JournalStore& store = folder.store();
        // Both bounds are included: 03-01 and 03-31 appear, 02-28 and 04-01 do not, and the day
        // with two entries is listed once.
        QCOMPARE(store.datesWithEntries(diary, QStringLiteral("2021-03-01"),
                                        QStringLiteral("2021-03-31")),
                 (QStringList{QStringLiteral("2021-03-01"), QStringLiteral("2021-03-04"),
                              QStringLiteral("2021-03-31")}));
        // The other journal's only date, absent from the first query's result.
        QCOMPARE(store.datesWithEntries(other, QStringLiteral("2021-03-01"),
                                        QStringLiteral("2021-03-31")),
                 QStringList{QStringLiteral("2021-03-05")});
        // A bound value is only ever a value.
        QCOMPARE(store.datesWithEntries(diary, QStringLiteral("2021-03-31' OR '1'='1"),
                                        QStringLiteral("2021-03-31")),
                 QStringList{});
    }

    void monthOfHundredThousandEntriesIsQuick()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"));
        // At three a day, 100000 entries span about 33334 days from 1990, well past June 2010, so
        // each of its 30 days has entries.
        addManyEntries(folder.databasePath(), diary, 100000);
        JournalStore& store = folder.store();
        qint64 best = std::numeric_limits<qint64>::max();
        QStringList dates;
        // The fastest of five runs is compared, so one slow run from caching or scheduling does
        // not fail the test; the limit is 20 ms.
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            dates = store.datesWithEntries(diary, QStringLiteral("2010-06-01"),
                                           QStringLiteral("2010-06-30"));
            best = std::min(best, timer.nsecsElapsed());
        }
        QCOMPARE(dates.size(), 30);
        QVERIFY2(best <= 20'000'000, qPrintable(QStringLiteral("%1 ns").arg(best)));
    }

    void onThisDayTakesEarlierYearsOnly()
    {
        JournalFolder folder;
        const auto [diary, other] =
            folder.addDiaryAndOther({{"2019-03-04", "20:00:00", "late"},
                                     {"2019-03-04", "07:00:00", "early"},
                                     {"2020-03-04", "09:00:00", "a year ago"},
                                     {"2021-03-04", "09:00:00", "today"},
                                     {"2020-03-05", "09:00:00", "next day"},
                                     {"2020-04-03", "09:00:00", "month and day swapped"}},
                                    {{"2020-03-04", "09:00:00", "other journal"}});
        // Only the same month and day in earlier years of this journal: today's entry, the next
        // day, the swapped month and day, and the other journal are left out; rows come by date,
        // then time, so early precedes late.
        QCOMPARE(entriesOnThisDay(folder.store(), diary, QStringLiteral("2021-03-04")),
                 (QStringList{QStringLiteral("2019-03-04 07:00:00 early"),
                              QStringLiteral("2019-03-04 20:00:00 late"),
                              QStringLiteral("2020-03-04 09:00:00 a year ago")}));
    }
};

QTEST_MAIN(TestEntryDates)
#include "test_entrydates.moc"

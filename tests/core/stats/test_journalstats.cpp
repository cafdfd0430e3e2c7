/*
 * Tests JournalStatsCounter, which is given entries one at a time through add with a date and a
 * text and is then asked for the totals as of a given day. The data rows cover the entry count,
 * the word count, the number of distinct days, the longest run of consecutive days and the run
 * still current on that day. A separate test checks the entry count per date used by the heat map.
 */
#include "core/stats/journalstats.h"

#include <QTest>

using Entries = QList<QPair<QString, QString>>; // ISO date, text

class TestJournalStats : public QObject {
    Q_OBJECT

private slots:
    void stats_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QList<int>>("expected"); // entries, words, days, longest, current
        const auto e = [](const char* date, const char16_t* text) {
            return qMakePair(QString::fromLatin1(date), QString::fromUtf16(text));
        };
        QTest::newRow("none") << Entries{} << QStringLiteral("2021-03-04")
                              << QList<int>{0, 0, 0, 0, 0};
        // Words: 2 + 1 + 3 + 0 = 6, with punctuation not counted as words; the empty entry still
        // counts as an entry, and 03-04 counts once as a day.
        QTest::newRow("run ending today")
            << Entries{e("2021-03-02", u"one two"), e("2021-03-03", u"three"),
                       e("2021-03-04", u"four, five; six!"), e("2021-03-04", u"")}
            << QStringLiteral("2021-03-04") << QList<int>{4, 6, 3, 3, 3};
        // A run whose last day is yesterday is still current: 2.
        QTest::newRow("run ending yesterday still goes on")
            << Entries{e("2021-03-02", u"a"), e("2021-03-03", u"b")} << QStringLiteral("2021-03-04")
            << QList<int>{2, 2, 2, 2, 2};
        // 2021 is not a leap year, so 02-26 to 03-01 is a run of 4; the last entry, on 03-03, is
        // two days before today, so the current run is 0.
        QTest::newRow("broken run")
            << Entries{e("2021-02-26", u"a"), e("2021-02-27", u"b"), e("2021-02-28", u"c"),
                       e("2021-03-01", u"d"), e("2021-03-03", u"e")}
            << QStringLiteral("2021-03-05") << QList<int>{5, 5, 5, 4, 0};
        // 02-28, 02-29 and 03-01 of 2020 make the longest run of 3, and 12-31 to 01-01 crosses the
        // year as a current run of 2.
        QTest::newRow("across a leap day and a year")
            << Entries{e("2020-02-28", u"x"), e("2020-02-29", u"y"), e("2020-03-01", u"z"),
                       e("2020-12-31", u"p"), e("2021-01-01", u"q")}
            << QStringLiteral("2021-01-01") << QList<int>{5, 5, 5, 3, 2};
        QTest::newRow("unicode words")
            << Entries{e("2021-03-04", u"Été à Zürich — café\u0301 2021 東京 don't")}
            << QStringLiteral("2021-03-10") << QList<int>{1, 8, 1, 1, 0};
        // The entry after today counts toward entries and days, but the current run is the two
        // days ending today.
        QTest::newRow("entry after today")
            << Entries{e("2021-03-03", u"a"), e("2021-03-04", u"b"), e("2021-03-09", u"c")}
            << QStringLiteral("2021-03-04") << QList<int>{3, 3, 3, 2, 2};
    }

    void stats()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, today);
        QFETCH(QList<int>, expected);
        JournalStatsCounter counter;
        for (const auto& [date, text] : entries)
            counter.add(QDate::fromString(date, Qt::ISODate), text);
        const JournalStats stats = counter.result(QDate::fromString(today, Qt::ISODate));
        // The word count is cast to int so all five figures fit one list.
        QCOMPARE((QList<int>{stats.entries, int(stats.words), stats.daysWritten, stats.longestRun,
                             stats.currentRun}),
                 expected);
    }

    void entriesPerDayForTheHeatMap()
    {
        JournalStatsCounter counter;
        counter.add(QDate(2021, 3, 4), u"a");
        counter.add(QDate(2021, 3, 4), u"b");
        counter.add(QDate(2021, 3, 6), u"c");
        const JournalStats stats = counter.result(QDate(2021, 3, 6));
        // Two entries on the same day give 2 for that date, and days without entries are left out
        // of the map.
        QCOMPARE(stats.entriesPerDay,
                 (QMap<QDate, int>{{QDate(2021, 3, 4), 2}, {QDate(2021, 3, 6), 1}}));
    }
};

QTEST_GUILESS_MAIN(TestJournalStats)
#include "test_journalstats.moc"

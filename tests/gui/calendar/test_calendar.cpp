/*
 * Checks the main window's calendar panel: which days it marks bold for the open journal, what
 * clicking a day selects and shows, and the Ctrl+Shift+D view of entries made on this day in
 * earlier years. Each test builds a journal folder, loads the main window over it and opens the
 * first journal. It then drives the panel through its signals and page methods. The panel reads
 * entries only while it is visible, so the marking test shows it before checking any marks.
 */
#include "gui/calendar/calendarpanel.h"
#include "support/fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCharFormat>
#include <QTreeView>

namespace {
// Looks the panel up by object name on each call; the result is null if the form has no such
// child.
CalendarPanel* calendarOf(LoadedMainWindow& main)
{
    return main.form().findChild<CalendarPanel*>(QStringLiteral("calendar"));
}
} // namespace

class TestCalendar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void daysWithEntriesOfTheOpenJournalAreBold()
    {
        JournalFolder folder;
        // The first journal has two entries on one March day, another March day and an April day;
        // the second journal's single March entry must stay unmarked.
        folder.addDiaryAndOther({{"2021-03-04", "09:00:00", "x"},
                                 {"2021-03-04", "10:00:00", "x"},
                                 {"2021-03-20", "09:00:00", "x"},
                                 {"2021-04-01", "09:00:00", "x"}},
                                {{"2021-03-05", "09:00:00", "y"}});
        LoadedMainWindow main(folder);
        CalendarPanel* calendar = calendarOf(main);
        calendar->setCurrentPage(2021, 3);
        main.openJournal(0, QString());
        // Hidden at the design size, it reads nothing.
        QVERIFY(!calendar->isVisible());
        // One pass of the event loop lets any deferred read run; none does while the panel is
        // hidden.
        QTest::qWait(0);
        QCOMPARE(calendar->markedDays(), QList<QDate>{});
        main.form().findChild<QAction*>(QStringLiteral("actionCalendar"))->trigger();
        QVERIFY(calendar->isVisible());
        // QTRY_COMPARE because the read starts after the panel is shown rather than at once; the
        // two entries on one day give a single mark.
        QTRY_COMPARE(calendar->markedDays(), (QList<QDate>{QDate(2021, 3, 4), QDate(2021, 3, 20)}));
        QCOMPARE(calendar->dateTextFormat(QDate(2021, 3, 4)).fontWeight(), int(QFont::Bold));
        QVERIFY(calendar->dateTextFormat(QDate(2021, 3, 5)).fontWeight() != int(QFont::Bold));
        // Turning to the next page rereads the marks at once, so a plain QCOMPARE is enough.
        calendar->showNextMonth();
        QCOMPARE(calendar->markedDays(), QList<QDate>{QDate(2021, 4, 1)});
        // After PushButton10 is clicked, no day stays marked and the April day loses its bold
        // weight.
        click(main->PushButton10);
        QTRY_COMPARE(calendar->markedDays(), QList<QDate>{});
        QVERIFY(calendar->dateTextFormat(QDate(2021, 4, 1)).fontWeight() != int(QFont::Bold));
    }

    void clickedDayIsSelectedAndShown()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"));
        folder.addEntries(diary,
                          {{"2021-03-01", "08:00:00", "first"},
                           {"2021-03-04", "20:00:00", "evening"},
                           {"2021-03-04", "09:15:00", "morning"}});
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        // The signal is emitted directly instead of clicking a cell; row 1 of the list is the
        // first entry of that day.
        emit calendarOf(main)->clicked(QDate(2021, 3, 4));
        QCOMPARE(main->ListView1->currentIndex().row(), 1);
        // The day's entries show ordered by time, so the 09:15 entry comes first even though it
        // was added last.
        QCOMPARE(main->paneText(),
                 QStringLiteral("9:15:00 AM\r\nmorning\r\n\r\n8:00:00 PM\r\nevening\r\n\r\n"));
        // A day with no entries leaves the pane empty.
        emit calendarOf(main)->clicked(QDate(2021, 3, 2));
        QCOMPARE(main->paneText(), QString());
    }

    void onThisDayShowsEarlierYears()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"));
        // All dates are built from today, so the years-ago entries always fall on this day, while
        // today's and yesterday's entries must not appear.
        const QDate today = QDate::currentDate();
        folder.addEntry(diary, today.addYears(-3).toString(Qt::ISODate), QStringLiteral("07:00:00"),
                        QStringLiteral("three years ago"));
        folder.addEntry(diary, today.addYears(-1).toString(Qt::ISODate), QStringLiteral("21:30:00"),
                        QStringLiteral("last year"));
        folder.addEntry(diary, today.toString(Qt::ISODate), QStringLiteral("10:00:00"),
                        QStringLiteral("today"));
        folder.addEntry(diary, today.addDays(-1).toString(Qt::ISODate), QStringLiteral("10:00:00"),
                        QStringLiteral("yesterday"));
        LoadedMainWindow main(folder);
        // The shortcut goes to the list, so the window is first waited on until it is active.
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        main.openJournal(0, QString());
        QTest::keySequence(main->ListView1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
        // Each block is the date and time, the text and a blank line, all CRLF-separated.
        const auto block = [&](int yearsAgo, const char* time, const char* text) -> QString {
            return today.addYears(-yearsAgo).toString(QStringLiteral("M/d/yyyy")) + u' '
                + QString::fromLatin1(time) + u"\r\n" + QString::fromLatin1(text) + u"\r\n\r\n";
        };
        // The three-year-old entry comes before last year's.
        QCOMPARE(main->paneText(),
                 block(3, "7:00:00 AM", "three years ago") + block(1, "9:30:00 PM", "last year"));
        // No prompt appears when earlier years have entries.
        QVERIFY(main.prompts.asked.isEmpty());
    }
};

QTEST_MAIN(TestCalendar)
#include "test_calendar.moc"

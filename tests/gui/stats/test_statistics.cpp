/*
 * Tests the Statistics dialog and the grown window's side panel using journals written over recent
 * days. `writeDays` builds a predictable pattern of entries, from which the expected entry, word,
 * day and run figures follow. The dialog is modal, so a zero-delay timer reads and closes it from
 * inside its own event loop while the triggering action waits. Screenshots of the dialog and of
 * the widened window are saved along the way.
 */
#include "gui/calendar/calendarpanel.h"
#include "gui/common/windowservices.h"
#include "support/fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace {
// A journal written on the last `days` days, two entries on every third one.
void writeDays(JournalFolder& folder, qint64 journal, int days)
{
    // Counts back from days - 1 to 0, so the last day written is today. With days = 9, the evening
    // entry falls on back = 6, 3 and 0, giving 3 extra entries.
    const QDate today = QDate::currentDate();
    for (int back = days - 1; back >= 0; --back) {
        const QString date = today.addDays(-back).toString(Qt::ISODate);
        folder.addEntry(journal, date, QStringLiteral("08:00:00"),
                        QStringLiteral("Morning walk #walk"));
        if (back % 3 == 0)
            folder.addEntry(journal, date, QStringLiteral("21:00:00"),
                            QStringLiteral("Evening, **rain** #rain"));
    }
}
} // namespace

class TestStatistics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void statisticsOfTheOpenJournal()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"));
        writeDays(folder, diary, 9); // 9 + 3 entries, 9 * 3 + 3 * 3 words
        folder.addEntry(diary, QDate::currentDate().addYears(-1).toString(Qt::ISODate),
                        QStringLiteral("08:00:00"), QStringLiteral("long ago"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        QStringList figures;
        // `trigger()` opens the dialog modally and does not return until it closes. This
        // zero-delay timer therefore runs inside the dialog's loop, reads the figures and closes
        // it.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("statisticsDialog"));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Statistics of Diary"));
            for (const char* name : {"entriesFigure", "wordsFigure", "daysFigure",
                                     "longestRunFigure", "currentRunFigure"})
                figures.append(dialog->findChild<QLabel*>(QString::fromLatin1(name))->text());
            screenshot(dialog, QStringLiteral("statistics.png"));
            dialog->close();
        });
        main.form().findChild<QAction*>(QStringLiteral("actionStatistics"))->trigger();
        // 13 entries are 12 recent ones plus the year-old one, and 38 words are 36 plus "long
        // ago". 10 days means 9 recent days plus one. Both runs are 9 days because the year-old
        // day stands alone and the recent run ends today.
        QCOMPARE(figures,
                 (QStringList{QStringLiteral("13"), QStringLiteral("38"), QStringLiteral("10"),
                              QStringLiteral("9 days"), QStringLiteral("9 days")}));
    }

    // `chooseJournal` only selects a name without opening it, so no journal is open when the
    // action fires.
    void nothingWithoutAnOpenJournal()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        main.chooseJournal(0);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                shown = true;
                dialog->close();
            }
        });
        main.form().findChild<QAction*>(QStringLiteral("actionStatistics"))->trigger();
        // Lets the zero-delay timer fire; had a modal dialog opened, `trigger()` would have
        // blocked and the timer would have closed it, setting `shown`.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
        QVERIFY(main.prompts.asked.isEmpty());
    }

    void picturesOfTheGrownWindow()
    {
        JournalFolder folder;
        writeDays(folder, folder.addJournal(QStringLiteral("Diary")), 20);
        LoadedMainWindow main(folder);
        MainWindow& form = main.form();
        // Grows the window 330 by 120 pixels past its design size, which makes the side panel with
        // the calendar and tags tabs appear.
        form.resize(twipsToPixels(8040, &form) + 330, twipsToPixels(9735, &form) + 120);
        main.openJournal(0, QString());
        // Clicks the newest entry line so that the calendar has a selected entry to show.
        main.clickLine(main->ListView1->model()->rowCount() - 1);
        auto* panel = form.findChild<QTabWidget*>(QStringLiteral("sidePanel"));
        QVERIFY(panel->isVisible());
        auto* calendar = form.findChild<CalendarPanel*>(QStringLiteral("calendar"));
        // Calendar marks may fill in after the click, so the check retries until at least one day
        // is marked.
        QTRY_VERIFY(!calendar->markedDays().isEmpty());
        screenshot(&form, QStringLiteral("window-grown-calendar.png"));
        form.findChild<QAction*>(QStringLiteral("actionTags"))->trigger();
        // The tags action switches the side panel to its second tab.
        QCOMPARE(panel->currentIndex(), 1);
        screenshot(&form, QStringLiteral("window-tags.png"));
    }
};

QTEST_MAIN(TestStatistics)
#include "test_statistics.moc"

// The daily reminder: off by default; at its time a balloon once a day,
// none when a journal has an entry of the day; the time chosen in its box.
#include "gui/reminder/dailyreminder.h"
#include "gui/tray/csystray.h"
#include "gui/tray/faketraybackend.h"
#include "support/fixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestDailyReminder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void remindsOnceADayUnlessWritten()
    {
        JournalFolder folder;
        const qint64 journal = folder.addJournal(u"Diary"_s);
        LoadedMainWindow main(folder);
        cSysTray tray;
        auto backend = std::make_unique<FakeTrayBackend>();
        FakeTrayBackend* shown = backend.get();
        tray.setBackend(std::move(backend));
        tray.setInTray(true);
        const QDate day(2026, 12, 14);
        const auto at = [&](int hour, int minute, const QDate& date) {
            return QDateTime(date, QTime(hour, minute));
        };

        DailyReminder reminder(main.form().context(), tray);
        QVERIFY(!DailyReminder::reminderTime().isValid()); // off by default
        reminder.check(at(23, 59, day));
        QCOMPARE(shown->balloons.size(), 0);

        main.prompts.inputAnswers = {u"20:30"_s};
        reminder.chooseTime();
        QCOMPARE(main.prompts.asked.value(0).text,
                 u"Remind me to write every day at (HH:MM, or \"off\"):"_s);
        QCOMPARE(DailyReminder::reminderTime(), QTime(20, 30));
        reminder.check(at(20, 29, day));
        QCOMPARE(shown->balloons.size(), 0);
        reminder.check(at(20, 30, day));
        reminder.check(at(21, 0, day));
        QCOMPARE(shown->balloons.size(), 1);
        QCOMPARE(shown->balloons[0].title, u"Quillvane"_s);
        QCOMPARE(shown->balloons[0].text,
                 u"Nothing written today yet: a few lines in your journal?"_s);

        // The next day has an entry: no reminder.
        folder.addEntry(journal, u"2026-12-15"_s, u"07:00:00"_s, u"written"_s);
        reminder.check(at(20, 45, day.addDays(1)));
        QCOMPARE(shown->balloons.size(), 1);
        reminder.check(at(20, 45, day.addDays(2)));
        QCOMPARE(shown->balloons.size(), 2);

        // Cancel changes nothing; "off" turns it off.
        reminder.chooseTime();
        QCOMPARE(DailyReminder::reminderTime(), QTime(20, 30));
        main.prompts.inputAnswers = {u" Off"_s};
        reminder.chooseTime();
        QVERIFY(!DailyReminder::reminderTime().isValid());
        reminder.check(at(22, 0, day.addDays(3)));
        QCOMPARE(shown->balloons.size(), 2);
    }
};

QTEST_MAIN(TestDailyReminder)
#include "test_dailyreminder.moc"

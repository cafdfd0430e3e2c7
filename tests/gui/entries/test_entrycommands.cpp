/*
 * Tests the main window's add, update and delete entry commands through its buttons, checking both
 * the rows in the journal file and the lines in the list. Each test builds a JournalFolder, loads
 * a main window on it and usually opens a journal first. The modal entry dialog is driven by a
 * zero-delay timer queued before the click that opens it, so the timer's code runs inside the
 * dialog's own event loop. Message boxes never appear: main.prompts records what was asked and
 * answers from preset answers.
 */
#include "core/entries/entrylistmodel.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

namespace {
// Runs `act` on the entry dialog once it is shown modally.
template <typename Act> void whenDialogOpens(bool& opened, Act act)
{
    // The zero-delay timer fires only once an event loop runs, here the modal loop started by the
    // caller's next click. `act` is copied, but `opened` is captured by reference, so the caller's
    // flag must still exist when the timer fires.
    QTimer::singleShot(0, [&opened, act] {
        QWidget* shown = shownDialog("Form3");
        // QVERIFY returns only from this lambda, so if no dialog is found, `opened` stays false
        // and the caller's check of it fails.
        QVERIFY(shown);
        opened = true;
        EntryDialogControls dialog(*shown);
        act(dialog);
        // Cancels the dialog if `act` left it open. Otherwise the modal loop would never end and
        // the caller's click would not return.
        if (shown->isVisible())
            click(dialog.PushButton2);
    });
}

// Mixes characters that SQL quoting and LIKE patterns treat specially with a newline, accented and
// CJK letters, and an emoji outside the Basic Multilingual Plane, which is a surrogate pair in
// UTF-16.
const QString kAwkward =
    QStringLiteral("it's #1 [draft] 50% a_b\nsecond line\nÉmile 日記 \U0001F600");
} // namespace

class TestEntryCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void addProposesDateAndTime()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        bool opened = false;
        // No timer is queued here, so a dialog opening would block this click. Getting past it at
        // all shows that nothing opened.
        click(main->PushButton3); // no journal chosen: nothing
        QVERIFY(!opened);

        // Opens the first journal in the combo with an empty password.
        main.openJournal(0, QString());
        QDate proposed;
        QTime proposedTime;
        whenDialogOpens(opened, [&](EntryDialogControls& dialog) {
            proposed = dialog.DateTimePicker1->date();
            proposedTime = dialog.DateTimePicker2->time();
            QCOMPARE(dialog.window->windowTitle(), QStringLiteral("Journal Entry"));
            QCOMPARE(dialog.PushButton1->text(), QStringLiteral("Add"));
            QVERIFY(dialog.DateTimePicker1->isEnabled());
            QCOMPARE(dialog.Text1->text(), QString());
            QCOMPARE(dialog.DateTimePicker1->displayFormat(), QStringLiteral("M/d/yyyy"));
            QCOMPARE(dialog.DateTimePicker2->displayFormat(), QStringLiteral("h:mm:ss AP"));
            QCOMPARE(dialog.DateTimePicker1->accessibleName(), QStringLiteral("Date:"));
            QCOMPARE(dialog.DateTimePicker2->accessibleName(), QStringLiteral("Time:"));
            QCOMPARE(dialog.Text1->accessibleName(), QStringLiteral("Entry:"));
            QCOMPARE(dialog.window->size(),
                     QSize(twipsToPixels(7080, dialog.window), twipsToPixels(3060, dialog.window)));
            QCOMPARE(dialog.Text1->geometry(), twipsRect(720, 600, 6240, 1815, dialog.window));
            QCOMPARE(dialog.PushButton1->geometry(),
                     twipsRect(2760, 2520, 2055, 405, dialog.window));
        });
        click(main->PushButton3);
        QVERIFY(opened);
        QCOMPARE(proposed, QDate::currentDate());
        // The proposed time is taken when the dialog opens, so a few seconds of slack covers the
        // time the test takes to run.
        QVERIFY(qAbs(proposedTime.secsTo(QTime::currentTime())) < 5);

        // The entry is written straight to the file and then a line is selected. From then on, Add
        // proposes the selected entry's date, 2019-02-03, instead of today.
        folder.addEntry(id, QStringLiteral("2019-02-03"), QStringLiteral("10:00:00"),
                        QStringLiteral("old"));
        click(main->PushButton7);
        main.clickLine(0);
        opened = false;
        whenDialogOpens(opened, [&](EntryDialogControls& dialog) {
            proposed = dialog.DateTimePicker1->date();
        });
        click(main->PushButton3);
        QVERIFY(opened);
        QCOMPARE(proposed, QDate(2019, 2, 3));
    }

    void addStoresTheTextExactly()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        bool opened = false;
        whenDialogOpens(opened, [&](EntryDialogControls& dialog) {
            dialog.DateTimePicker1->setDate(QDate(2021, 8, 31));
            dialog.DateTimePicker2->setTime(QTime(15, 45, 12));
            // With the text empty, Add neither saves nor closes the dialog.
            click(dialog.PushButton1); // empty text: nothing, stays open
            QVERIFY(dialog.window->isVisible());
            dialog.Text1->setFocus();
            QTest::keyClicks(dialog.Text1, QStringLiteral("it's #1 [draft] 50% a_b"));
            // Return goes into the multi-line text box as a line break and does not press the
            // default button.
            QTest::keyClick(dialog.Text1, Qt::Key_Return);
            QTest::keyClicks(dialog.Text1, QStringLiteral("second line"));
            QTest::keyClick(dialog.Text1, Qt::Key_Return);
            dialog.Text1->insertPlainText(QStringLiteral("Émile 日記 \U0001F600"));
            click(dialog.PushButton1);
            QVERIFY(!dialog.window->isVisible());
        });
        click(main->PushButton3);
        QVERIFY(opened);
        // folder.rows joins the columns with '|'. The file keeps ISO dates and 24-hour times, and
        // the list shows M/d/yyyy and h:mm:ss AP.
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry_date, entry_time, entry FROM Entries")),
                 QStringList{u"2021-08-31|15:45:12|" + kAwkward});
        QCOMPARE(main.lines(), QStringList{u"8/31/2021|3:45:12 PM|" + kAwkward});
        main.clickLine(0);
        // The pane shows each entry as its time, its text, a CRLF and a blank line.
        QCOMPARE(main->paneText(), u"3:45:12 PM\r\n" + kAwkward + u"\r\n\r\n");
        opened = false;
        whenDialogOpens(
            opened, [&](EntryDialogControls& dialog) { QCOMPARE(dialog.Text1->text(), kAwkward); });
        // Opening Update on the new entry shows the saved text unchanged and asks nothing.
        click(main->PushButton5);
        QVERIFY(opened);
        QVERIFY(main.prompts.asked.isEmpty());
    }

    void secondClickDuringTheSaveStoresNothingMore()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        bool opened = false;
        bool openAtSecondClick = false;
        whenDialogOpens(opened, [&](EntryDialogControls& dialog) {
            dialog.Text1->setText(QStringLiteral("once"));
            // The second click comes with the first event-loop pass of the
            // save (its list reload), the dialog still up.
            QTimer::singleShot(0, dialog.window, [&openAtSecondClick, dialog] {
                // Records that the dialog was still visible, which shows the second click reached
                // a live Add button rather than a closed window.
                openAtSecondClick = dialog.window->isVisible();
                click(dialog.PushButton1);
            });
            click(dialog.PushButton1);
        });
        click(main->PushButton3);
        QVERIFY(opened);
        QVERIFY(openAtSecondClick);
        // Only one row exists, so the second click during the save stored nothing.
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("once")});
        QCOMPARE(main.lines().size(), 1);
        QVERIFY(main.prompts.asked.isEmpty());
    }

    void blanksAreSavedAndCancelWritesNothing()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        bool opened = false;
        // `act` does not close the dialog, so the helper clicks Cancel. Cancelling writes no row.
        whenDialogOpens(opened, [](EntryDialogControls& dialog) {
            dialog.Text1->setText(QStringLiteral("not kept"));
        });
        click(main->PushButton3);
        QVERIFY(opened);
        QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Entries")),
                 QStringList{QStringLiteral("0")});
        opened = false;
        whenDialogOpens(opened, [](EntryDialogControls& dialog) {
            // Whitespace-only text counts as text: unlike an empty box, it is saved exactly as
            // typed.
            dialog.Text1->setText(QStringLiteral("   "));
            click(dialog.PushButton1);
        });
        click(main->PushButton3);
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("   ")});
    }

    void addToAJournalNeverOpened()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Locked"), QStringLiteral("pw"));
        LoadedMainWindow main(folder);
        // The journal is chosen but not opened with its password "pw". Add still works and stores
        // the entry, but reloading the list then reports the wrong password and leaves it empty.
        main.chooseJournal(0);
        bool opened = false;
        whenDialogOpens(opened, [](EntryDialogControls& dialog) {
            dialog.Text1->setText(QStringLiteral("kept anyway"));
            click(dialog.PushButton1);
        });
        click(main->PushButton3);
        QVERIFY(opened);
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("kept anyway")});
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        QVERIFY(main.lines().isEmpty());
        QVERIFY(main->Text1->isEnabled());
    }

    void editChangesExactlyOneEntry()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        const qint64 other = folder.addJournal(QStringLiteral("Other"));
        // Two entries share the same journal, date and time, and a third in another journal has
        // the same date and time too. This shows that an edit picks its row by more than date and
        // time.
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QStringLiteral("twin one"));
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QStringLiteral("twin two"));
        folder.addEntry(other, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QStringLiteral("other's"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());

        // Nothing is selected and no timer is queued, so a dialog opening here would block the
        // click.
        click(main->PushButton5); // nothing selected: nothing
        main.clickLine(1);
        bool opened = false;
        whenDialogOpens(opened, [](EntryDialogControls& dialog) {
            QCOMPARE(dialog.window->windowTitle(), QStringLiteral("Update Entry"));
            QCOMPARE(dialog.PushButton1->text(), QStringLiteral("Update"));
            // In Update, only the time and the text can change. The date picker is disabled.
            QVERIFY(!dialog.DateTimePicker1->isEnabled());
            QCOMPARE(dialog.DateTimePicker1->date(), QDate(2021, 8, 31));
            QCOMPARE(dialog.DateTimePicker2->time(), QTime(10, 0));
            // oldEntryTime keeps the original time in 12-hour form.
            QCOMPARE(dialog.window->oldEntryTime(), QStringLiteral("10:00:00 AM"));
            QCOMPARE(dialog.Text1->text(), QStringLiteral("twin two"));
            dialog.Text1->setText(QStringLiteral("twin two, edited"));
            click(dialog.PushButton1);
        });
        click(main->PushButton5);
        QVERIFY(opened);
        // Ordered by entry_id: only the second twin's text changed, and the first twin and the
        // other journal's entry are as they were.
        QCOMPARE(
            folder.rows(QStringLiteral(
                "SELECT journal_id, entry_date, entry_time, entry FROM Entries ORDER BY entry_id")),
            (QStringList{QString::number(id) + u"|2021-08-31|10:00:00|twin one",
                         QString::number(id) + u"|2021-08-31|10:00:00|twin two, edited",
                         QString::number(other) + u"|2021-08-31|10:00:00|other's"}));

        main.clickLine(0);
        opened = false;
        whenDialogOpens(opened, [](EntryDialogControls& dialog) {
            // Changes only the first twin's time. The list keeps its line order and shows 21:05:09
            // as 9:05:09 PM.
            dialog.DateTimePicker2->setTime(QTime(21, 5, 9));
            click(dialog.PushButton1);
        });
        click(main->PushButton5);
        QCOMPARE(main.lines(),
                 (QStringList{QStringLiteral("8/31/2021|9:05:09 PM|twin one"),
                              QStringLiteral("8/31/2021|10:00:00 AM|twin two, edited")}));
        QCOMPARE(
            folder.rows(QStringLiteral("SELECT entry_time FROM Entries WHERE entry = 'other''s'")),
            QStringList{QStringLiteral("10:00:00")});
    }

    void deleteRemovesTheWholeDateOfThisJournal()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        const qint64 other = folder.addJournal(QStringLiteral("Other"));
        // Three entries of this journal on 2021-08-31, one on 2021-09-01, and one of the other
        // journal on 2021-08-31, which makes five rows.
        for (const char* time : {"08:00:00", "09:00:00", "10:00:00"})
            folder.addEntry(id, QStringLiteral("2021-08-31"), QString::fromLatin1(time),
                            QStringLiteral("x"));
        folder.addEntry(id, QStringLiteral("2021-09-01"), QStringLiteral("08:00:00"),
                        QStringLiteral("stays"));
        folder.addEntry(other, QStringLiteral("2021-08-31"), QStringLiteral("08:00:00"),
                        QStringLiteral("other's"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        // Nothing is selected, so no confirmation is asked.
        click(main->PushButton4); // nothing selected: nothing
        QVERIFY(main.prompts.asked.isEmpty());

        // The second line is one of the 8/31 entries. The prompt names its date in list form.
        main.clickLine(1);
        click(main->PushButton4); // answered No
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(main.prompts.asked[0].text,
                 QStringLiteral("Are you sure you want to delete 8/31/2021?"));
        QCOMPARE(main.prompts.asked[0].style, MessageStyle::YesNo);
        QCOMPARE(main.prompts.asked[0].caption, QStringLiteral("Quillvane"));
        // Answering No leaves all five rows.
        QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Entries")),
                 QStringList{QStringLiteral("5")});

        // Answers the next prompt Yes. All three 8/31 entries of this journal go, while this
        // journal's 9/1 entry and the other journal's 8/31 entry stay.
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        click(main->PushButton4);
        QCOMPARE(main.lines(), QStringList{QStringLiteral("9/1/2021|8:00:00 AM|stays")});
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries ORDER BY entry_id")),
                 (QStringList{QStringLiteral("stays"), QStringLiteral("other's")}));
    }

    // The list reads texts from the file as lines come into view; a text
    // that is gone by then is shown empty and never opened for editing, where
    // a save would write over it.
    void listShowsStoredTextsAndNeverEditsAGoneOne()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        // 5000 characters plus an emoji. The list's entry column holds only the first 4096
        // characters, which here cuts the text before the emoji.
        const QString longText = QString(5000, u'x') + u"\U0001F600";
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"), longText);
        folder.addEntry(id, QStringLiteral("2021-09-01"), QStringLiteral("11:00:00"), kAwkward);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        const QAbstractItemModel& shown = *main->ListView1->model();
        QCOMPARE(shown.data(shown.index(0, EntryListModel::EntryColumn)).toString(),
                 QString(4096, u'x'));
        QCOMPARE(shown.data(shown.index(1, EntryListModel::EntryColumn)).toString(), kAwkward);

        // Removes the second entry straight from the file after the list was loaded, then
        // snapshots the remaining rows.
        folder.exec(QStringLiteral("DELETE FROM Entries WHERE entry_date = '2021-09-01'"));
        const QStringList stored = folder.rows(QStringLiteral("SELECT * FROM Entries"));
        main.clickLine(1);
        bool opened = false;
        // Closes any dialog that does open, so the click returns either way and `opened` records
        // it.
        QTimer::singleShot(0, [&] {
            if (QWidget* dialog = shownDialog("Form3")) {
                opened = true;
                dialog->close();
            }
        });
        click(main->PushButton5);
        QVERIFY(!opened);
        // Exactly one message is shown. It starts with the unreadable-entry text and names the
        // click handler where reading failed.
        QCOMPARE(main.prompts.messages().size(), 1);
        const QString report = main.prompts.messages()[0];
        QVERIFY2(report.startsWith(
                     QStringLiteral("This entry cannot be read: it was removed, or changed or "
                                    "damaged outside Quillvane. It was left as it is.\r\nin ")),
                 qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral(".Form1.PushButton5_Click at line 108\r")),
                 qPrintable(report));
        // The file is unchanged: nothing was written over the remaining rows.
        QCOMPARE(folder.rows(QStringLiteral("SELECT * FROM Entries")), stored);
    }
};

// QTEST_MAIN builds the application and runs each private slot in turn. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEntryCommands)
#include "test_entrycommands.moc"

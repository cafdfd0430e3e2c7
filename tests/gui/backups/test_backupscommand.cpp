/*
 * Drives the Backups command of the main window from end to end. A copy of the journal file is
 * made with a fixed clock, the file is changed afterwards, and then the action is triggered while
 * a zero-delay timer reads and answers the modal dialog. answerDialog must be armed before
 * triggerBackups, because the dialog blocks the caller and only the queued timer can act on it.
 * Each test then checks the dialog's label and rows, the prompts the fake prompt seam recorded,
 * the rows left in the database file and what the main window lists afterwards.
 */
#include "core/store/backups.h"
#include "gui/backups/backupsdialog.h"
#include "support/fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// The rows the "Backups" dialog lists, "made|journals|entries", and its label.
struct Listed {
    // Text of the folderLabel label at the moment the timer ran.
    QString label;
    // One string per top-level item of the copies tree, with its first three columns joined by
    // '|'.
    QStringList rows;
};

// Once the dialog shows, reads it, then presses Restore (on its first row)
// or Close.
void answerDialog(Listed& listed, bool restore)
{
    // Queued with zero delay so it runs inside the event loop of the dialog opened by the caller's
    // next step; the captured Listed lives in the test until the dialog has closed.
    QTimer::singleShot(0, [&listed, restore] {
        // Aborts the whole test process when the active modal widget is not a BackupsDialog.
        auto* dialog = qobject_cast<BackupsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            qFatal("no backups dialog");
        listed.label = dialog->findChild<QLabel*>(u"folderLabel"_s)->text();
        auto* list = dialog->findChild<QTreeWidget*>(u"copies"_s);
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            listed.rows.append(item->text(0) + u'|' + item->text(1) + u'|' + item->text(2));
        }
        click(dialog->findChild<QPushButton*>(restore ? u"restore"_s : u"close"_s));
        // If the click left the dialog open, rejecting it ends the dialog so triggerBackups can
        // return.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Fires the menu action found by object name; the dialog is modal, so this returns only after
// answerDialog's timer has closed it.
void triggerBackups(LoadedMainWindow& main)
{
    main.form().findChild<QAction*>(u"actionBackups"_s)->trigger();
}

} // namespace

class TestBackupsCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    // Tools > Backups…: the copies listed with their time and counts;
    // Restore puts the chosen copy back after a copy of the file as it is,
    // and the window lists the journals of the restored file.
    void restoresACopyFromTheWindow()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(u"Diary"_s);
        folder.addEntry(diary, u"2021-08-31"_s, u"15:45:12"_s, u"first"_s);
        // The clock handed to Backups fixes the copy's time, so the listed row and both prompt
        // texts can be compared exactly.
        Backups(folder.databasePath(), [] {
            return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0));
        }).copyOf(folder.store());
        // Written after the copy, so the copy holds one journal with one entry while the live file
        // ends with two of each; the row ending "|1|1" and the later entry count of 2 check both
        // sides.
        folder.addEntry(diary, u"2021-09-01"_s, u"08:00:00"_s, u"second"_s);
        folder.addJournal(u"Other"_s);
        LoadedMainWindow main(folder);
        // Opens the first journal with an empty password; its two entries show as two lines.
        main.openJournal(0, QString());
        QCOMPARE(main.lines().size(), 2);

        // The single queued answer goes to the restore confirmation.
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        Listed listed;
        answerDialog(listed, true);
        triggerBackups(main);

        const QString folderPath =
            QDir::toNativeSeparators(Backups(folder.databasePath()).folder());
        QCOMPARE(listed.label,
                 u"Copies of the journal file in "_s + folderPath + u", newest first:");
        // The rows were read before Restore was clicked, so only the copy made during setup
        // appears.
        QCOMPARE(listed.rows, QStringList{u"5/1/24 9:30 AM|1|1"_s});
        // After the restore there are two copies; the first, newest first, is the copy of the file
        // as it was and still holds both entries.
        const QList<Backups::Copy> copies = Backups(folder.databasePath()).copies();
        QCOMPARE(copies.size(), 2);
        QCOMPARE(Backups::countsOf(copies[0].path).entries, 2);
        QCOMPARE(main.prompts.messages(),
                 (QStringList{u"Put the copy made 5/1/24 9:30 AM in place of the journal file? "
                              u"Whatever was written since is kept only in a copy of the file as "
                              u"it is now, made first."_s,
                              u"The journal file was restored from the copy made 5/1/24 9:30 AM. "
                              u"The file it replaced is kept as "_s
                                  + QDir::toNativeSeparators(copies[0].path) + u"."}));
        // The confirmation is a Yes/No box, and the notice that follows carries the Backups
        // caption.
        QCOMPARE(main.prompts.asked[0].style, MessageStyle::YesNo);
        QCOMPARE(main.prompts.asked[1].caption, u"Backups"_s);
        // The file holds the copy's rows; the window reads them.
        QCOMPARE(queryRows(folder.databasePath(), u"SELECT name FROM Journals"_s),
                 QStringList{u"Diary"_s});
        QCOMPARE(queryRows(folder.databasePath(),
                           u"SELECT entry_date, entry_time, entry FROM Entries"_s),
                 QStringList{u"2021-08-31|15:45:12|first"_s});
        // The journal list is reread to the copy's single journal, the password box is enabled
        // again and no entries show until the journal is opened again.
        QCOMPARE(main->Combo1->count(), 1);
        QVERIFY(main->Text1->isEnabled());
        QVERIFY(main.lines().isEmpty());
        main.openJournal(0, QString());
        // The stored date and time show as month/day/year and 12-hour time.
        QCOMPARE(main.lines(), QStringList{u"8/31/2021|3:45:12 PM|first"_s});
    }

    // No answered No: nothing is restored.
    void restoreAskedFirst()
    {
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        // No clock is passed here, since the copy's time is not checked.
        Backups(folder.databasePath()).copyOf(folder.store());
        folder.addJournal(u"Other"_s);
        LoadedMainWindow main(folder);
        main.prompts.messageAnswers = {MessageAnswer::No};
        Listed listed;
        answerDialog(listed, true);
        triggerBackups(main);
        // Answering No leaves only the confirmation recorded, the file with both journals, no
        // second copy and two journals in the list.
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(queryRows(folder.databasePath(), u"SELECT name FROM Journals ORDER BY name"_s),
                 (QStringList{u"Diary"_s, u"Other"_s}));
        QCOMPARE(Backups(folder.databasePath()).copies().size(), 1);
        QCOMPARE(main->Combo1->count(), 2);
    }

    void saysWhenThereAreNoCopies()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        Listed listed;
        // Close rather than Restore, since there is no row to restore.
        answerDialog(listed, false);
        triggerBackups(main);
        // With no copies the label names the folder in native separators and ends with a full stop
        // instead of the newest-first wording.
        QCOMPARE(listed.label,
                 u"No copies in "_s
                     + QDir::toNativeSeparators(Backups(folder.databasePath()).folder()) + u".");
        QVERIFY(listed.rows.isEmpty());
    }
};

QTEST_MAIN(TestBackupsCommand)
#include "test_backupscommand.moc"

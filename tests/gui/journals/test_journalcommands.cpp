/*
 * Qt Test cases drive the main window's journal commands through the LoadedMainWindow fixture over
 * a fresh JournalFolder, clicking PushButton7 to open, PushButton8 to rename, PushButton2 to
 * delete and PushButton10 to close. Each test fills the folder first, then checks three things:
 * what the fake prompts recorded, the entry lines shown as "date|time|text", and the rows read
 * back with SQL through folder.rows. Answers to prompts are queued beforehand in inputAnswers or
 * messageAnswers. Where a test queues none, the existing comments treat the question as cancelled
 * or answered No. Several tests use QTimer::singleShot to act from inside the event-loop passes of
 * a list refill or an entry fill.
 */
#include "core/entries/entrylistmodel.h"
#include "core/journals/passwords.h"
#include "support/fixture.h"

#include "gui/common/windowservices.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace Qt::StringLiterals;

class TestJournalCommands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, before the first test slot, so every window below is made
    // after isolateRuntimeDir has run.
    void initTestCase() { isolateRuntimeDir(); }

    // The check is case-sensitive: "secret" fails against "Secret". A failure shows one OK-only
    // message, puts focus back in Text1 and keeps the typed text. A success disables Text1 and
    // lists the entries, e.g. "2021-08-31" "15:45:12" is shown as "8/31/2021|3:45:12 PM|hello".
    void openChecksThePassword()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"), QStringLiteral("Secret"));
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("15:45:12"),
                        QStringLiteral("hello"));
        // QApplication::focusWidget only reports focus in the active window, so the window is
        // activated before the focus check below.
        LoadedMainWindow main(folder);
        main.form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));

        // With no journal chosen, Open returns without asking anything.
        click(main->PushButton7); // nothing selected
        QVERIFY(main.prompts.asked.isEmpty());

        main.openJournal(0, QStringLiteral("secret"));
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        QCOMPARE(main.prompts.asked[0].style, MessageStyle::OkOnly);
        QCOMPARE(main.prompts.asked[0].caption, QStringLiteral("Quillvane"));
        QCOMPARE(QApplication::focusWidget(), main->Text1);
        QVERIFY(main->Text1->isEnabled());
        QCOMPARE(main->Text1->text(), QStringLiteral("secret"));
        QVERIFY(main.lines().isEmpty());

        main.prompts.clear();
        main->Text1->setText(QStringLiteral("Secret"));
        click(main->PushButton7);
        QVERIFY(main.prompts.asked.isEmpty());
        QVERIFY(!main->Text1->isEnabled());
        QCOMPARE(main.lines(), QStringList{QStringLiteral("8/31/2021|3:45:12 PM|hello")});
        // Open must leave the pointer at Default once the list is filled.
        QCOMPARE(main->mousePointer().code(), WindowPointer::Default);

        // Close gives the box back; opening again needs the password again.
        click(main->PushButton10);
        QVERIFY(main->Text1->isEnabled());
        QCOMPARE(main->Text1->text(), QString());
        QVERIFY(main.lines().isEmpty());
        // Text1 is empty after Close, and an empty password does not match "Secret", so this
        // fails.
        click(main->PushButton7);
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
    }

    // A journal stored with an empty password accepts any typed text: no prompt, the box is
    // disabled, and the list is empty because there are no entries.
    void emptyStoredPasswordOpensWithAnything()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Open book"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QStringLiteral("whatever"));
        QVERIFY(main.prompts.asked.isEmpty());
        QVERIFY(!main->Text1->isEnabled());
        QVERIFY(main.lines().isEmpty());
    }

    // addJournalStoredAs writes the password column exactly as given, as an older file would have
    // it. A wrong-case try fails and leaves that column untouched. The right password migrates the
    // journal: exactly one offer, the column becomes kCheckedByKeys, key_wrap unwraps with the
    // password, and one recovery key is handed out.
    void plainTextPasswordIsHashedAfterFirstOpen()
    {
        JournalFolder folder;
        folder.addJournalStoredAs(QStringLiteral("Old"), QStringLiteral("Plain'pw"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QStringLiteral("plain'pw"));
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        QCOMPARE(folder.rows(QStringLiteral("SELECT password FROM Journals")),
                 QStringList{QStringLiteral("Plain'pw")});
        main.prompts.clear();
        main.openJournal(0, QStringLiteral("Plain'pw"));
        // Said once: the password was readable in the file, so it should change.
        QCOMPARE(main.prompts.asked.size(), 1);
        const FakePrompts::Asked& said = main.prompts.asked[0];
        QCOMPARE(said.text,
                 u"An older version of Quillvane kept the password of \"Old\" in the file "
                 u"without protection, so anyone who had a copy of the file may know it. Its "
                 u"entries are encrypted now; change the password so that the old one opens "
                 u"nothing new."_s);
        // The change is offered in the window (Later answered here).
        QCOMPARE(said.kind, u"offer"_s);
        QCOMPARE(said.filter, u"Change Password…"_s);
        QCOMPARE(said.style, MessageStyle::Exclamation);
        QCOMPARE(said.caption, QStringLiteral("Quillvane"));
        main.prompts.clear();
        // The password in the clear is gone: the journal now has keys, and
        // the password only unwraps them.
        QCOMPARE(folder.rows(QStringLiteral("SELECT password FROM Journals")),
                 QStringList{QString::fromUtf16(kCheckedByKeys)});
        // rows returns text, so key_wrap is read through SQL hex() and turned back into bytes with
        // fromHex.
        const QByteArray wrap = QByteArray::fromHex(
            folder.rows(QStringLiteral("SELECT hex(key_wrap) FROM Journals")).value(0).toLatin1());
        QVERIFY(JournalCrypto::unwrapWithPassword(wrap, QStringLiteral("Plain'pw")));
        // The recovery key count stays at 1 after the second open, which shows the migration runs
        // once only.
        QCOMPARE(main.prompts.recoveryKeys.size(), 1);
        main.openJournal(0, QStringLiteral("Plain'pw"));
        QVERIFY(main.prompts.asked.isEmpty());
        QCOMPARE(main.prompts.recoveryKeys.size(), 1);
    }

    // Renaming while a journal is open rebuilds the combo. It is left with no selection, and Text1
    // disabled and empty; choosing a journal again re-enables Text1.
    void listRebuiltWhileOpenLeavesTheBoxDisabledAndEmpty()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        // A rename rebuilds the list.
        main.prompts.inputAnswers = {QStringLiteral("Diary")};
        click(main->PushButton8);
        QVERIFY(!main->Text1->isEnabled());
        QCOMPARE(main->Text1->text(), QString());
        QCOMPARE(main->Combo1->currentIndex(), -1);
        main.chooseJournal(0);
        QVERIFY(main->Text1->isEnabled());
    }

    // The list puts the evening entry before the morning one of the same date. The pane shows
    // every entry of the clicked line's date ordered by time, each as "time\r\ntext\r\n\r\n". The
    // other journal's entry is left out, and an embedded "\n" is kept as it is.
    void paneShowsEveryEntryOfTheDateByTime()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        const qint64 other = folder.addJournal(QStringLiteral("Other"));
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("18:00:05"),
                        QStringLiteral("evening\nsecond line"));
        folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("07:30:00"),
                        QStringLiteral("morning"));
        folder.addEntry(other, QStringLiteral("2021-08-31"), QStringLiteral("09:00:00"),
                        QStringLiteral("not mine"));
        folder.addEntry(id, QStringLiteral("2021-09-01"), QStringLiteral("07:30:00"),
                        QStringLiteral("next day"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        QCOMPARE(main.lines(),
                 (QStringList{QStringLiteral("8/31/2021|6:00:05 PM|evening\nsecond line"),
                              QStringLiteral("8/31/2021|7:30:00 AM|morning"),
                              QStringLiteral("9/1/2021|7:30:00 AM|next day")}));
        main.clickLine(0);
        QCOMPARE(main->paneText(),
                 QStringLiteral("7:30:00 AM\r\nmorning\r\n\r\n"
                                "6:00:05 PM\r\nevening\nsecond line\r\n\r\n"));
        main.clickLine(2);
        QCOMPARE(main->paneText(), QStringLiteral("7:30:00 AM\r\nnext day\r\n\r\n"));

        // A failed check empties the list but leaves the pane.
        main->Text1->setEnabled(true);
        // setJournalPassword replaces the stored value directly, so the following open with an
        // empty password no longer matches.
        folder.store().setJournalPassword(id, Passwords::storedValueFor(QStringLiteral("x")));
        main.prompts.inputAnswers = {QStringLiteral("Diary")};
        click(main->PushButton8); // the rename rebuilds the list with the new password
        main.openJournal(0, QString());
        QVERIFY(main.lines().isEmpty());
        // Clicking where there is no line is what clears the pane; the failed open alone left it
        // filled.
        clickEmptyArea(main->ListView1);
        QCOMPARE(main->paneText(), QString());
    }

    // Rename checks the password first and case-sensitively; a failure keeps Text1's text. An
    // accepted rename may reuse another journal's name. Afterwards the combo has no selection and
    // Text1 is cleared. The new name is stored exactly, trailing blank and apostrophe included.
    void renameJournal()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Alpha"), QStringLiteral("pw"));
        folder.addJournal(QStringLiteral("Beta"));
        LoadedMainWindow main(folder);

        click(main->PushButton8); // nothing selected
        QVERIFY(main.prompts.asked.isEmpty());

        main.chooseJournal(0);
        main->Text1->setText(QStringLiteral("PW"));
        click(main->PushButton8);
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(main->Text1->text(), QStringLiteral("PW"));

        main.prompts.clear();
        main->Text1->setText(QStringLiteral("pw"));
        click(main->PushButton8); // Cancel
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(main.prompts.asked[0].kind, QStringLiteral("input"));
        // The input prompt shows the current name in square brackets.
        QCOMPARE(main.prompts.asked[0].text, QStringLiteral("Rename [Alpha] to :"));
        QCOMPARE(main.prompts.asked[0].caption, QStringLiteral("Rename Journal"));
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals ORDER BY journal_id")),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

        // Another journal's name is accepted; both are then listed.
        main.prompts.inputAnswers = {QStringLiteral("Beta")};
        click(main->PushButton8);
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals ORDER BY journal_id")),
                 (QStringList{QStringLiteral("Beta"), QStringLiteral("Beta")}));
        // Both journals named Beta stay listed, so the duplicate name does not merge or hide rows.
        QCOMPARE(main->Combo1->count(), 2);
        QCOMPARE(main->Combo1->currentIndex(), -1);
        QCOMPARE(main->Text1->text(), QString());

        // The journal keeps its password; a name with an apostrophe is kept exactly.
        main.chooseJournal(0);
        main->Text1->setText(QStringLiteral("pw"));
        main.prompts.inputAnswers = {QStringLiteral("Year's end ")};
        click(main->PushButton8);
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals ORDER BY name")),
                 (QStringList{QStringLiteral("Beta"), QStringLiteral("Year's end ")}));
    }

    // The zero-delay timer fires in the rename's refill pass, once the combo already holds both
    // journals, and there it opens Beta. Finishing the rename must not reset that choice: Beta
    // stays selected and open with its entry shown, while Alpha is renamed to Alfa.
    void journalChosenDuringTheRefillStaysChosen()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Alpha"));
        const qint64 beta = folder.addJournal(QStringLiteral("Beta"));
        folder.addEntry(beta, QStringLiteral("2021-08-31"), QStringLiteral("15:45:12"),
                        QStringLiteral("kept in view"));
        LoadedMainWindow main(folder);
        main.chooseJournal(0);
        main.prompts.inputAnswers = {QStringLiteral("Alfa")};
        // During the rename's list refill (its event-loop pass) the user chooses
        // Beta and opens it.
        bool chosenDuringRefill = false;
        QTimer::singleShot(0, [&] {
            chosenDuringRefill = main->Combo1->count() == 2;
            main.openJournal(1, QString());
        });
        click(main->PushButton8);
        QVERIFY(chosenDuringRefill);
        QCOMPARE(main->Combo1->currentIndex(), 1);
        QCOMPARE(main->Combo1->currentText(), QStringLiteral("Beta"));
        QVERIFY(!main->Text1->isEnabled());
        QCOMPARE(main.lines(), QStringList{QStringLiteral("8/31/2021|3:45:12 PM|kept in view")});
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals ORDER BY name")),
                 (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta")}));
    }

    // Two journals of one name (made apart on two computers that sync) are
    // told apart, and each opens its own entries.
    void journalsOfOneNameAreToldApart()
    {
        JournalFolder folder;
        const qint64 desk = folder.addJournal(QStringLiteral("Diary"));
        folder.addJournal(QStringLiteral("Alpha"));
        const qint64 laptop = folder.addJournal(QStringLiteral("Diary"));
        folder.addEntry(desk, QStringLiteral("2021-08-30"), QStringLiteral("10:00:00"),
                        QStringLiteral("desk"));
        folder.addEntry(laptop, QStringLiteral("2021-08-31"), QStringLiteral("11:00:00"),
                        QStringLiteral("laptop"));
        // The combo is sorted by name. The second journal of a repeated name gets " (2)", so the
        // list reads Alpha, Diary, Diary (2).
        LoadedMainWindow main(folder);
        QStringList listed;
        for (int i = 0; i < main->Combo1->count(); ++i)
            listed << main->Combo1->itemText(i);
        QCOMPARE(listed,
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Diary"),
                              QStringLiteral("Diary (2)")}));
        // Index 2, "Diary (2)", opens the later-added laptop journal's entries, not desk's.
        main.openJournal(2, QString());
        QCOMPARE(main.lines(), QStringList{QStringLiteral("8/31/2021|11:00:00 AM|laptop")});
    }

    // The delete question is Yes/No and names the journal as the list does. With no answer queued
    // nothing is deleted. Yes removes that journal's row and its entries only; the combo shrinks
    // and is left with no selection.
    void deleteJournal()
    {
        JournalFolder folder;
        const qint64 first = folder.addJournal(QStringLiteral("Twin"));
        const qint64 second = folder.addJournal(QStringLiteral("Twin"), QStringLiteral("pw"));
        folder.addEntry(first, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QStringLiteral("first's"));
        folder.addEntry(second, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"),
                        QStringLiteral("second's"));
        LoadedMainWindow main(folder);
        QCOMPARE(main->Combo1->count(), 2);

        main.chooseJournal(1);
        main->Text1->setText(QStringLiteral("pw"));
        click(main->PushButton2); // answered No
        QCOMPARE(main.prompts.asked.size(), 1);
        // The list tells the two apart, and so does the question.
        QCOMPARE(main.prompts.asked[0].text,
                 QStringLiteral("Are you sure you want to delete Twin (2)?"));
        QCOMPARE(main.prompts.asked[0].style, MessageStyle::YesNo);
        QCOMPARE(main.prompts.asked[0].caption, QStringLiteral("Quillvane"));
        QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Journals")),
                 QStringList{QStringLiteral("2")});

        main.prompts.messageAnswers = {MessageAnswer::Yes};
        click(main->PushButton2);
        // Only the first Twin's id remains, so the delete went by journal, not by the shared name.
        QCOMPARE(folder.rows(QStringLiteral("SELECT journal_id FROM Journals")),
                 QStringList{QString::number(first)});
        QCOMPARE(folder.rows(QStringLiteral("SELECT entry FROM Entries")),
                 QStringList{QStringLiteral("first's")});
        QCOMPARE(main->Combo1->count(), 1);
        QCOMPARE(main->Combo1->currentIndex(), -1);
    }

    void commandsNeedASelectedJournal()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        // Selects the journal first, so the edited text below has to override a real selection.
        main->Combo1->setCurrentIndex(0);
        // Typed text that is not the selected journal's name selects nothing.
        main->Combo1->setEditText(QStringLiteral("Dia"));
        // setEditText does not emit textEdited, which Qt emits only for user edits, so the signal
        // is emitted by hand to act as typing.
        emit main->Combo1->lineEdit()->textEdited(QStringLiteral("Dia"));
        // Delete, rename and open in turn must each ask nothing and change nothing while the text
        // matches no journal.
        click(main->PushButton2);
        click(main->PushButton8);
        click(main->PushButton7);
        QVERIFY(main.prompts.asked.isEmpty());
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals")),
                 QStringList{QStringLiteral("Diary")});
    }

    // Commands run from the event-loop passes of a fill must not break it.
    void openClickedDuringAFill()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Big"));
        const qint64 small = folder.addJournal(QStringLiteral("Small"));
        folder.addEntry(small, QStringLiteral("2000-01-01"), QStringLiteral("00:00:00"),
                        QStringLiteral("small"));
        // The transaction makes the 20000 inserts commit together at commit().
        JournalStore::Transaction transaction(folder.store());
        // i / 5 gives five entries per day, so the dates run from 2000-01-01 over 4000 days.
        for (int i = 0; i < 20000; ++i)
            folder.addEntry(id, QDate(2000, 1, 1).addDays(i / 5).toString(Qt::ISODate),
                            QStringLiteral("12:00:00"), QStringLiteral("entry %1").arg(i));
        transaction.commit();
        LoadedMainWindow main(folder);
        main.chooseJournal(0);

        int nestedOpens = 0;
        // Fires once mid-fill. Fewer than 20000 lines are shown at that point, and the nested Open
        // click must not restart or cut short the outer fill.
        QTimer::singleShot(20, [&] {
            ++nestedOpens;
            QVERIFY(main->entryList().lineCount() < 20000);
            click(main->PushButton7);
        });
        click(main->PushButton7);
        // The outer fill still ends with all 20000 lines, the last being "entry 19999", and the
        // pointer back at Default.
        QCOMPARE(nestedOpens, 1);
        QCOMPARE(main->entryList().lineCount(), 20000);
        QCOMPARE(main->entryList().entryText(19999), QStringLiteral("entry 19999"));
        QCOMPARE(main->mousePointer().code(), WindowPointer::Default);

        // Choosing another journal during a fill closes the first one.
        QTimer::singleShot(20, [&] { main.chooseJournal(1); });
        // Choosing Small mid-fill closes Big: the list ends empty and Text1 is enabled again for
        // the next open.
        click(main->PushButton7);
        QCOMPARE(main->entryList().lineCount(), 0);
        QVERIFY(main->Text1->isEnabled());
        click(main->PushButton7);
        // "00:00:00" is shown as "12:00:00 AM" in the 12-hour format.
        QCOMPARE(main.lines(), QStringList{QStringLiteral("1/1/2000|12:00:00 AM|small")});
    }
};

// QTEST_MAIN supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestJournalCommands)
#include "test_journalcommands.moc"

/*
 * Drives the window's journal password action from start to end and checks the boxes it shows, the
 * recovery keys it hands out, and whether the entry ends up stored as a blob or as text. Each test
 * builds a JournalFolder with "Diary" in one of three states: "none" has no password, "keys" is
 * given keys through encryptJournal, and "older" is created with a password only. It then loads a
 * window, arms answerDialog and triggers the action with triggerPassword. answerDialog is armed
 * before the trigger, so its polling timer is already running when the modal dialog appears. said
 * flattens what FakePrompts recorded, so a whole run of boxes compares in one QCOMPARE.
 */
#include "core/crypto/journalcrypto.h"
#include "gui/journals/passwordcommand.h"
#include "gui/journals/passworddialog.h"
#include "support/fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The dialog's expected window title, converted once from the command's UTF-16 constant. Every row
// of offersWhatTheJournalAllows_data expects it first.
const QString kCaption = QString::fromUtf16(PasswordCommand::kCaption);

// What the boxes said, each as "style|caption|text" ("offer|…" for a box
// that offers a command).
QStringList said(const FakePrompts& prompts)
{
    // Boxes keep the order in which they were asked, and no prompts give an empty list. Any box
    // other than an offer has its style written as a plain integer, so a style of 0 gives
    // "0|Journal Password|…".
    QStringList boxes;
    for (const FakePrompts::Asked& box : prompts.asked)
        boxes.append(
            (box.kind == u"offer" ? u"offer "_s + box.filter : QString::number(int(box.style)))
            + u'|' + box.caption + u'|' + box.text);
    return boxes;
}

// The values answerDialog writes into the dialog. Empty strings are still written, so they clear
// the line edits rather than leave them alone.
struct Typed {
    QString choice; // the radio button's name; empty for a journal without password
    // These go, in order, into currentPassword, newPassword and newPasswordAgain. The tests here
    // always pass the same string for fresh and again.
    QString current;
    QString fresh;
    QString again;
};

// Once the "Journal Password" dialog shows, fills it in and presses OK; a
// dialog the command kept open is then cancelled. `shown` tells what it
// offered: its journal label and the choices enabled.
void answerDialog(const Typed& typed, QStringList* shown = nullptr)
{
    // Waits for the dialog: a command may open it after a check is over.
    auto* waiting = new QTimer(qApp);
    // Polls every 10 ms. Parenting the timer to qApp lets it outlive the caller's stack frame, and
    // deleteLater disposes of it once it has acted.
    waiting->setInterval(10);
    // The lambda captures by value, so typed is copied but shown stays a pointer. Callers keep
    // that list alive until after the trigger returns.
    QObject::connect(waiting, &QTimer::timeout, waiting, [=] {
        auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        // When any other modal widget is active, or none is, the timer keeps running and tries
        // again on the next tick.
        if (!dialog)
            return;
        // The timer is stopped before the dialog is touched. A nested event loop opened by the OK
        // click, such as one for a message box, then cannot enter this handler a second time.
        waiting->stop();
        waiting->deleteLater();
        if (shown) {
            // In the rows of offersWhatTheJournalAllows_data, only the "keys" journal enables
            // recoverChoice. The screenshot is therefore taken of the dialog with all its choices.
            const auto* recover = dialog->findChild<QRadioButton*>(u"recoverChoice"_s);
            if (recover && recover->isEnabled())
                screenshot(dialog, u"password-dialog.png"_s);
            // Records the title first, then the object names of the enabled radio buttons in
            // findChildren order. The expected lists spell them out in that order: changeChoice,
            // removeChoice, recoverChoice.
            shown->append(dialog->windowTitle());
            for (QWidget* control : dialog->findChildren<QWidget*>())
                if (qobject_cast<QRadioButton*>(control) && control->isEnabled())
                    shown->append(control->objectName());
        }
        // An empty choice leaves the dialog's own selection, which is what the "set" row and
        // offersWhatTheJournalAllows rely on.
        if (!typed.choice.isEmpty())
            dialog->findChild<QRadioButton*>(typed.choice)->setChecked(true);
        dialog->findChild<QLineEdit*>(u"currentPassword"_s)->setText(typed.current);
        dialog->findChild<QLineEdit*>(u"newPassword"_s)->setText(typed.fresh);
        dialog->findChild<QLineEdit*>(u"newPasswordAgain"_s)->setText(typed.again);
        // If the command keeps the dialog open after OK, rejecting it ends the modal dialog.
        // Without this, the test would be left at a dialog that no one answers.
        click(dialog->findChild<QPushButton*>(u"ok"_s));
        if (dialog->isVisible())
            dialog->reject();
    });
    waiting->start();
}

void triggerPassword(LoadedMainWindow& main)
{
    // The action is looked up by object name. findChild returns null for any other name, and
    // calling trigger on it would crash, so the name must stay actionPassword.
    main.form().findChild<QAction*>(u"actionPassword"_s)->trigger();
}

} // namespace

class TestPasswordCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        // Makes the dialogs Qt widgets, which activeModalWidget and findChild can reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void changesTheJournalsPassword_data()
    {
        QTest::addColumn<QString>("stored"); // "keys", "none" or "older"
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("current"); // "<recovery key>": the journal's own
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("opensWith"); // empty: nothing changed
        QTest::addColumn<QString>("entryStored"); // the entry's bytes start so
        // The sentence appended to every success message that leaves the entry under new keys: the
        // change and recover rows.
        const QString newKeys = u" Its entries are encrypted under a new key; the old password "
                                u"and the old recovery key open none of them."_s;
        QTest::newRow("change") << u"keys"_s << u"changeChoice"_s << u"old pw"_s << u"new pw"_s
                                << QStringList{u"0|Journal Password|The password of \"Diary\" was "
                                               u"changed."_s
                                               + newKeys}
                                << u"new pw"_s << u"encrypted"_s;
        QTest::newRow("recover")
            << u"keys"_s << u"recoverChoice"_s << u"<recovery key>"_s << u"new pw"_s
            << QStringList{u"0|Journal Password|\"Diary\" opens with the new password now."_s
                           + newKeys}
            << u"new pw"_s << u"encrypted"_s;
        // Removing first asks for confirmation, which the queued Yes accepts. opensWith is
        // "anything" because, once the password is gone, any typed text opens the journal.
        QTest::newRow("remove")
            << u"keys"_s << u"removeChoice"_s << u"old pw"_s << QString()
            << QStringList{u"4|Journal Password|Remove the password of \"Diary\"? Its entries "
                           u"will be stored unencrypted: anyone who has the file can read them."_s,
                           u"0|Journal Password|\"Diary\" has no password now; its entries are "
                           u"stored unencrypted."_s}
            << u"anything"_s << u"plain"_s;
        // A journal without a password offers no choices, so choice and current are both empty.
        QTest::newRow("set") << u"none"_s << QString() << QString() << u"new pw"_s
                             << QStringList{u"0|Journal Password|\"Diary\" now has a password; "
                                            u"its entries are encrypted."_s}
                             << u"new pw"_s << u"encrypted"_s;
        // An older journal that is changed gains keys, so it gets the "now has a password" message
        // instead of "was changed" and no newKeys sentence.
        QTest::newRow("change older")
            << u"older"_s << u"changeChoice"_s << u"old pw"_s << u"new pw"_s
            << QStringList{u"0|Journal Password|\"Diary\" now has a "
                           u"password; its entries are encrypted."_s}
            << u"new pw"_s << u"encrypted"_s;
        // Differs from "old pw" only in the case of its first letter, so the check must not fold
        // case.
        QTest::newRow("wrong password")
            << u"keys"_s << u"changeChoice"_s << u"Old pw"_s << u"new pw"_s
            << QStringList{u"48|Journal Password|That password is wrong. Nothing was changed."_s}
            << QString() << u"encrypted"_s;
        // A freshly generated, well-formed recovery key that belongs to no journal here. It gets a
        // different message from the malformed one in the next row.
        QTest::newRow("another recovery key")
            << u"keys"_s << u"recoverChoice"_s << JournalCrypto::newRecoveryKey() << u"new pw"_s
            << QStringList{u"48|Journal Password|That is not the recovery key of this journal."_s}
            << QString() << u"encrypted"_s;
        QTest::newRow("mistyped recovery key")
            << u"keys"_s << u"recoverChoice"_s << u"ABCD-EFGH"_s << u"new pw"_s
            << QStringList{u"48|Journal Password|That recovery key is mistyped: check it and try "
                           u"again."_s}
            << QString() << u"encrypted"_s;
        // With changeChoice, an empty new password is refused rather than taken as a removal.
        QTest::newRow("empty new password")
            << u"keys"_s << u"changeChoice"_s << u"old pw"_s << QString()
            << QStringList{u"48|Journal Password|The new password is empty; a password is "
                           u"removed with \"Remove the password\". Nothing was changed."_s}
            << QString() << u"encrypted"_s;
    }

    // Through the window: the journal open, Journal > Password…, the dialog
    // filled in; then the old password fails and the new one opens, and the
    // stored entry is as the change leaves it.
    void changesTheJournalsPassword()
    {
        QFETCH(QString, stored);
        QFETCH(QString, choice);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QStringList, boxes);
        QFETCH(QString, opensWith);
        QFETCH(QString, entryStored);
        JournalFolder folder;
        // Only "older" gets a password at creation. "keys" gets one through encryptJournal below,
        // and "none" has none.
        const qint64 id = stored == u"older" ? folder.addJournal(u"Diary"_s, u"old pw"_s)
                                             : folder.addJournal(u"Diary"_s);
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, u"hello"_s);
        QString recoveryKey;
        if (stored == u"keys") {
            JournalRow row = *folder.store().journalNamed(u"Diary"_s);
            // encryptJournal returns the recovery key. It is kept for the "<recovery key>" rows
            // and for the final unwrap check. forgetKey comes after it, so the window has to open
            // the journal with a password.
            recoveryKey = folder.store().encryptJournal(row, u"old pw"_s);
            folder.store().forgetKey();
        }
        if (current == u"<recovery key>")
            current = recoveryKey;
        const QString oldPassword = stored == u"none" ? QString() : u"old pw"_s;
        LoadedMainWindow main(folder);
        // Opening a journal of an older file gives it keys: it is only chosen.
        if (stored == u"older") {
            main.chooseJournal(0);
        } else {
            main.openJournal(0, oldPassword);
            QCOMPARE(main.lines(), QStringList{u"8/31/2021|3:45:12 PM|hello"_s});
        }
        main.prompts.clear();
        // A single Yes is queued. In these rows, only the remove row asks a yes/no question.
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        // The same fresh text goes into both new-password fields, so a mismatch never shows up
        // here.
        answerDialog({choice, current, fresh, fresh});
        triggerPassword(main);

        QCOMPARE(said(main.prompts), boxes);
        const bool changed = !opensWith.isEmpty();
        // Exactly one recovery key is handed out when a change leaves the entry encrypted: change,
        // recover, set and change older. None is handed out for remove or for the refused rows.
        QCOMPARE(main.prompts.recoveryKeys.size(), changed && entryStored == u"encrypted" ? 1 : 0);
        // typeof returns SQLite's storage class: a ciphertext reads as blob and a plain entry as
        // text.
        const QString entry = folder.rows(u"SELECT typeof(entry) FROM Entries"_s).value(0);
        QCOMPARE(entry, entryStored == u"plain" ? u"text"_s : u"blob"_s);
        if (!changed) {
            // Nothing changed: the journal stays open.
            QVERIFY(!main->Text1->isEnabled());
            QCOMPARE(main.lines(), QStringList{u"8/31/2021|3:45:12 PM|hello"_s});
            return;
        }
        // A changed journal is closed: it opens with the new password only.
        QVERIFY(main->Text1->isEnabled());
        QVERIFY(main.lines().isEmpty());
        QCOMPARE(main->Combo1->currentText(), u"Diary"_s);
        // Only the "keys" rows have a recoveryKey to test. After the change, the stored
        // recovery_wrap must no longer unwrap with that old key.
        if (stored == u"keys" && entryStored == u"encrypted")
            QVERIFY(!JournalCrypto::unwrapWithRecoveryKey(
                QByteArray::fromHex(
                    folder.rows(u"SELECT hex(recovery_wrap) FROM Journals"_s).value(0).toLatin1()),
                recoveryKey));
        main.prompts.clear();
        // Only an encrypted journal can turn away the old password. After remove, the plain
        // journal opens with any text.
        if (entryStored == u"encrypted") {
            main.openJournal(0, oldPassword);
            QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
        }
        main.openJournal(0, opensWith);
        QCOMPARE(main.lines(), QStringList{u"8/31/2021|3:45:12 PM|hello"_s});
    }

    void offersWhatTheJournalAllows_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no password") << u"none"_s << QStringList{kCaption};
        QTest::newRow("keys") << u"keys"_s
                              << QStringList{kCaption, u"changeChoice"_s, u"removeChoice"_s,
                                             u"recoverChoice"_s};
        QTest::newRow("older") << u"older"_s
                               << QStringList{kCaption, u"changeChoice"_s, u"removeChoice"_s};
    }

    // Chooses without opening and passes an empty Typed. The dialog only has to appear for seen to
    // record its title and its enabled choices; OK is then pressed on empty fields.
    void offersWhatTheJournalAllows()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        JournalFolder folder;
        // "keys" and "older" both start with "old pw". Only "keys" then goes through
        // encryptJournal, which adds recoverChoice to what is offered.
        folder.addJournal(u"Diary"_s, stored == u"none" ? QString() : u"old pw"_s);
        if (stored == u"keys") {
            JournalRow row = *folder.store().journalNamed(u"Diary"_s);
            folder.store().encryptJournal(row, u"old pw"_s);
        }
        LoadedMainWindow main(folder);
        main.chooseJournal(0);
        QStringList seen;
        answerDialog({}, &seen);
        triggerPassword(main);
        QCOMPARE(seen, shown);
    }

    void asksForAJournalFirst()
    {
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        LoadedMainWindow main(folder);
        // No journal is chosen and no answerDialog is armed. The single expected box shows that
        // the command stops before any password dialog.
        triggerPassword(main);
        QCOMPARE(said(main.prompts),
                 QStringList{u"0|Journal Password|Choose a journal in the Journal box first."_s});
    }

    // The notice that an older version kept the password in the clear offers
    // the change in the window.
    void plainTextNoticeOffersTheChange()
    {
        JournalFolder folder;
        folder.addJournalStoredAs(u"Old"_s, u"Plain'pw"_s);
        LoadedMainWindow main(folder);
        // Both the offer box and the password dialog are answered before openJournal returns, as
        // the assertions right after it show. The queued Yes accepts the offer, and answerDialog
        // fills in the dialog that follows.
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        answerDialog({u"changeChoice"_s, u"Plain'pw"_s, u"Fresh pw"_s, u"Fresh pw"_s});
        main.openJournal(0, u"Plain'pw"_s);
        // Changed, the journal is closed: it opens with the new password.
        QVERIFY(main->Text1->isEnabled());
        QVERIFY(main.lines().isEmpty());
        const QString newKeys = u" Its entries are encrypted under a new key; the old password "
                                u"and the old recovery key open none of them."_s;
        QCOMPARE(
            said(main.prompts),
            (QStringList{u"offer Change Password…|Quillvane|An older version of Quillvane "
                         u"kept the password of \"Old\" in the file without protection, so "
                         u"anyone who had a copy of the file may know it. Its entries are "
                         u"encrypted now; change the password so that the old one opens "
                         u"nothing new."_s,
                         u"0|Journal Password|The password of \"Old\" was changed."_s + newKeys}));
        main.prompts.clear();
        main.openJournal(0, u"Plain'pw"_s);
        QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
        main.prompts.clear();
        main.openJournal(0, u"Fresh pw"_s);
        // The new password opens the journal without any box at all, so the plain-text notice is
        // not shown again once the password has been changed.
        QVERIFY(main.prompts.asked.isEmpty());
        QVERIFY(!main->Text1->isEnabled());
    }
};

QTEST_MAIN(TestPasswordCommand)
#include "test_passwordcommand.moc"

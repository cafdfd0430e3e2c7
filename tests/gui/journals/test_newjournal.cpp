/*
 * Qt Test cases cover the New Journal dialog (Form2): its design, the order of its checks, exact
 * storage of names, a repeated OK while the list refills, and the masking of password boxes. Most
 * tests go through withNewJournalDialog. It registers a whenDialogShown callback and then clicks
 * the main window's PushButton1, so the test body runs while the modal dialog is up. Results are
 * checked through the fake prompts, the combo and SQL rows from the folder.
 */
#include "core/journals/passwords.h"
#include "gui/journals/newjournaldialog.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Returns the next widget Tab would reach from widget by following the focus chain. It returns
// widget itself if nothing else takes Tab focus.
QWidget* nextTabStop(QWidget* widget)
{
    QWidget* next = widget->nextInFocusChain();
    // Qt::StrongFocus includes the TabFocus bit, so this test skips only widgets that Tab cannot
    // reach. The loop stops when the chain comes back round to widget.
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}
} // namespace

class TestNewJournal : public QObject {
    Q_OBJECT

    static void type(NewJournalControls& dialog, const QString& name, const QString& password,
                     const QString& again)
    {
        // All three boxes are set on every call, so earlier values never carry over between
        // checks.
        dialog.Text1->setText(name);
        dialog.Text2->setText(password);
        dialog.Text3->setText(again);
    }

    // Clicks New Journal and acts on the dialog while it is shown.
    static void withNewJournalDialog(LoadedMainWindow& main,
                                     const std::function<void(NewJournalControls&)>& act)
    {
        // Stays false if the dialog never appeared, and the QVERIFY after the click then fails.
        bool shown = false;
        // Registered before the click, because the click does not return while the modal dialog is
        // up.
        whenDialogShown<NewJournalControls>("Form2", [&](NewJournalControls& dialog) {
            shown = true;
            act(dialog);
        });
        click(main->PushButton1);
        QVERIFY(shown);
    }

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    // Builds the dialog without showing it and checks its title, the accessible names, the echo
    // modes, a tab order of name, password, retype, OK, Cancel, and the absence of minimize and
    // maximize buttons.
    void dialogDesign()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        NewJournalDialog form2(main.form().context());
        NewJournalControls dialog(form2);
        QCOMPARE(dialog.window->windowTitle(), QStringLiteral("Add New Journal"));
        QCOMPARE(dialog.Text1->accessibleName(), QStringLiteral("Name of Journal:"));
        QCOMPARE(dialog.Text2->accessibleName(), QStringLiteral("Password:"));
        QCOMPARE(dialog.Text3->accessibleName(), QStringLiteral("Retype Password:"));
        QCOMPARE(dialog.Text1->echoMode(), QLineEdit::Normal);
        QCOMPARE(dialog.Text2->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.Text3->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.PushButton1->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.PushButton2->text(), QStringLiteral("Cancel"));
        QCOMPARE(nextTabStop(dialog.Text1), dialog.Text2);
        QCOMPARE(nextTabStop(dialog.Text2), dialog.Text3);
        QCOMPARE(nextTabStop(dialog.Text3), dialog.PushButton1);
        QCOMPARE(nextTabStop(dialog.PushButton1), dialog.PushButton2);
        QVERIFY(!(dialog.window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(dialog.window->windowFlags() & Qt::WindowMinimizeButtonHint));
    }

    // An empty name is refused silently, even though the passwords differ, so the name is checked
    // first. Next comes the case-sensitive password match, then a case-insensitive duplicate check
    // ("DIARY" against "Diary"). The same dialog then accepts a changed name.
    void checksInOrder()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        withNewJournalDialog(main, [&](NewJournalControls& dialog) {
            type(dialog, QString(), QStringLiteral("a"), QStringLiteral("b"));
            click(dialog.PushButton1);
            QVERIFY(main.prompts.asked.isEmpty());

            type(dialog, QStringLiteral("New"), QStringLiteral("Secret"), QStringLiteral("secret"));
            click(dialog.PushButton1);
            QCOMPARE(main.prompts.messages(),
                     QStringList{QStringLiteral("Password not reply correctly.")});
            QCOMPARE(main.prompts.asked.last().style, MessageStyle::OkOnly);
            QCOMPARE(main.prompts.asked.last().caption, QStringLiteral("Quillvane"));

            main.prompts.clear();
            type(dialog, QStringLiteral("DIARY"), QStringLiteral("Secret"),
                 QStringLiteral("Secret"));
            click(dialog.PushButton1);
            QCOMPARE(main.prompts.messages(),
                     QStringList{QStringLiteral("Journal name already exists.")});
            // The duplicate leaves the dialog un-accepted and writes no row.
            QCOMPARE(dialog.window->result(), int(QDialog::Rejected));
            QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Journals")),
                     QStringList{QStringLiteral("1")});

            // The same dialog takes a changed name.
            main.prompts.clear();
            dialog.Text1->setText(QStringLiteral("Diary 2"));
            click(dialog.PushButton1);
            QVERIFY(main.prompts.asked.isEmpty());
            QCOMPARE(dialog.window->result(), int(QDialog::Accepted));
            // The password is kept only as the wrap of the journal's key.
            const QStringList stored = folder.rows(
                QStringLiteral("SELECT name, password FROM Journals WHERE name = 'Diary 2'"));
            QCOMPARE(stored, QStringList{u"Diary 2|" + QString::fromUtf16(kCheckedByKeys)});
            const QByteArray wrap = QByteArray::fromHex(
                folder.rows(QStringLiteral("SELECT hex(key_wrap) FROM Journals "
                                           "WHERE name = 'Diary 2'"))
                    .value(0)
                    .toLatin1());
            // Only the exact password unwraps the key; the differently cased retype from earlier
            // does not.
            QVERIFY(JournalCrypto::unwrapWithPassword(wrap, QStringLiteral("Secret")));
            QVERIFY(!JournalCrypto::unwrapWithPassword(wrap, QStringLiteral("secret")));
            QCOMPARE(main.prompts.recoveryKeys.size(), 1);
            QCOMPARE(JournalCrypto::checkRecoveryKey(main.prompts.recoveryKeys[0]),
                     JournalCrypto::RecoveryKeyCheck::Valid);
        });
        // "Diary 2" sorts after "Diary", so it is item 1, and nothing is selected after the add.
        QCOMPARE(main->Combo1->count(), 2);
        QCOMPARE(main->Combo1->itemText(1), QStringLiteral("Diary 2"));
        QCOMPARE(main->Combo1->currentIndex(), -1);
    }

    // The names are a name of blanks only, apostrophes, and characters that matter in SQL. Each
    // must come back exactly as typed.
    void namesStoredExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("blanks") << QStringLiteral("   ") << QString();
        QTest::newRow("apostrophes") << QStringLiteral("Year's end") << QStringLiteral("it's");
        QTest::newRow("metacharacters")
            << QStringLiteral("[x] #1; -- '') OR 1=1") << QStringLiteral("'");
    }

    void namesStoredExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        JournalFolder folder;
        LoadedMainWindow main(folder);
        withNewJournalDialog(main, [&](NewJournalControls& dialog) {
            type(dialog, name, password, password);
            click(dialog.PushButton1);
        });
        QVERIFY(main.prompts.asked.isEmpty());
        const QStringList rows = folder.rows(QStringLiteral("SELECT name, password FROM Journals"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].section(u'|', 0, 0), name);
        // With an empty password the password column stays empty, which gives "name|", instead of
        // holding kCheckedByKeys.
        if (password.isEmpty())
            QCOMPARE(rows[0], name + u'|');
        QCOMPARE(main->Combo1->itemText(0), name);
        // Opening with the same password must succeed, including the empty one.
        main.openJournal(0, password);
        QVERIFY(main.prompts.asked.isEmpty());
        QVERIFY(!main->Text1->isEnabled());
    }

    // "New Journal" shows the dialog modally; Cancel writes nothing.
    void secondOkDuringTheRefillIsIgnored()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        bool openAtSecondClick = false;
        withNewJournalDialog(main, [&](NewJournalControls& dialog) {
            type(dialog, QStringLiteral("Diary"), QString(), QString());
            // The second "OK" comes with the first event-loop pass of the
            // journal list refill, the dialog still up.
            QTimer::singleShot(0, dialog.window, [&openAtSecondClick, dialog] {
                openAtSecondClick = dialog.window->isVisible();
                click(dialog.PushButton1);
            });
            click(dialog.PushButton1);
            QVERIFY(!dialog.window->isVisible());
        });
        // The second OK came while the dialog was still visible, and it added neither a second
        // journal nor a message.
        QVERIFY(openAtSecondClick);
        QCOMPARE(main.prompts.messages(), QStringList());
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals")),
                 QStringList{QStringLiteral("Diary")});
    }

    // Each row names a box as "form.objectName": Form1 is the main window and Form2 the dialog.
    void passwordBoxesShowStars_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("main window Text1") << QStringLiteral("Form1.Text1");
        QTest::newRow("new journal Text2") << QStringLiteral("Form2.Text2");
        QTest::newRow("new journal Text3") << QStringLiteral("Form2.Text3");
    }

    void passwordBoxesShowStars()
    {
        QFETCH(QString, box);
        JournalFolder folder;
        LoadedMainWindow main(folder);
        NewJournalDialog form2(main.form().context());
        form2.show();
        QWidget* window = box.startsWith(u"Form1") ? static_cast<QWidget*>(&main.form()) : &form2;
        // The part after the dot is the child's object name.
        auto* edit = window->findChild<QLineEdit*>(box.section(u'.', 1));
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("s3cret X"));
        QCOMPARE(edit->text(), QStringLiteral("s3cret X"));
        // Eight typed characters, space included, show as eight stars while text() keeps the real
        // value.
        QCOMPARE(edit->displayText(), QStringLiteral("********"));
    }

    void newJournalButtonShowsTheDialog()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        main.openJournal(-1, QString());
        bool shown = false;
        QTimer::singleShot(0, [&] {
            // The :: qualifier reaches the helper function, which the local variable of the same
            // name hides.
            QWidget* shownDialog = ::shownDialog("Form2");
            QVERIFY(shownDialog);
            shown = true;
            NewJournalControls dialog(*shownDialog);
            type(dialog, QStringLiteral("Kept out"), QString(), QString());
            // Cancel after a name was typed must write no journal and raise no prompt.
            click(dialog.PushButton2);
        });
        click(main->PushButton1);
        QVERIFY(shown);
        QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Journals")),
                 QStringList{QStringLiteral("0")});
        QVERIFY(main.prompts.asked.isEmpty());
    }
};

// QTEST_MAIN provides main() for these slots. The .moc include is required for the Q_OBJECT class
// in this file.
QTEST_MAIN(TestNewJournal)
#include "test_newjournal.moc"

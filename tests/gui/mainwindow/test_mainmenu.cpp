/*
 * Checks that each journal and entry command behaves the same from its push button, its menu
 * action and its shortcut: the same dialog or question, and the same open state afterwards. It
 * also fixes the complete menu bar text with shortcuts and rejects any shortcut used twice. It
 * ties an action's enabled state to its button, and checks the import, find and about keys.
 * Questions go through the fixture's prompts, which record what was asked. Real modal dialogs are
 * closed by a zero-delay timer that notes their names.
 */
#include "support/fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {
// The three ways a command can be given; a data row is made for each way a command supports.
enum class How { Button, Menu, Keys };

// Stops the whole run, naming the action, when the form has no action by that name, instead of
// failing later on a null pointer.
QAction* menuAction(QWidget& form, const QString& name)
{
    auto* action = form.findChild<QAction*>(name);
    if (!action)
        qFatal("no action %s", qPrintable(name));
    return action;
}

// What a command did: the dialogs it showed, the boxes it asked, and whether
// a journal is open after it, with how many lines listed.
QStringList behaviourOf(LoadedMainWindow& main, const std::function<void()>& act)
{
    // Drops earlier prompts so only those asked by this command are reported.
    main.prompts.clear();
    QStringList seen;
    // Queued before the command runs, so it fires inside the event loop of any modal dialog the
    // command opens. It records the dialog's object name and closes it, which lets act return.
    // With no modal dialog up, it adds nothing.
    QTimer::singleShot(0, [&seen] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            seen.append(u"dialog " + dialog->objectName());
            dialog->close();
        }
    });
    act();
    // Gives the timer its turn when the command opened no dialog of its own.
    QCoreApplication::processEvents();
    for (const FakePrompts::Asked& asked : std::as_const(main.prompts.asked))
        seen.append(asked.kind + u' ' + asked.text);
    seen.append(QStringLiteral("open %1, lines %2")
                    .arg(!main->Text1->isEnabled())
                    .arg(main->ListView1->model()->rowCount()));
    return seen;
}
} // namespace

class TestMainMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void commandDoesWhatItsButtonDoes_data()
    {
        // A journal with a password, chosen with a wrong one typed; or a
        // journal without one, open, its line selected.
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QStringList>("behaviour");
        // Expected lists follow behaviourOf's order: dialogs seen and questions asked first, the
        // open-state line last.
        const QString invalid = QStringLiteral("message Invalid Password.");
        const QString closed = QStringLiteral("open 0, lines 0");
        const QString open = QStringLiteral("open 1, lines 1");
        struct Row {
            bool wrongPassword;
            const char* action;
            const char* button;
            QKeySequence keys;
            QStringList behaviour;
        };
        // With a wrong password, every journal command must answer Invalid Password and stay
        // closed. The exceptions are New Journal, which shows its own dialog, and Search, which
        // first complains of the empty search box.
        const Row rows[] = {
            {true, "actionOpenJournal", "PushButton7", QKeySequence::Open, {invalid, closed}},
            {true, "actionRenameJournal", "PushButton8", {}, {invalid, closed}},
            {true, "actionDeleteJournal", "PushButton2", {}, {invalid, closed}},
            {true, "actionExport", "PushButton6", {}, {invalid, closed}},
            {true, "actionNewJournal", "PushButton1", {}, {QStringLiteral("dialog Form2"), closed}},
            {true,
             "actionSearch",
             "PushButton9",
             {},
             {QStringLiteral("message You forgot to input search entry."), closed}},
            {false,
             "actionAddEntry",
             "PushButton3",
             QKeySequence(Qt::CTRL | Qt::Key_N),
             {QStringLiteral("dialog Form3"), open}},
            {false,
             "actionEditEntry",
             "PushButton5",
             QKeySequence(Qt::CTRL | Qt::Key_E),
             {QStringLiteral("dialog Form3"), open}},
            {false,
             "actionDeleteEntry",
             "PushButton4",
             QKeySequence(Qt::Key_Delete),
             {QStringLiteral("message Are you sure you want to delete 3/4/2021?"), open}},
            {false,
             "actionCloseJournal",
             "PushButton10",
             QKeySequence(Qt::CTRL | Qt::Key_W),
             {closed}},
        };
        // Each command yields one data row per way, but the keys way is skipped without a
        // shortcut. The five commands without one give two rows each and the other five give
        // three, 25 in all.
        for (const Row& row : rows) {
            const auto add = [&](How how, const char* way) {
                if (how == How::Keys && row.keys.isEmpty())
                    return;
                // Only the chosen way's column is filled. The test calls the button if its column
                // is set, else the keys, else triggers the action.
                QTest::addRow("%s %s", row.action, way)
                    << row.wrongPassword << QString::fromLatin1(row.action)
                    << (how == How::Button ? QString::fromLatin1(row.button) : QString())
                    << (how == How::Keys ? row.keys : QKeySequence()) << row.behaviour;
            };
            add(How::Button, "button");
            add(How::Menu, "menu");
            add(How::Keys, "keys");
        }
    }

    void commandDoesWhatItsButtonDoes()
    {
        QFETCH(bool, wrongPassword);
        QFETCH(QString, action);
        QFETCH(QString, button);
        QFETCH(QKeySequence, keys);
        QFETCH(QStringList, behaviour);
        JournalFolder folder;
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"),
                                               wrongPassword ? QStringLiteral("pw") : QString());
        folder.addEntry(diary, QStringLiteral("2021-03-04"), QStringLiteral("09:15:00"),
                        QStringLiteral("of Diary"));
        LoadedMainWindow main(folder);
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        // A password journal is only chosen, with a wrong password typed into Text1, so the
        // command meets that password. Otherwise the journal is opened and its line selected, so
        // entry commands have a target.
        if (wrongPassword) {
            main.chooseJournal(0);
            main->Text1->setText(QStringLiteral("wrong"));
        } else {
            main.openJournal(0, QString());
            main.clickLine(0);
        }
        // Focus starts on the list for every way; key sequences are also sent there.
        main->ListView1->setFocus();
        const QStringList seen = behaviourOf(main, [&] {
            if (!button.isEmpty())
                click(main.form().findChild<QPushButton*>(button));
            else if (!keys.isEmpty())
                QTest::keySequence(main->ListView1, keys);
            else
                menuAction(main.form(), action)->trigger();
        });
        QCOMPARE(seen, behaviour);
    }

    void everyCommandIsInTheMenuBar()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QStringList menus;
        for (QAction* menu :
             main.form().findChild<QMenuBar*>(QStringLiteral("menuBar"))->actions()) {
            QStringList items;
            // Separators are skipped. Each item prints as its text, then its shortcut in brackets
            // when it has one, as in &Open Journal [Ctrl+O].
            for (QAction* item : menu->menu()->actions()) {
                if (!item->isSeparator())
                    items.append(item->text()
                                 + (item->shortcut().isEmpty()
                                        ? QString()
                                        : u" [" + item->shortcut().toString() + u']'));
            }
            menus.append(menu->text() + u": " + items.join(QStringLiteral(", ")));
        }
        QCOMPARE(
            menus,
            (QStringList{
                QStringLiteral("&Journal: &New Journal…, &Open Journal [Ctrl+O], &Close "
                               "Journal [Ctrl+W], &Lock Journal [Ctrl+L], Lock &After…, "
                               "&Rename Journal…, &Delete Journal…, &Password…, "
                               "&Import… [Ctrl+Shift+I], Import &Folder…, &Export Journal…, "
                               "&Quit [Ctrl+Q]"),
                QStringLiteral("&Entry: &Add New Entry… [Ctrl+N], &Edit Selected Entry… "
                               "[Ctrl+E], &Delete Entry [Del], Entry &Template…, &Find [Ctrl+F], "
                               "&Search"),
                QStringLiteral("&View: &Calendar, Ta&gs, Side &Panel, On &This Day [Ctrl+Shift+D], "
                               "&Statistics…, &Rendered Markdown [Ctrl+M], &Menu Bar"),
                QStringLiteral("&Tools: &Sync… [Ctrl+Shift+S], &Backups…, Daily &Reminder…"),
                QStringLiteral("&Help: &About Quillvane [F1]"),
            }));
        // No key is taken twice, by the window or by the tray icon's menu.
        QStringList keys;
        // findChildren searches all descendants, so actions inside the menus count as well. After
        // sorting, removeDuplicates returns how many repeats it dropped, which must be zero.
        for (QAction* action : main.form().findChildren<QAction*>()) {
            if (!action->shortcut().isEmpty())
                keys.append(action->shortcut().toString());
        }
        keys.sort();
        QCOMPARE(keys.removeDuplicates(), 0);
    }

    void actionIsEnabledWhileItsButtonIs()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QAction* search = menuAction(main.form(), QStringLiteral("actionSearch"));
        QVERIFY(search->isEnabled());
        // Disabling the button must disable the action at once, with no event processing between,
        // and re-enabling must restore it.
        main->PushButton9->setEnabled(false);
        QVERIFY(!search->isEnabled());
        main->PushButton9->setEnabled(true);
        QVERIFY(search->isEnabled());
    }

    void importKeysAskForTheFileAsTheTrayMenuDoes()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        QTest::keySequence(main->ListView1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
        QCOMPARE(main.prompts.asked.size(), 1);
        QCOMPARE(main.prompts.asked[0].kind, QStringLiteral("open"));
    }

    void findPutsTheFocusInTheSearchBox()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        main->Text2->setText(QStringLiteral("rain"));
        main->ListView1->setFocus();
        // Find must move focus to the search box and select its existing text, so typing replaces
        // the old search.
        QTest::keySequence(main->ListView1, QKeySequence::Find);
        QVERIFY(main->Text2->hasFocus());
        QCOMPARE(main->Text2->selectedText(), QStringLiteral("rain"));
    }

    void aboutNamesTheFileAndItsFormat()
    {
        JournalFolder folder;
        LoadedMainWindow main(folder);
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        QTest::keyClick(main->ListView1, Qt::Key_F1);
        const QStringList texts = main.prompts.messages();
        QCOMPARE(texts.size(), 1);
        // The about text must end with the database path and the store's format version, each on
        // its own line after a blank line. Its start is checked only for the product name.
        QVERIFY2(texts[0].endsWith(u"\n\nJournal file: " + folder.databasePath()
                                   + u"\nFile format version: "
                                   + QString::number(main.form().context().store.formatVersion())),
                 qPrintable(texts[0]));
        QVERIFY(texts[0].startsWith(u"Quillvane "));
    }
};

QTEST_MAIN(TestMainMenu)
#include "test_mainmenu.moc"

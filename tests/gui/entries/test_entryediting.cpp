// The entry dialog as an editor: it grows with its window and keeps its size,
// Markdown keys, the count of words and characters, spelling (underlines and
// the right-click menu, with Debian's hunspell-en-us), a missing dictionary
// said once, and the template a new entry starts with.
#include "core/common/writingsettings.h"
#include "core/entries/entrytemplate.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/entries/spelling.h"
#include "support/fixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {
// Opens the Add dialog of the window's chosen journal and runs `act` on it;
// the dialog is cancelled after.
template <typename Act> void withAddDialog(LoadedMainWindow& main, Act act)
{
    bool opened = false;
    whenDialogShown<EntryDialogControls>("Form3", [&](EntryDialogControls& dialog) {
        opened = true;
        act(dialog);
        // Cancels if `act` left the dialog open, so the modal loop ends and the click returns.
        if (dialog.window->isVisible())
            click(dialog.PushButton2);
    });
    click(main->PushButton3);
    // A QVERIFY failure here returns only from this helper, though QtTest still records the test
    // as failed.
    QVERIFY(opened);
}

QLabel* statusLine(EntryDialogControls& dialog)
{
    // Looked up by object name among the dialog's children.
    return dialog.window->findChild<QLabel*>(u"statusLine"_s);
}
} // namespace

class TestEntryEditing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void growsAndKeepsItsSize()
    {
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        QSize design;
        QRect textBox;
        QRect addButton;
        withAddDialog(main, [&](EntryDialogControls& dialog) {
            design = dialog.window->size();
            QCOMPARE(design,
                     QSize(twipsToPixels(7080, dialog.window), twipsToPixels(3060, dialog.window)));
            // The minimum size equals the design size, so the dialog can grow but not shrink below
            // it.
            QCOMPARE(dialog.window->minimumSize(), design);
            textBox = dialog.Text1->geometry();
            addButton = dialog.PushButton1->geometry();
            const QPoint datePlace = dialog.DateTimePicker1->pos();
            // After growing by 200×100, the text box grows by the same amount, the Add button
            // moves by that offset, and the date picker stays where it was.
            dialog.window->resize(design + QSize(200, 100));
            QCOMPARE(dialog.Text1->geometry(), textBox.adjusted(0, 0, 200, 100));
            QCOMPARE(dialog.PushButton1->geometry(), addButton.translated(200, 100));
            QCOMPARE(dialog.DateTimePicker1->pos(), datePlace);
        });
        withAddDialog(main, [&](EntryDialogControls& dialog) {
            // A second dialog opens at the enlarged size, so the size is remembered between
            // dialogs.
            QCOMPARE(dialog.window->size(), design + QSize(200, 100));
            QCOMPARE(dialog.PushButton1->geometry(), addButton.translated(200, 100));
        });
        // Removes the remembered size so later tests open at the design size.
        writingSettings().remove(u"entryDialog/size"_s);
    }

    void markdownKeysAndCounts_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectTo");
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("counts");
        // Ctrl+B with "bold" selected (positions 2 to 6) wraps it in `**`. The result "a **bold**
        // word" has 15 characters and 3 words.
        QTest::newRow("bold selection")
            << u"a bold word"_s << 2 << 6 << (Qt::CTRL | Qt::Key_B) << QString()
            << u"a **bold** word"_s << u"3 words, 15 characters"_s;
        QTest::newRow("italic, then typed") << u"x "_s << 2 << 2 << (Qt::CTRL | Qt::Key_I)
                                            << u"it"_s << u"x *it*"_s << u"2 words, 6 characters"_s;
        // Ctrl+2 on a line that already has "# " replaces the marker, giving "## Title\nbody": 13
        // characters. The "##" counts as a word, so there are 3 words.
        QTest::newRow("heading 2")
            << u"# Title\nbody"_s << 3 << 3 << (Qt::CTRL | Qt::Key_2) << QString()
            << u"## Title\nbody"_s << u"3 words, 13 characters"_s;
        // Ctrl+1 on a plain line adds "# ", giving "# one": 5 characters and 2 words.
        QTest::newRow("heading 1") << u"one"_s << 1 << 1 << (Qt::CTRL | Qt::Key_1) << QString()
                                   << u"# one"_s << u"2 words, 5 characters"_s;
    }
    void markdownKeysAndCounts()
    {
        QFETCH(QString, start);
        QFETCH(int, selectFrom);
        QFETCH(int, selectTo);
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(QString, counts);
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        withAddDialog(main, [&](EntryDialogControls& dialog) {
            dialog.Text1->setFocus();
            dialog.Text1->setPlainText(start);
            QTextCursor cursor = dialog.Text1->textCursor();
            cursor.setPosition(selectFrom);
            cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
            dialog.Text1->setTextCursor(cursor);
            // QTest::keyClick takes the key and the modifiers separately, so the combination is
            // split.
            QTest::keyClick(dialog.Text1, keys.key(), keys.keyboardModifiers());
            QTest::keyClicks(dialog.Text1, typed);
            QCOMPARE(dialog.Text1->text(), expected);
            QCOMPARE(statusLine(dialog)->text(), counts);
        });
    }

    void spellingInTheDialog()
    {
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        withAddDialog(main, [&](EntryDialogControls& dialog) {
            QCOMPARE(statusLine(dialog)->text(), u"0 words, 0 characters"_s);
            dialog.Text1->setFocus();
            QTest::keyClicks(dialog.Text1, u"Teh fox jumpd"_s);
            const QTextBlock block = dialog.Text1->document()->firstBlock();
            QStringList underlined;
            // Collects the text of each range in the first block's layout that has the spell-check
            // underline style.
            for (const QTextLayout::FormatRange& range : block.layout()->formats())
                if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                    underlined << block.text().mid(range.start, range.length);
            QCOMPARE(underlined, (QStringList{u"Teh"_s, u"jumpd"_s}));
            screenshot(dialog.window, u"editor-spelling.png"_s);

            QTextCursor inWord(dialog.Text1->document());
            // "Teh fox " is eight characters, so position 10 lies inside "jumpd".
            inWord.setPosition(10);
            const QPoint at = dialog.Text1->cursorRect(inWord).center();
            auto* spelling = dialog.Text1->findChild<BoxSpelling*>();
            QVERIFY(spelling);
            // The menu is owned by the caller, so unique_ptr deletes it at the end of the scope.
            std::unique_ptr<QMenu> menu(spelling->menuAt(at));
            QStringList texts;
            // Five suggestions come first, then the Add to Dictionary action.
            for (QAction* action : menu->actions().mid(0, 6))
                texts << action->text();
            QCOMPARE(texts,
                     (QStringList{u"jumps"_s, u"jump"_s, u"jumped"_s, u"jumpy"_s, u"jump d"_s,
                                  u"Add to Dictionary"_s}));
            // Choosing the third suggestion replaces the misspelled word in the text.
            menu->actions().at(2)->trigger();
            QCOMPARE(dialog.Text1->text(), u"Teh fox jumped"_s);
        });
    }

    void missingDictionaryIsSaidOnce()
    {
        // A language with no dictionary. The setting is removed at the end so later tests check
        // spelling again.
        writingSettings().setValue(u"spelling/language"_s, u"xx_XX"_s);
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        withAddDialog(main, [&](EntryDialogControls& dialog) {
            QCOMPARE(statusLine(dialog)->text(),
                     u"No spelling dictionary for xx_XX: spelling is not checked."_s);
            QTest::keyClicks(dialog.Text1, u"Teh"_s);
            // Once text is typed, the counts replace the notice.
            QCOMPARE(statusLine(dialog)->text(), u"1 word, 3 characters"_s);
        });
        withAddDialog(main, [&](EntryDialogControls& dialog) {
            // The second dialog shows only the counts: the notice appears once, and never as a
            // prompt.
            QCOMPARE(statusLine(dialog)->text(), u"0 words, 0 characters"_s);
        });
        QCOMPARE(main.prompts.asked.size(), 0);
        writingSettings().remove(u"spelling/language"_s);
    }

    void newEntryStartsWithTheTemplate()
    {
        JournalFolder folder;
        const qint64 diary = folder.addJournal(u"Diary"_s);
        folder.addJournal(u"Other"_s);
        // A journal's own template takes precedence over the all-journals one. {weekday} becomes
        // the system locale's name for today.
        EntryTemplates::setTemplate(EntryTemplates::kAllJournals, u"All: {weekday}"_s);
        EntryTemplates::setTemplate(diary, u"Diary of {weekday}\n"_s);
        LoadedMainWindow main(folder);
        const QString weekday = QLocale::system().dayName(QDate::currentDate().dayOfWeek());
        const QStringList expected{u"Diary of "_s + weekday + u'\n', u"All: "_s + weekday};
        // Journal 0, Diary, gets its own template. Journal 1, Other, has none and falls back to
        // the all-journals template.
        for (int journal = 0; journal < 2; ++journal) {
            main.openJournal(journal, QString());
            withAddDialog(main, [&](EntryDialogControls& dialog) {
                QCOMPARE(dialog.Text1->text(), expected[journal]);
            });
        }
        // Only the template, untouched: no draft.
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Drafts"_s), QStringList{u"0"_s});
        // Setting an empty template clears it for later tests.
        EntryTemplates::setTemplate(EntryTemplates::kAllJournals, QString());
        EntryTemplates::setTemplate(diary, QString());
    }
};

QTEST_MAIN(TestEntryEditing)
#include "test_entryediting.moc"

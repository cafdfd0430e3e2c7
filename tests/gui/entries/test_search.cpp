/*
 * Checks the entry search of the main window: a phrase typed into Text2 and a click on PushButton9
 * fill the list with matching entries. Each entry is shown as a line that joins date, time and
 * text with '|'. Each test builds a fresh JournalFolder, fills one journal through fill, drives a
 * LoadedMainWindow over it, and reads the prompts, list, pane and window title back. Data-driven
 * rows cover letter case, blanks, time text, years and misses. The other tests cover the empty
 * phrase, a journal that is not yet open, clicking after no hits, and the marks and caption a
 * search leaves.
 */
#include "core/entries/entrylistmodel.h"
#include "gui/common/windowservices.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

class TestSearch : public QObject {
    Q_OBJECT

    static void fill(JournalFolder& folder, qint64 id)
    {
        folder.addEntry(id, QStringLiteral("2020-12-31"), QStringLiteral("09:00:00"),
                        QStringLiteral("Rain all day"));
        folder.addEntry(id, QStringLiteral("2021-03-01"), QStringLiteral("14:30:00"),
                        QStringLiteral("rain again"));
        folder.addEntry(id, QStringLiteral("2021-03-01"), QStringLiteral("08:15:00"),
                        QStringLiteral("rainy"));
        folder.addEntry(id, QStringLiteral("2022-01-02"), QStringLiteral("07:00:00"),
                        QStringLiteral("sun"));
        folder.addEntry(id, QStringLiteral("2021-05-05"), QStringLiteral("23:00:00"), QString());
    }

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void search_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QStringList>("lines");
        // "Rain all day" is left out, so matching is case-sensitive; the expected lines keep the
        // order in which fill adds the two entries, 2:30 PM before 8:15 AM.
        QTest::newRow("case counts")
            << QStringLiteral("rain")
            << QStringList{QStringLiteral("3/1/2021|2:30:00 PM|rain again"),
                           QStringLiteral("3/1/2021|8:15:00 AM|rainy")};
        // The trailing space is kept in the phrase, so "rainy" no longer matches.
        QTest::newRow("trailing blank")
            << QStringLiteral("rain ")
            << QStringList{QStringLiteral("3/1/2021|2:30:00 PM|rain again")};
        // "PM" is in no entry text yet finds the 2:30 PM entry through its displayed time; the
        // empty-text entry at 11:00:00 PM is absent here and in every other row.
        QTest::newRow("time text only")
            << QStringLiteral("PM")
            << QStringList{QStringLiteral("3/1/2021|2:30:00 PM|rain again")};
        // Only the 2021 entries that have text are found; the 2021-05-05 entry with empty text is
        // not listed.
        QTest::newRow("year") << QStringLiteral("2021")
                              << QStringList{QStringLiteral("3/1/2021|2:30:00 PM|rain again"),
                                             QStringLiteral("3/1/2021|8:15:00 AM|rainy")};
        QTest::newRow("no match") << QStringLiteral("snow") << QStringList{};
        // A tab is not treated as blank: it finds nothing but, unlike the spaces in
        // emptyPhraseAsksForOne, raises no prompt.
        QTest::newRow("tab is text") << QStringLiteral("\t") << QStringList{};
    }

    void search()
    {
        QFETCH(QString, phrase);
        QFETCH(QStringList, lines);
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Diary")));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        main->Text2->setText(phrase);
        click(main->PushButton9);
        QCOMPARE(main.lines(), lines);
        // A search never prompts and leaves the phrase in Text2 as typed.
        QVERIFY(main.prompts.asked.isEmpty());
        QCOMPARE(main->Text2->text(), phrase);
    }

    void emptyPhraseAsksForOne()
    {
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Diary")));
        LoadedMainWindow main(folder);
        // The window must be active for QApplication::focusWidget to report Text2 below.
        main.form().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main.form()));
        main.openJournal(0, QString());
        // Spaces alone count as no phrase: a prompt is shown, focus returns to Text2 and all five
        // entries stay listed.
        main->Text2->setText(QStringLiteral("   "));
        click(main->PushButton9);
        QCOMPARE(main.prompts.messages(),
                 QStringList{QStringLiteral("You forgot to input search entry.")});
        QCOMPARE(main.prompts.asked[0].style, MessageStyle::OkOnly);
        QCOMPARE(main.prompts.asked[0].caption, QStringLiteral("Quillvane"));
        QCOMPARE(QApplication::focusWidget(), main->Text2);
        QCOMPARE(main.lines().size(), 5);
    }

    void searchesAJournalThatIsNotOpen()
    {
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Diary"), QStringLiteral("pw")));
        LoadedMainWindow main(folder);
        // The journal is only chosen, not opened; the search itself checks the password in Text1,
        // case-sensitively, so "PW" is refused.
        main.chooseJournal(0);
        main->Text2->setText(QStringLiteral("sun"));
        main->Text1->setText(QStringLiteral("PW"));
        click(main->PushButton9);
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        main.prompts.clear();
        main->Text1->setText(QStringLiteral("pw"));
        click(main->PushButton9);
        QVERIFY(main.prompts.asked.isEmpty());
        QCOMPARE(main.lines(), QStringList{QStringLiteral("1/2/2022|7:00:00 AM|sun")});
        // Text1 stays enabled after a search has opened the journal with its password.
        QVERIFY(main->Text1->isEnabled());

        // A result line acts as any line: delete takes its whole date.
        main->Text2->setText(QStringLiteral("rainy"));
        click(main->PushButton9);
        // The result list holds only "rainy", yet the pane shows both entries of its date, ordered
        // by time rather than by result order.
        main.clickLine(0);
        QCOMPARE(main->paneText(),
                 QStringLiteral("8:15:00 AM\r\nrainy\r\n\r\n2:30:00 PM\r\nrain again\r\n\r\n"));
    }

    void clickOnTheEmptyListAfterNoHitsEmptiesThePane()
    {
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Diary")));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        // The first line after opening is the earliest entry, of 2020-12-31.
        main.clickLine(0);
        QCOMPARE(main->paneText(), QStringLiteral("9:00:00 AM\r\nRain all day\r\n\r\n"));
        main->Text2->setText(QStringLiteral("snow"));
        click(main->PushButton9);
        // A search with no hits empties the list but leaves the pane as it was; only a click on
        // the empty list area clears it.
        QCOMPARE(main.lines(), QStringList());
        QCOMPARE(main->paneText(), QStringLiteral("9:00:00 AM\r\nRain all day\r\n\r\n"));
        clickEmptyArea(main->ListView1);
        QCOMPARE(main->paneText(), QString());
    }

    void searchSaysHowManyAndMarksThePhrase_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("marked");
        // The caption counts the found entries, singular for one; each row lists the marked texts
        // in pane order, two for "rain" because the pane of 3/1/2021 holds "rainy" and "rain
        // again".
        QTest::newRow("two found")
            << QStringLiteral("rain") << QStringLiteral("Quillvane — 2 entries found")
            << QStringList{QStringLiteral("rain"), QStringLiteral("rain")};
        QTest::newRow("one found")
            << QStringLiteral("again") << QStringLiteral("Quillvane — 1 entry found")
            << QStringList{QStringLiteral("again")};
        QTest::newRow("none found")
            << QStringLiteral("snow") << QStringLiteral("Quillvane — 0 entries found")
            << QStringList{};
    }

    void searchSaysHowManyAndMarksThePhrase()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, caption);
        QFETCH(QStringList, marked);
        JournalFolder folder;
        fill(folder, folder.addJournal(QStringLiteral("Diary")));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        main.searchFor(phrase);
        // QTRY_COMPARE retries while running the event loop, so the title may be set after
        // searchFor returns.
        QTRY_COMPARE(main.form().windowTitle(), caption);
        // With no hits the list is empty and there is no line to click.
        if (!marked.isEmpty())
            main.clickLine(0);
        QStringList marks;
        for (const QTextEdit::ExtraSelection& mark : main->txtJournal->extraSelections())
            marks.append(mark.cursor.selectedText());
        QCOMPARE(marks, marked);
        // The pane's text is not changed by the marks.
        if (!marked.isEmpty())
            QCOMPARE(main->paneText(),
                     QStringLiteral("8:15:00 AM\r\nrainy\r\n\r\n2:30:00 PM\r\nrain again\r\n\r\n"));
        // After PushButton7 the title returns to the bare name and a freshly clicked line carries
        // no marks.
        click(main->PushButton7);
        QTRY_COMPARE(main.form().windowTitle(), QStringLiteral("Quillvane"));
        main.clickLine(0);
        QCOMPARE(main->txtJournal->extraSelections().size(), 0);
    }
};

QTEST_MAIN(TestSearch)
#include "test_search.moc"

/*
 * Pushes hostile strings through every place that takes typed text: a new journal's name and
 * password, the rename answer, an entry and a search phrase. The strings include NUL,
 * bidirectional marks, emoji sequences, SQL and RTF syntax, control characters, very long texts
 * and lone surrogates. A row with a refusal expects exactly that message, with the field's
 * subject, and nothing stored. A row without one expects the text back unchanged from the
 * database, the lists, the pane, the editor and both exports. Further tests call the store
 * directly for the size limit, broken text on each write, and a broken password.
 */
#include "core/entries/entrylistmodel.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/journals/newjournaldialog.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

// Takes an exact count of UTF-16 code units, so embedded NULs and unpaired surrogates reach the
// QString as written instead of being cut off or repaired by a conversion.
QString text16(std::u16string_view units)
{
    // The size comes from the view, not from a terminator: for u"nul\0inside\0" all 11 units are
    // kept.
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// Lines of 100 characters, letters, accents, CJK and emoji.
QString longText(qsizetype size)
{
    // Built once: the sample is padded with dots to 99 UTF-16 units, plus a newline, so each line
    // is exactly 100 units. The emoji counts as two of them.
    static const QString line =
        text16(u"Line é 日記 \U0001F600 {\\par} it's 50% 'quoted' \"x\" ").leftJustified(99, u'.')
        + u'\n';
    QString text;
    text.reserve(size);
    // Only whole lines are appended, so the emoji's surrogate pair is never split. For 100000 that
    // is exactly 1000 lines; for 10 MB (10485760) it is 104857 lines, 10485700 units.
    while (text.size() + line.size() <= size)
        text += line;
    // The rest is filled with 'z' so the length is exactly size: 60 units for the 10 MB row, none
    // for 100000.
    return text + QString(size - text.size(), u'z');
}

// Builds the refusal for a lone surrogate. Position is counted from 1: the rows pass 2 for the
// surrogate at index 1 of x\xD800y.
QString brokenMessage(const QString& subject, int position, const QString& code)
{
    return QStringLiteral("%1 contains an invalid character at position %2 (%3, half of a "
                          "character pair), which cannot be stored. Remove it and try again.")
        .arg(subject, QString::number(position), code);
}

// Rows of hostile texts; refusal is the message a broken text gets, with the
// subject left as %1.
void addTexts(bool lineBreaks, bool tenMegabytes)
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    // A row without a refusal is one the program must accept and keep unchanged.
    auto row = [](const char* name, const QString& text, const QString& refusal = QString()) {
        QTest::newRow(name) << text << refusal;
    };
    row("NUL characters", text16(u"nul\0inside\0"));
    row("right to left", text16(u"שלום עולם \u202Eabc\u202C مرحبا"));
    row("emoji", text16(u"👩‍👩‍👧 🇺🇳 \U0001F600 e\u0301"));
    row("SQL",
        QStringLiteral("'; DROP TABLE Journals; -- \" % _ #2021-08-31# [name] ?1 :a @b $c \\"));
    row("RTF", QStringLiteral("{\\rtf1\\ansi {\\b bold}} \\par \\'e9 \\u1234? {\\*\\x} }{"));
    row("control characters", text16(u"tab\there\x01\x1b[31m\x7f"));
    row("100,000 characters", longText(100000));
    // The subject is the placeholder %1, so once position and code are filled in, each test
    // supplies its own subject with arg, e.g. "The journal name".
    row("lone high surrogate", text16(u"x\xD800y"),
        brokenMessage(QStringLiteral("%1"), 2, QStringLiteral("U+D800")));
    row("lone low surrogate", text16(u"\xDC00x"),
        brokenMessage(QStringLiteral("%1"), 1, QStringLiteral("U+DC00")));
    // Line breaks and the 10 MB text are only offered where asked for: entryText passes both, the
    // single-line fields neither.
    if (lineBreaks)
        row("line breaks", text16(u"one\ntwo\n\nthree\u2029"));
    if (tenMegabytes)
        row("10 MB", longText(10 * 1024 * 1024));
}

// The text of the export's word-processor document: paragraphs, tabs,
// escaped \ { } and \uN? escapes, the only forms the writer uses.
QString rtfText(const QByteArray& rtf)
{
    // The text starts right after the font table closes and ends at the last brace followed by
    // CRLF, which closes the document.
    const QByteArray head = "Arial;}}\r\n";
    qsizetype i = rtf.indexOf(head) + head.size();
    const qsizetype end = rtf.lastIndexOf("}\r\n");
    QString text;
    // Raw CR and LF bytes are layout only and are skipped. Every other plain byte is read as
    // Latin-1, so the comparison can only pass if the writer escapes each non-ASCII unit.
    while (i < end) {
        const char c = rtf.at(i);
        if (c == '\r' || c == '\n') {
            ++i;
        } else if (c != '\\') {
            text += QLatin1Char(c);
            ++i;
        } else if (rtf.mid(i, 4) == "\\par") {
            text += u"\r\n";
            i += 4;
        } else if (rtf.mid(i, 5) == "\\tab ") {
            text += u'\t';
            i += 5;
        } else if (rtf.at(i + 1) == 'u') {
            const qsizetype mark = rtf.indexOf('?', i);
            text += QChar(static_cast<char16_t>(rtf.mid(i + 2, mark - i - 2).toShort()));
            i = mark + 1;
        } else {
            // Any other backslash takes the next byte literally, as with \\, \{ and \}.
            text += QLatin1Char(rtf.at(i + 1));
            i += 2;
        }
    }
    return text;
}

// Makes every line break CRLF, the form \par decodes to. CRLF is folded to LF first so it isn't
// doubled, then lone CR: a\rb\nc\r\nd becomes a\r\nb\r\nc\r\nd.
QString crlfLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

// Exports the chosen journal to .txt and .doc; checks both against the text.
void checkExport(LoadedMainWindow& main, const QString& expected)
{
    // The directory and both exports are deleted when out goes out of scope.
    QTemporaryDir out;
    const QString txt = out.filePath(QStringLiteral("journal.txt"));
    const QString doc = out.filePath(QStringLiteral("journal.doc"));
    // Each click of the export button takes the next queued save answer, so the two clicks write
    // the .txt and then the .doc.
    for (const QString& file : {txt, doc}) {
        main.prompts.saveAnswers = {file};
        click(main->PushButton6);
    }
    // The plain export must be the UTF-8 of the expected text, byte for byte.
    QVERIFY(readBytes(txt) == expected.toUtf8());
    QVERIFY(rtfText(readBytes(doc)) == crlfLines(expected));
}

// Queues act on a zero-delay timer, which only fires once the caller has opened the modal dialog
// and its event loop runs. If act leaves the dialog open, it is rejected so the caller's blocking
// call returns instead of waiting forever.
template <typename Dialog> void whenShown(std::function<void(Dialog&)> act)
{
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // A failed QVERIFY here only returns from the timer lambda; the failure is still recorded
        // against the running test.
        QVERIFY(dialog);
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Recorded boxes, except the rename box: the real input box, with the answer
// pasted into it.
class RealInputBox : public FakePrompts {
public:
    // Calls the recording base first, then queues a paste of pasted and an OK click, then opens
    // the real input dialog and returns its blocking result. The answer thus passes through a real
    // line edit.
    QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                     const QString& start) override
    {
        FakePrompts::inputBox(parent, prompt, title, start);
        // Copied by value so the queued lambda doesn't depend on this object.
        const QString answer = pasted;
        whenShown<QInputDialog>([answer](QInputDialog& dialog) {
            dialog.findChild<QLineEdit*>()->insert(answer);
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        return WidgetPrompts().inputBox(parent, prompt, title, start);
    }
    QString pasted;
};

// Reads the newest entry as stored, chosen by highest entry_id. value(0) gives an empty string
// when there are no entries.
QString entryColumn(JournalFolder& folder)
{
    const QStringList rows =
        folder.rows(QStringLiteral("SELECT entry FROM Entries ORDER BY entry_id DESC LIMIT 1"));
    return rows.value(0);
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void journalName_data() { addTexts(false, false); }
    void journalName()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        JournalFolder folder;
        LoadedMainWindow main(folder);
        // This handler runs inside the new-journal dialog opened by the click below. After OK, the
        // dialog must stay open exactly when the name is refused.
        whenDialogShown<NewJournalControls>("Form2", [&](NewJournalControls& dialog) {
            dialog.Text1->insert(text);
            click(dialog.PushButton1);
            QCOMPARE(dialog.window->isVisible(), !refusal.isEmpty());
        });
        click(main->PushButton1);
        if (!refusal.isEmpty()) {
            // A refusal shows the row's message with this field's subject, as one OK-only box, and
            // adds no journal.
            QCOMPARE(main.prompts.messages(),
                     QStringList{refusal.arg(QStringLiteral("The journal name"))});
            QCOMPARE(main.prompts.asked[0].style, MessageStyle::OkOnly);
            QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Journals")),
                     QStringList{QStringLiteral("0")});
            return;
        }
        QCOMPARE(main.prompts.messages(), QStringList());
        QVERIFY(folder.rows(QStringLiteral("SELECT name FROM Journals")) == QStringList{text});
        QVERIFY(main->Combo1->itemText(0) == text);
        main.chooseJournal(0);
        QCOMPARE(main->Combo1->currentIndex(), 0);
        QCOMPARE(main->Combo1->currentText(), text);
        // A journal without entries exports as its name followed by one blank line. Each of the
        // two exports reports Done.
        checkExport(main, text + u"\r\n\r\n");
        QCOMPARE(main.prompts.messages(),
                 (QStringList{QStringLiteral("Done."), QStringLiteral("Done.")}));
    }

    void password_data() { addTexts(false, false); }
    void password()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        JournalFolder folder;
        LoadedMainWindow main(folder);
        whenDialogShown<NewJournalControls>("Form2", [&](NewJournalControls& dialog) {
            // Text2 and Text3 get the same text, so any refusal can only come from the text
            // itself.
            dialog.Text1->insert(QStringLiteral("Diary"));
            dialog.Text2->insert(text);
            dialog.Text3->insert(text);
            click(dialog.PushButton1);
        });
        click(main->PushButton1);
        if (!refusal.isEmpty()) {
            QCOMPARE(main.prompts.messages(),
                     QStringList{refusal.arg(QStringLiteral("The password"))});
            QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Journals")),
                     QStringList{QStringLiteral("0")});
            return;
        }
        QCOMPARE(main.prompts.messages(), QStringList());
        // A password one unit longer and one unit shorter must both fail. The NUL row's shorter
        // form loses its trailing NUL, so the whole text counts, not a prefix up to the first NUL.
        main.openJournal(0, text + u'x');
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        main.openJournal(0, text.chopped(1));
        QCOMPARE(main.prompts.messages(),
                 (QStringList{QStringLiteral("Invalid Password."),
                              QStringLiteral("Invalid Password.")}));
        // The exact text opens the journal: no third message appears and Text1 is disabled
        // afterwards.
        main.chooseJournal(0);
        main->Text1->insert(text);
        click(main->PushButton7);
        QCOMPARE(main.prompts.messages().size(), 2);
        QVERIFY(!main->Text1->isEnabled());
    }

    void renameAnswer_data() { addTexts(false, false); }
    void renameAnswer()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        // The window is built here so RealInputBox can be passed as its prompts.
        RealInputBox prompts;
        prompts.pasted = text;
        MainWindow window(prompts, portablePaths(folder.path()));
        QVERIFY(window.load());
        MainWindowControls form(window);
        chooseItem(form.Combo1, 0);
        // PushButton8 asks for the new name, and RealInputBox pastes the row's text into the real
        // dialog.
        click(form.PushButton8);
        if (!refusal.isEmpty()) {
            QCOMPARE(prompts.messages(), QStringList{refusal.arg(QStringLiteral("The new name"))});
            QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals")),
                     QStringList{QStringLiteral("Diary")});
            return;
        }
        QCOMPARE(prompts.messages(), QStringList());
        QVERIFY(folder.rows(QStringLiteral("SELECT name FROM Journals")) == QStringList{text});
        QVERIFY(form.Combo1->itemText(0) == text);
    }

    // The longest text kept is one that still syncs; the entry dialog asks
    // the same check before it saves.
    void aTextLongerThanSyncCarriesIsRefused()
    {
        // Sixteen million one-byte units are reported as 16.0 MB and refused. Seven million é are
        // kept, while 5,500,000 日 are refused by the store though they are fewer units. Both
        // results agree with a size counted in UTF-8 bytes: 14,000,000 and 16,500,000.
        QCOMPARE(JournalStore::unstorableText(QString(16 * 1000 * 1000, u'z'),
                                              QStringLiteral("The entry")),
                 QStringLiteral("The entry is too long: Quillvane keeps at most 15.7 MB of text "
                                "in one, and this holds 16.0 MB. Split it into shorter ones and "
                                "try again."));
        QCOMPARE(JournalStore::unstorableText(QString(7 * 1000 * 1000, u'\u00e9'),
                                              QStringLiteral("The entry")),
                 QString());
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        // The store itself throws, so an oversized text is refused on paths other than the dialog
        // too.
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 folder.store().insertEntry(id, QStringLiteral("2021-08-31"),
                                                            QStringLiteral("10:00:00"),
                                                            QString(5500000, u'\u65e5')));
    }

    void entryText_data() { addTexts(true, true); }
    void entryText()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        // Sets a fixed date and time, types the row's text and saves. The dialog must stay open
        // exactly when the text is refused.
        whenDialogShown<EntryDialogControls>("Form3", [&](EntryDialogControls& dialog) {
            dialog.DateTimePicker1->setDate(QDate(2021, 8, 31));
            dialog.DateTimePicker2->setTime(QTime(15, 45, 12));
            dialog.Text1->insertPlainText(text);
            click(dialog.PushButton1);
            QCOMPARE(dialog.window->isVisible(), !refusal.isEmpty());
        });
        click(main->PushButton3);
        if (!refusal.isEmpty()) {
            QCOMPARE(main.prompts.messages(),
                     QStringList{refusal.arg(QStringLiteral("The entry"))});
            QCOMPARE(folder.rows(QStringLiteral("SELECT count(*) FROM Entries")),
                     QStringList{QStringLiteral("0")});
            return;
        }
        // The text box keeps a paragraph break as a line feed.
        const QString stored = QString(text).replace(QChar::ParagraphSeparator, u'\n');
        QCOMPARE(main.prompts.messages(), QStringList());
        // The stored column, the list line, the pane and the editor all carry the stored form
        // exactly.
        QVERIFY(entryColumn(folder) == stored);
        QCOMPARE(main.lines().size(), 1);
        // A list line is date, time and text joined by |, with the date as month/day/year and a
        // 12-hour time.
        QVERIFY(main.lines().at(0) == u"8/31/2021|3:45:12 PM|" + stored);
        // Painting the list viewport must take under 2 s, even for the 10 MB row. The elapsed
        // milliseconds are printed on failure.
        QElapsedTimer painting;
        painting.start();
        main->ListView1->viewport()->repaint();
        QVERIFY2(painting.elapsed() < 2000, qPrintable(QString::number(painting.elapsed())));
        main.clickLine(0);
        // The pane shows the time, a CRLF, the text and a blank line.
        QVERIFY(main->paneText() == u"3:45:12 PM\r\n" + stored + u"\r\n\r\n");
        QString inEditor;
        // Reopens the entry in the editor through PushButton5 and captures what it shows.
        whenDialogShown<EntryDialogControls>(
            "Form3", [&](EntryDialogControls& dialog) { inEditor = dialog.Text1->text(); });
        click(main->PushButton5);
        QVERIFY(inEditor == stored);
        // The export holds the journal name, a blank line, the date, the time, the text and a
        // blank line, each ending in CRLF.
        checkExport(main, u"Diary\r\n\r\n8/31/2021\r\n3:45:12 PM\r\n" + stored + u"\r\n\r\n");
    }

    void searchPhrase_data() { addTexts(false, false); }
    void searchPhrase()
    {
        QFETCH(QString, text);
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        // Broken texts can't be stored, so for them only plain is searched. Valid texts add the
        // text itself, the text with a tail and the text less its last unit.
        QStringList entries{QStringLiteral("plain")};
        if (QStringView(text).isValidUtf16())
            entries += {text, text + u" tail", text.chopped(1)};
        for (const QString& entry : entries)
            folder.addEntry(id, QStringLiteral("2021-08-31"), QStringLiteral("10:00:00"), entry);
        LoadedMainWindow main(folder);
        main.openJournal(0, QString());
        main->Text2->insert(text);
        click(main->PushButton9);
        QStringList found;
        // Expected hits are case-sensitive substring matches. For the SQL row they are the text
        // and the text with a tail, not plain and not the shortened one, so % and _ must be
        // matched literally.
        for (const QString& entry : entries)
            if (entry.contains(text))
                found.append(u"8/31/2021|10:00:00 AM|" + entry);
        // Hits are expected in insertion order. No message may appear, even for a phrase that
        // can't be stored.
        QVERIFY(main.lines() == found);
        QCOMPARE(main.prompts.messages(), QStringList());
    }

    // Whatever the caller, the store never keeps a text it would change.
    void storeRefusesBrokenText()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        // The lone high surrogate is the third unit, hence position 3 in the refusal.
        const QString broken = text16(u"ab\xDBFF");
        const QString refusal =
            brokenMessage(QStringLiteral("The text"), 3, QStringLiteral("U+DBFF"));
        // One call per write: new journal, rename, new entry and entry update. Each must throw the
        // same refusal.
        const std::function<void()> writes[] = {
            [&] { folder.store().insertJournal(broken, QString()); },
            [&] { folder.store().renameJournal(id, broken); },
            [&] {
                folder.store().insertEntry(id, QStringLiteral("2021-08-31"),
                                           QStringLiteral("10:00:00"), broken);
            },
            [&] { folder.store().updateEntry(1, id, QStringLiteral("10:00:00"), broken); },
        };
        for (const auto& write : writes) {
            try {
                write();
                // Reaching here means the write returned without refusing.
                QFAIL("stored");
            } catch (const StoreError& error) {
                QCOMPARE(error.description(), refusal);
            }
        }
        // Neither the journal insert nor the rename changed the journals.
        QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals")),
                 QStringList{QStringLiteral("Diary")});
    }

    // A typed half pair would reach the password hash as "?".
    void brokenPasswordNeverMatches()
    {
        JournalFolder folder;
        // The stored password is the literal x?y, the form a lossy conversion would give the
        // broken one.
        folder.addJournal(QStringLiteral("Diary"), QStringLiteral("x?y"));
        LoadedMainWindow main(folder);
        // The broken password, with U+D800 between x and y, must be refused.
        main.openJournal(0, text16(u"x\xD800y"));
        QCOMPARE(main.prompts.messages(), QStringList{QStringLiteral("Invalid Password.")});
        // Clears what was recorded so the second open is checked on its own.
        main.prompts.clear();
        main.openJournal(0, QStringLiteral("x?y"));
        QCOMPARE(main.prompts.messages(), QStringList());
    }
};

QTEST_MAIN(TestBadInput)
#include "test_badinput.moc"

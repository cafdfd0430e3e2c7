/*
 * Drives the Import… action of the main window: a source file is picked through the open prompt, a
 * journal named through the input prompt and a summary confirmed through a message. A password is
 * also asked where the journal needs one. FakePrompts answers are queued per kind before the
 * action is triggered, and asked() flattens the boxes shown so whole sequences compare at once.
 * The database is checked row by row through kEntryRows, or byte by byte for refusals. For
 * journals with keys, the file is searched to show that no entry text is stored in the clear.
 */
#include "core/crypto/journalcrypto.h"
#include "gui/common/prompts.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QAction>
#include <QComboBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Three entries in a bracketed date and time form cover 12-hour times with AM/PM and a 24-hour
// time without seconds that imports as 13:00:00. They also cover a body line after the first line
// and a second bracket with an impossible date that stays part of the text.
const QByteArray kJrnlText = "[2024-05-01 09:30:00 AM] Title only.\n\n"
                             "[2024-05-01 11:59:00 PM] Starred *\nZ\xc3\xbcrich\n\n"
                             "[2024-05-02 13:00] Bad date? No: [2024-02-30 10:00] is text.\n";

const QString kFilter =
    u"Journals (*.txt *.json *.zip *.md)|*.txt *.json *.zip *.md|All Files (*)|*|"_s;
const QString kIntoPrompt = u"Import into which journal? A name that is new makes a new journal."_s;
// The prompt names Trip, so it fits only the tests that import into Trip.
const QString kNewPasswordPrompt =
    u"Trip will be a new journal. Its password (none: leave it empty):"_s;
// Ordering by entry_id gives the rows in insertion order.
const QString kEntryRows = u"SELECT j.name, e.entry_date, e.entry_time, e.entry FROM Entries e "
                           u"JOIN Journals j USING (journal_id) ORDER BY e.entry_id"_s;

void triggerImport(LoadedMainWindow& main)
{
    // The action is found by object name, and its label is checked before it is triggered.
    auto* action = main.form().findChild<QAction*>(u"importFile"_s);
    QVERIFY(action);
    QCOMPARE(action->text(), u"Import…"_s);
    action->trigger();
}

QStringList asked(const FakePrompts& prompts)
{
    QStringList lines;
    // Each box becomes its kind, caption, text and the style's integer value joined by '|'; an
    // open box has an empty text.
    for (const FakePrompts::Asked& box : prompts.asked)
        lines << box.kind + u'|' + box.caption + u'|' + box.text + u'|'
                + QString::number(int(box.style));
    return lines;
}

} // namespace

// Import… from the tray icon's menu: the source chosen, the journal named,
// what will come in shown and asked about, what came in said.
class TestImportCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void importsIntoANewJournal()
    {
        JournalFolder folder;
        folder.addJournal(u"Diary"_s);
        const QString source = folder.path() + u"/trip.txt"_s;
        writeBytes(source, kJrnlText);
        LoadedMainWindow main(folder);
        main.prompts.openAnswers = {source};
        main.prompts.inputAnswers = {u"Trip"_s};
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        main.prompts.secretAnswers = {u""_s};
        triggerImport(main);

        // The first box is the open dialog, given the import filter.
        QCOMPARE(main.prompts.asked.value(0).filter, kFilter);
        // For a new journal the order is source, journal name, confirmation with count and date
        // range, password, then the closing message; only the confirmation has a non-zero style.
        QCOMPARE(
            asked(main.prompts),
            (QStringList{u"open|Import a journal||0"_s, u"input|Import|"_s + kIntoPrompt + u"|0"_s,
                         u"message|Import|3 entries from 2024-05-01 to 2024-05-02 will be "
                         u"imported into Trip.\n\nImport them?|4"_s,
                         u"secret|Import|"_s + kNewPasswordPrompt + u"|0"_s,
                         u"message|Import|Imported 3 entries into Trip (a new journal).|0"_s}));
        // An empty password answer leaves the stored password empty.
        QCOMPARE(folder.rows(u"SELECT password FROM Journals WHERE name = 'Trip'"_s),
                 QStringList{QString()});
        QCOMPARE(
            folder.rows(kEntryRows),
            (QStringList{u"Trip|2024-05-01|09:30:00|Title only."_s,
                         u"Trip|2024-05-01|23:59:00|Starred *\nZürich"_s,
                         u"Trip|2024-05-02|13:00:00|Bad date? No: [2024-02-30 10:00] is text."_s}));
        // The new journal is listed.
        QCOMPARE(main->Combo1->findText(u"Trip"_s) >= 0, true);

        // Again: nothing more comes in.
        main.prompts.clear();
        main.prompts.openAnswers = {source};
        main.prompts.inputAnswers = {u"Trip"_s};
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        triggerImport(main);
        // The second message is the closing one: the same file again adds nothing and counts the
        // three entries as already there.
        QCOMPARE(main.prompts.messages().value(1),
                 u"Imported 0 entries into Trip; 3 were already there."_s);
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Entries"_s), QStringList{u"3"_s});
    }

    // A new journal given a password gets keys; its entries are written
    // sealed, never in the clear, and its recovery key is shown once. Two
    // passwords that differ write nothing.
    void givesANewJournalAPassword_data()
    {
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("said");
        QTest::newRow("typed twice")
            << u"fog horn"_s << u"Imported 3 entries into Trip (a new journal)."_s;
        QTest::newRow("differing")
            << u"fog"_s << u"The two passwords differ. Nothing was imported."_s;
    }

    void givesANewJournalAPassword()
    {
        QFETCH(QString, again);
        QFETCH(QString, said);
        JournalFolder folder;
        const QString source = folder.path() + u"/trip.txt"_s;
        writeBytes(source, kJrnlText);
        LoadedMainWindow main(folder);
        // The database file is read before the import, so a refused import can be shown to leave
        // it byte-identical.
        const QByteArray before = readBytes(folder.databasePath());
        main.prompts.openAnswers = {source};
        main.prompts.inputAnswers = {u"Trip"_s};
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        main.prompts.secretAnswers = {u"fog horn"_s, again};
        triggerImport(main);
        // The fourth and fifth boxes ask for the password and then for it again.
        QCOMPARE(asked(main.prompts).mid(3, 2),
                 (QStringList{u"secret|Import|"_s + kNewPasswordPrompt + u"|0"_s,
                              u"secret|Import|The password of Trip again:|0"_s}));
        QCOMPARE(main.prompts.messages().last(), said);
        // When the two passwords differ nothing is written and no recovery key is shown.
        if (again != u"fog horn") {
            QCOMPARE(readBytes(folder.databasePath()), before);
            QCOMPARE(main.prompts.recoveryKeys, QStringList());
            return;
        }
        QCOMPARE(main.prompts.recoveryKeys.size(), 1);
        const QByteArray file = readBytes(folder.databasePath());
        // None of the imported texts may appear anywhere in the database file.
        for (const char16_t* text : {u"Title only.", u"Zürich", u"Bad date?"})
            QVERIFY2(!holdsText(file, QString::fromUtf16(text)), "a text written in the clear");
        JournalStore& store = folder.store();
        const JournalRow trip = *store.journalNamed(u"Trip"_s);
        QVERIFY(trip.hasKeys());
        // Unwrapping the journal key with the password and holding it in the store lets
        // forEachEntry read the sealed entries, which come back in import order.
        store.holdKey(trip,
                      *JournalCrypto::unwrapWithPassword(trip.keys.passwordWrap, u"fog horn"_s));
        QStringList texts;
        store.forEachEntry(trip.id, [&](const EntryRow& row) {
            texts << row.entry;
            return true;
        });
        QCOMPARE(texts,
                 (QStringList{u"Title only."_s, u"Starred *\nZürich"_s,
                              u"Bad date? No: [2024-02-30 10:00] is text."_s}));
    }

    // Importing into a journal with a password while another is open: the
    // open one stays open, its texts readable, once the import is done.
    void keepsTheOpenJournalOpen()
    {
        JournalFolder folder;
        JournalStore& setup = folder.store();
        // Both journals are created directly in the store with keys, their password column set to
        // kCheckedByKeys.
        const JournalCrypto::NewKeys diaryKeys = JournalCrypto::createKeys(u"diary"_s);
        const qint64 diary =
            setup.insertJournal(u"Diary"_s, QString::fromUtf16(kCheckedByKeys), diaryKeys.stored);
        setup.insertEntry(diary, u"2024-01-02"_s, u"08:00:00"_s, u"kept open"_s);
        const JournalCrypto::NewKeys privateKeys = JournalCrypto::createKeys(u"secret"_s);
        setup.insertJournal(u"Private"_s, QString::fromUtf16(kCheckedByKeys), privateKeys.stored);
        const QString source = folder.path() + u"/trip.txt"_s;
        writeBytes(source, kJrnlText);
        LoadedMainWindow main(folder);
        main.openJournal(0, u"diary"_s);
        const QStringList open = main.lines();
        QCOMPARE(open, QStringList{u"1/2/2024|8:00:00 AM|kept open"_s});

        main.prompts.clear();
        main.prompts.openAnswers = {source};
        main.prompts.inputAnswers = {u"Private"_s};
        main.prompts.secretAnswers = {u"secret"_s};
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        triggerImport(main);

        QCOMPARE(main.prompts.messages().last(), u"Imported 3 entries into Private."_s);
        // The import leaves Diary chosen in Combo1 and its listed lines unchanged.
        QCOMPARE(main->Combo1->currentText(), u"Diary"_s);
        QCOMPARE(main.lines(), open);
        // Entries imported into Private are sealed as well.
        QVERIFY(!holdsText(readBytes(folder.databasePath()), u"Title only."_s));
    }

    // Refused, declined or cancelled: the file keeps every byte.
    void writesNothingWhenNotAgreed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("lastBox");
        // Each row stops at a different box: a source with no known format, a declined
        // confirmation, and a journal name left unanswered, which leaves the input box last.
        QTest::newRow("malformed") << QByteArray("Hello\n") << QStringList()
                                   << u"message|Import|The format could not be told"_s;
        QTest::newRow("declined") << kJrnlText << QStringList{u"Trip"_s}
                                  << u"message|Import|3 entries from 2024-05-01"_s;
        QTest::newRow("no journal named")
            << kJrnlText << QStringList() << u"input|Import|Import into"_s;
    }

    void writesNothingWhenNotAgreed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, inputs);
        QFETCH(QString, lastBox);
        JournalFolder folder;
        folder.addEntry(folder.addJournal(u"Diary"_s), u"2024-01-02"_s, u"08:00:00"_s, u"kept"_s);
        const QString source = folder.path() + u"/notes.txt"_s;
        writeBytes(source, bytes);
        LoadedMainWindow main(folder);
        const QByteArray before = readBytes(folder.databasePath());
        main.prompts.openAnswers = {source};
        main.prompts.inputAnswers = inputs;
        main.prompts.messageAnswers = {MessageAnswer::No};
        triggerImport(main);
        const QStringList boxes = asked(main.prompts);
        // The source's path is known only at run time, so the expected start of the format message
        // is rewritten here to begin with it.
        QVERIFY2(
            boxes.last().startsWith(lastBox.replace(u"The format could not be told"_s,
                                                    source + u": the format could not be told"_s)),
            qPrintable(boxes.last()));
        // Whatever the stop, the database file keeps every byte.
        QCOMPARE(readBytes(folder.databasePath()), before);
    }

    // A journal with a password that is not open: its password is asked; a
    // wrong one writes nothing.
    void asksForTheJournalsPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("count");
        QTest::newRow("right") << u"secret"_s << u"Imported 3 entries into Private."_s << u"3"_s;
        QTest::newRow("wrong")
            << u"guess"_s << u"That is not the password of the journal; nothing was imported."_s
            << u"0"_s;
    }

    void asksForTheJournalsPassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, said);
        QFETCH(QString, count);
        JournalFolder folder;
        // Private has keys made for "secret" and is not open, so the import must ask for its
        // password.
        JournalCrypto::NewKeys keys = JournalCrypto::createKeys(u"secret"_s);
        folder.store().insertJournal(u"Private"_s, QString::fromUtf16(kCheckedByKeys), keys.stored);
        const QString source = folder.path() + u"/trip.txt"_s;
        writeBytes(source, kJrnlText);
        LoadedMainWindow main(folder);
        main.prompts.openAnswers = {source};
        main.prompts.inputAnswers = {u"Private"_s};
        main.prompts.secretAnswers = {password};
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        triggerImport(main);
        // The fourth box asks for the password of Private.
        QCOMPARE(asked(main.prompts).value(3), u"secret|Import|The password of Private:|0"_s);
        QCOMPARE(main.prompts.messages().last(), said);
        // A wrong password adds no entries; either way no imported text is found in the clear.
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Entries"_s), QStringList{count});
        QVERIFY(!holdsText(readBytes(folder.databasePath()), u"Title only."_s));
    }
};

QTEST_MAIN(TestImportCommand)
#include "test_importcommand.moc"

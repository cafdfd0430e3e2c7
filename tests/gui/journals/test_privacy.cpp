// Entries of a journal with a password are kept in the file only as
// authenticated ciphertext; everything the user sees stays as it was.
#include "core/crypto/journalcrypto.h"
#include "core/journals/passwords.h"
#include "core/store/backups.h"
#include "core/store/schema.h"
#include "gui/common/windowservices.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeEdit>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Texts that the later checks require never to appear in the file's bytes. kFirst includes
// non-ASCII characters, so multibyte UTF-8 text is covered as well.
const QString kPassword = u"Tide tables 1907"_s;
const QString kFirst = u"Lighthouse keeper's log: storm at dusk, É日記"_s;
const QString kEdited = u"Lighthouse keeper's log, edited: calm sea"_s;
const QString kBlind = u"Blind note about the harbour master"_s;
const QString kDoomed = u"Doomed words that were deleted"_s;

void newJournal(LoadedMainWindow& main, const QString& name, const QString& password)
{
    // The handler is armed first and fires when PushButton1 of the main window opens "Form2". The
    // password goes into both Text2 and Text3, so the two always match.
    whenDialogShown<NewJournalControls>("Form2", [&](NewJournalControls& dialog) {
        dialog.Text1->setText(name);
        dialog.Text2->setText(password);
        dialog.Text3->setText(password);
        click(dialog.PushButton1);
    });
    click(main->PushButton1);
}

void saveEntry(QPushButton* button, const QDate& date, const QTime& time, const QString& text)
{
    whenDialogShown<EntryDialogControls>("Form3", [&](EntryDialogControls& dialog) {
        // The date is set only when the picker is enabled. The edit below passes a null QDate and
        // relies on the picker being disabled there, so the entry keeps its date.
        if (dialog.DateTimePicker1->isEnabled())
            dialog.DateTimePicker1->setDate(date);
        dialog.DateTimePicker2->setTime(time);
        dialog.Text1->setText(text);
        click(dialog.PushButton1);
    });
    click(button);
}

// The first byte of each entry of a journal, as stored: F8 under the data key,
// F9 sealed, anything else plain text.
QStringList entryForms(JournalFolder& folder, const QString& journal)
{
    // Ordering by entry_date, then entry_id, gives the order that the expected lists follow. Two
    // entries on the same date appear in the order they were inserted.
    return folder.rows(u"SELECT hex(substr(e.entry, 1, 1)) FROM Entries e JOIN Journals j "
                       u"USING (journal_id) WHERE j.name = '"_s
                       + journal + u"' ORDER BY e.entry_date, e.entry_id"_s);
}

// The database file and its rollback journal, as one run of bytes.
QByteArray fileBytes(JournalFolder& folder)
{
    QByteArray bytes = readBytes(folder.databasePath());
    // When SQLite's rollback journal file is present, its bytes are appended, so a secret left
    // only in that file is caught as well.
    if (QFile::exists(folder.databasePath() + u"-journal"))
        bytes += readBytes(folder.databasePath() + u"-journal");
    return bytes;
}

// A journal with keys and three entries written under its data key.
qint64 keyedJournal(JournalStore& store, const QString& name, const QString& password)
{
    // createKeys yields both the stored form and the keys themselves. The stored form is inserted
    // with kCheckedByKeys in the password column. Holding the data key makes the three insertEntry
    // calls write under it, and forgetKey afterwards leaves the store holding no key.
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
    store.insertJournal(name, QString::fromUtf16(kCheckedByKeys), keys.stored);
    const JournalRow journal = *store.journalNamed(name);
    store.holdKey(journal, std::move(keys.keys.dataKey));
    store.insertEntry(journal.id, u"2021-08-31"_s, u"09:00:00"_s, name + u" one"_s);
    store.insertEntry(journal.id, u"2021-09-01"_s, u"10:00:00"_s, name + u" two"_s);
    store.insertEntry(journal.id, u"2021-09-02"_s, u"11:00:00"_s, name + u" three"_s);
    store.forgetKey();
    return journal.id;
}

// A file of the first format: no key columns.
void createFirstFormat(const QString& path)
{
    // user_version 1 marks this first schema. Loading such a file raises it to
    // JournalSchema::kUserVersion, as firstFormatIsUpgradedAndEncryptedAtTheFirstCheck checks.
    execSql(path,
            u"CREATE TABLE Journals (journal_id INTEGER PRIMARY KEY AUTOINCREMENT, name "
            u"TEXT NOT NULL, password TEXT NOT NULL DEFAULT '');"
            u"CREATE TABLE Entries (entry_id INTEGER PRIMARY KEY AUTOINCREMENT, journal_id "
            u"INTEGER NOT NULL, entry_date TEXT NOT NULL, entry_time TEXT NOT NULL, entry "
            u"TEXT);"
            u"CREATE INDEX Entries_by_journal_date ON Entries (journal_id, entry_date, "
            u"entry_time);"
            u"CREATE VIEW qryJournals AS SELECT journal_id, entry_date, entry_time, entry "
            u"FROM Entries;"
            u"PRAGMA user_version = 1;"_s);
}

} // namespace

class TestPrivacy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        // Makes the dialogs Qt widgets, so whenDialogShown and the fixture can reach their
        // controls.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void entriesAreCiphertextWhateverHappens();
    void wrongPasswordUnwrapsNothing();
    void alteredRowsAreReportedOnce_data();
    void alteredRowsAreReportedOnce();
    void tamperedFiles_data();
    void tamperedFiles();
    void closeJournalForgetsTheKey();
    void firstFormatIsUpgradedAndEncryptedAtTheFirstCheck();
    void killedMigrationLeavesAWholeJournal();
};

void TestPrivacy::entriesAreCiphertextWhateverHappens()
{
    JournalFolder folder;
    // Three kinds of journal share the file. "Open diary" has no password, Legacy has its password
    // stored through Passwords::storedValueFor, and Keeper is created through the window below.
    const qint64 open = folder.addJournal(u"Open diary"_s);
    folder.addEntry(open, u"2021-01-01"_s, u"08:00:00"_s, u"public words anyone may read"_s);
    const qint64 legacy =
        folder.addJournalStoredAs(u"Legacy"_s, Passwords::storedValueFor(u"old pw"_s));
    folder.addEntry(legacy, u"2020-02-02"_s, u"07:00:00"_s, u"Legacy secret words"_s);
    LoadedMainWindow main(folder);
    newJournal(main, u"Keeper"_s, kPassword);
    // Creating Keeper through the window hands exactly one recovery key to the user.
    QCOMPARE(main.prompts.recoveryKeys.size(), 1);
    const int keeper = main->Combo1->findText(u"Keeper"_s);

    // Add, then edit, with the journal open.
    main.openJournal(keeper, kPassword);
    saveEntry(main->PushButton3, QDate(2021, 8, 31), QTime(15, 45, 12), kFirst);
    // kDoomed is saved and then deleted, so the final byte search also shows that deleted text
    // leaves no plaintext behind.
    saveEntry(main->PushButton3, QDate(2021, 9, 30), QTime(9, 0), kDoomed);
    QCOMPARE(
        main.lines(),
        (QStringList{u"8/31/2021|3:45:12 PM|"_s + kFirst, u"9/30/2021|9:00:00 AM|"_s + kDoomed}));
    main.clickLine(0);
    // Edits the first line, changing only the time, from 3:45:12 PM to 4:00 PM, and the text. The
    // date stays 8/31/2021.
    saveEntry(main->PushButton5, {}, QTime(16, 0), kEdited);
    // Delete the second date.
    main.clickLine(1);
    main.prompts.messageAnswers = {MessageAnswer::Yes};
    click(main->PushButton4);
    QCOMPARE(main.lines(), QStringList{u"8/31/2021|4:00:00 PM|"_s + kEdited});

    // A blind add: the journal chosen, no password typed. The entry is sealed;
    // the reload after it asks for the password.
    main.chooseJournal(keeper);
    main.prompts.clear();
    saveEntry(main->PushButton3, QDate(2021, 8, 31), QTime(18, 0), kBlind);
    // This message comes from the reload with no password typed, not from the save. The save
    // succeeded, as the F9 row on the next line shows.
    QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
    // Both entries are dated 8/31/2021, so ordering by entry_id puts the blind 6 PM entry second,
    // after the edited one stored under the data key.
    QCOMPARE(entryForms(folder, u"Keeper"_s), (QStringList{u"F8"_s, u"F9"_s}));

    // The next open lists it and stores it under the data key.
    main.prompts.clear();
    main.openJournal(keeper, kPassword);
    QVERIFY(main.prompts.asked.isEmpty());
    QCOMPARE(
        main.lines(),
        (QStringList{u"8/31/2021|4:00:00 PM|"_s + kEdited, u"8/31/2021|6:00:00 PM|"_s + kBlind}));
    QCOMPARE(entryForms(folder, u"Keeper"_s), (QStringList{u"F8"_s, u"F8"_s}));
    // Re-storing the sealed entry leaves the journal's sealed_entries column at 0.
    QCOMPARE(folder.rows(u"SELECT sealed_entries FROM Journals WHERE name = 'Keeper'"_s),
             QStringList{u"0"_s});

    // Everything the user sees, exactly.
    main.clickLine(0);
    // The pane shows each entry of the clicked day as its time, CRLF, its text and a blank line.
    QCOMPARE(main->paneText(),
             u"4:00:00 PM\r\n"_s + kEdited + u"\r\n\r\n6:00:00 PM\r\n"_s + kBlind + u"\r\n\r\n"_s);
    QString inEditor;
    whenDialogShown<EntryDialogControls>(
        "Form3", [&](EntryDialogControls& dialog) { inEditor = dialog.Text1->text(); });
    click(main->PushButton5);
    QCOMPARE(inEditor, kEdited);
    main->Text2->setText(u"harbour"_s);
    // Searching for "harbour" keeps only kBlind, so the search runs over decrypted text.
    click(main->PushButton9);
    QCOMPARE(main.lines(), QStringList{u"8/31/2021|6:00:00 PM|"_s + kBlind});
    QTemporaryDir out;
    // Each click consumes the next queued path. The .txt export is compared byte for byte, CRLF
    // endings included; the .doc export is only checked to contain kBlind.
    main.prompts.saveAnswers = {out.filePath(u"keeper.txt"_s), out.filePath(u"keeper.doc"_s)};
    click(main->PushButton6);
    click(main->PushButton6);
    QCOMPARE(readBytes(out.filePath(u"keeper.txt"_s)),
             (u"Keeper\r\n\r\n8/31/2021\r\n4:00:00 PM\r\n"_s + kEdited
              + u"\r\n\r\n8/31/2021\r\n6:00:00 PM\r\n"_s + kBlind + u"\r\n\r\n"_s)
                 .toUtf8());
    QVERIFY(readBytes(out.filePath(u"keeper.doc"_s)).contains(kBlind.toUtf8()));

    // A journal from an older file: encrypted at its first successful check.
    main.openJournal(main->Combo1->findText(u"Legacy"_s), u"old pw"_s);
    QCOMPARE(main.lines(), QStringList{u"2/2/2020|7:00:00 AM|Legacy secret words"_s});
    QCOMPARE(entryForms(folder, u"Legacy"_s), QStringList{u"F8"_s});
    QCOMPARE(main.prompts.recoveryKeys.size(), 2);

    // The window is closed first, so the bytes searched are those it leaves in the file.
    main.form().close();
    const QByteArray bytes = fileBytes(folder);
    // Both passwords are searched for as well, the legacy one included, and none of these texts
    // may appear in the clear.
    for (const QString& secret :
         {kFirst, kEdited, kBlind, kDoomed, u"Legacy secret words"_s, kPassword, u"old pw"_s})
        QVERIFY2(!holdsText(bytes, secret), qPrintable(secret));
    // The journal without a password stays readable by any tool.
    QVERIFY(holdsText(bytes, u"public words anyone may read"_s));
}

void TestPrivacy::wrongPasswordUnwrapsNothing()
{
    JournalFolder folder;
    keyedJournal(folder.store(), u"Keeper"_s, kPassword);
    LoadedMainWindow main(folder);
    // Differs from kPassword only in the case of its first letter. The journal stays closed and
    // lists nothing.
    main.openJournal(0, u"tide tables 1907"_s);
    QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
    QVERIFY(main.lines().isEmpty());
    main.prompts.clear();
    main.openJournal(0, kPassword);
    // With the right password, no box at all is shown and the three entries from keyedJournal are
    // listed in date order.
    QVERIFY(main.prompts.asked.isEmpty());
    QCOMPARE(
        main.lines(),
        (QStringList{u"8/31/2021|9:00:00 AM|Keeper one"_s, u"9/1/2021|10:00:00 AM|Keeper two"_s,
                     u"9/2/2021|11:00:00 AM|Keeper three"_s}));
}

void TestPrivacy::alteredRowsAreReportedOnce_data()
{
    QTest::addColumn<QString>("alteration");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("reported");
    // Each row alters one of Keeper's rows. It expects that entry to be left out of the list and a
    // single report naming its date and time.
    const QString report = u"The entry of %1 cannot be read: it was changed or damaged outside "
                           u"Quillvane, or belongs to another journal. The other entries are "
                           u"shown; the damaged one was left as it is."_s;
    // Keeper's entries are 1 to 3, Other's 4 to 6, on the same dates and times.
    QTest::newRow("copied to another date")
        << u"UPDATE Entries SET entry = (SELECT entry FROM Entries WHERE entry_id = 1) "
           u"WHERE entry_id = 2"_s
        << QStringList{u"8/31/2021|9:00:00 AM|Keeper one"_s, u"9/2/2021|11:00:00 AM|Keeper three"_s}
        << report.arg(u"9/1/2021 at 10:00:00 AM"_s);
    // Entry 5 is Other's second entry, with the same date, time and password, yet it is still
    // refused in Keeper's row.
    QTest::newRow("from another journal")
        << u"UPDATE Entries SET entry = (SELECT entry FROM Entries WHERE entry_id = 5) "
           u"WHERE entry_id = 2"_s
        << QStringList{u"8/31/2021|9:00:00 AM|Keeper one"_s, u"9/2/2021|11:00:00 AM|Keeper three"_s}
        << report.arg(u"9/1/2021 at 10:00:00 AM"_s);
    // The "flip" placeholder is replaced in the test by a blob with one bit changed.
    QTest::newRow("one bit flipped")
        << u"flip"_s
        << QStringList{u"8/31/2021|9:00:00 AM|Keeper one"_s, u"9/1/2021|10:00:00 AM|Keeper two"_s}
        << report.arg(u"9/2/2021 at 11:00:00 AM"_s);
}

void TestPrivacy::alteredRowsAreReportedOnce()
{
    QFETCH(QString, alteration);
    QFETCH(QStringList, listed);
    QFETCH(QString, reported);
    JournalFolder folder;
    keyedJournal(folder.store(), u"Keeper"_s, kPassword);
    keyedJournal(folder.store(), u"Other"_s, kPassword);
    if (alteration == u"flip") {
        // Entry 3 is read as hex, the lowest bit of its byte at index 30 is flipped, and it is
        // written back as an X'…' blob literal. The stored blob therefore has to be longer than 30
        // bytes.
        QByteArray entry =
            QByteArray::fromHex(folder.rows(u"SELECT hex(entry) FROM Entries WHERE entry_id = 3"_s)
                                    .value(0)
                                    .toLatin1());
        entry[30] = char(entry[30] ^ 1);
        alteration = u"UPDATE Entries SET entry = X'"_s + QString::fromLatin1(entry.toHex())
            + u"' WHERE entry_id = 3"_s;
    }
    folder.exec(alteration);
    // A snapshot of the file after the alteration. The comparison at the end shows that reading
    // and reporting leave the damaged row, and the rest of the file, byte for byte as they were.
    const QByteArray altered = readBytes(folder.databasePath());

    LoadedMainWindow main(folder);
    main.openJournal(main->Combo1->findText(u"Keeper"_s), kPassword);
    QCOMPARE(main.lines(), listed);
    // Only one message, even for a list that is read more than once, hence "reported once".
    QCOMPARE(main.prompts.messages().size(), 1);
    QVERIFY2(main.prompts.messages()[0].startsWith(reported + u"\r\nin "_s),
             qPrintable(main.prompts.messages()[0]));
    // The report also carries text saying where it was raised, after the known part.
    QVERIFY(main.prompts.messages()[0].contains(u".Form1.listJournalEntries at line 116\r\r"_s));
    main.form().close();
    QCOMPARE(readBytes(folder.databasePath()), altered);
}

namespace {

// The same wording as the report in alteredRowsAreReportedOnce_data. It is used here for the
// entries found unreadable at open.
const QString kUnreadable = u"The entry of %1 cannot be read: it was changed or damaged outside "
                            u"Quillvane, or belongs to another journal. The other entries are "
                            u"shown; the damaged one was left as it is."_s;

// Types a text into a new entry of the chosen journal, without its password,
// and saves it. Returns what the dialog still holds when the save was
// refused (the dialog then stays open), else nothing.
std::optional<QString> blindAdd(LoadedMainWindow& main, const QString& text)
{
    std::optional<QString> kept;
    // All steps run inside the dialog handler. After the save click, a still-visible Text1 is how
    // a refusal is told apart from a save. The fixed time 12:00:00 lets later queries find this
    // entry.
    whenDialogShown<EntryDialogControls>("Form3", [&](EntryDialogControls& dialog) {
        dialog.DateTimePicker1->setDate(QDate(2021, 9, 3));
        dialog.DateTimePicker2->setTime(QTime(12, 0));
        dialog.Text1->setText(text);
        click(dialog.PushButton1);
        if (dialog.Text1->isVisible())
            kept = dialog.Text1->text();
    });
    click(main->PushButton3);
    return kept;
}

} // namespace

// Files changed by someone who can write them, as such a person would do it
// with the sqlite3 tool: what the program reports, what it lists, and that
// nothing the user types is written in the clear.
void TestPrivacy::tamperedFiles_data()
{
    QTest::addColumn<QString>("alteration");
    QTest::addColumn<bool>("blindAddRefused");
    QTest::addColumn<QStringList>("reportedAtOpen");
    QTest::addColumn<QStringList>("listed");
    const QString one = u"8/31/2021|9:00:00 AM|Keeper one"_s;
    const QString two = u"9/1/2021|10:00:00 AM|Keeper two"_s;
    const QString three = u"9/2/2021|11:00:00 AM|Keeper three"_s;
    const QString blind = u"9/3/2021|12:00:00 PM|"_s + kBlind;
    // With no public key there is nothing to seal to, so the blind add is refused. Opening with
    // the password then puts the key back and reports doing so.
    QTest::newRow("public key emptied")
        << u"UPDATE Journals SET public_key = NULL"_s << true
        << QStringList{u"The public key of this journal was missing or damaged in the file. "
                       u"Quillvane put it back."_s}
        << QStringList{one, two, three};
    // The "swap" placeholder becomes an UPDATE that writes the intruder's public key. The blind
    // add is sealed to that key and is reported as unreadable at open.
    QTest::newRow("public key swapped")
        << u"swap"_s << false
        << QStringList{u"The public key of this journal was changed outside Quillvane, so that "
                       u"entries added without the password could be read with another key. "
                       u"Quillvane put the journal's own key back. One entry added without the "
                       u"password while the other key was in place cannot be read here, and "
                       u"whoever changed the file may be able to read it."_s,
                       kUnreadable.arg(u"9/3/2021 at 12:00:00 PM"_s)}
        << QStringList{one, two, three};
    // No report and every entry listed, the blind one included. The test also checks that an
    // emptied password column still lets no password in.
    QTest::newRow("password column emptied")
        << u"UPDATE Journals SET password = ''"_s << false << QStringList{}
        << QStringList{one, two, three, blind};
    // A text value where a ciphertext belongs is reported like any unreadable entry and is left
    // out of the list.
    QTest::newRow("plain text in place of a ciphertext")
        << u"UPDATE Entries SET entry = 'Forged plain words' WHERE entry_id = 2"_s << false
        << QStringList{kUnreadable.arg(u"9/1/2021 at 10:00:00 AM"_s)}
        << QStringList{one, three, blind};
    // Anyone who has the public key can seal an entry: not detected.
    QTest::newRow("entry sealed by someone else")
        << u"forge"_s << false << QStringList{}
        << QStringList{one, two, three, blind, u"9/4/2021|8:00:00 AM|Forged sealed words"_s};
}

void TestPrivacy::tamperedFiles()
{
    QFETCH(QString, alteration);
    QFETCH(bool, blindAddRefused);
    QFETCH(QStringList, reportedAtOpen);
    QFETCH(QStringList, listed);
    JournalFolder folder;
    const qint64 keeper = keyedJournal(folder.store(), u"Keeper"_s, kPassword);
    // Hex of the genuine public key. It is compared at the end to show that the journal's own key
    // is back whatever the row changed.
    const QString genuineKey = folder.rows(u"SELECT hex(public_key) FROM Journals"_s).value(0);
    // A second set of keys. Its public key is swapped into the file, and its secret key later
    // opens the blind entry.
    const JournalCrypto::NewKeys intruder = JournalCrypto::createKeys(u"intruder"_s);
    if (alteration == u"swap") {
        alteration = u"UPDATE Journals SET public_key = X'"_s
            + QString::fromLatin1(intruder.stored.publicKey.toHex()) + u"'"_s;
    } else if (alteration == u"forge") {
        // Sealing takes only the public key, the journal id, and the date and time. This is why
        // the forgery needs no password.
        const QByteArray forged = JournalCrypto::sealEntry(
            QByteArray::fromHex(genuineKey.toLatin1()), JournalCrypto::FirstKeyVersion, keeper,
            u"2021-09-04"_s, u"08:00:00"_s, "Forged sealed words");
        alteration = u"INSERT INTO Entries (journal_id, entry_date, entry_time, entry) VALUES ("_s
            + QString::number(keeper) + u", '2021-09-04', '08:00:00', X'"_s
            + QString::fromLatin1(forged.toHex()) + u"')"_s;
    }
    folder.exec(alteration);

    LoadedMainWindow main(folder);
    // The journal is chosen but not opened, so blindAdd runs with no key held.
    main.chooseJournal(0);
    const std::optional<QString> kept = blindAdd(main, kBlind);
    if (blindAddRefused) {
        QCOMPARE(kept, std::optional(kBlind));
        QCOMPARE(main.prompts.messages().size(), 1);
        const QString refusal =
            u"The entry cannot be stored encrypted: this journal's public key is missing or "
            u"damaged in the file. Type the journal's password and try again; Quillvane then "
            u"puts the key back. Nothing was saved."_s;
        QVERIFY2(main.prompts.messages()[0].startsWith(refusal + u"\r\nin "_s),
                 qPrintable(main.prompts.messages()[0]));
        QVERIFY(main.prompts.messages()[0].contains(u"Form3.PushButton1_Click at line 104"_s));
        // Still the three rows that keyedJournal wrote, so the refused save stored nothing.
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Entries"_s), QStringList{u"3"_s});
    } else {
        QCOMPARE(kept, std::nullopt);
        // Stored sealed; the list's reload asks for the password.
        QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
        // The blind entry is found by its 12:00:00 time. Its first byte F9 marks it as sealed.
        QCOMPARE(folder.rows(u"SELECT hex(substr(entry, 1, 1)) FROM Entries WHERE entry_time = "
                             u"'12:00:00'"_s),
                 QStringList{u"F9"_s});
    }
    // Only the emptied-password row gets here. Any text must still be refused, and nothing may be
    // listed.
    if (alteration.startsWith(u"UPDATE Journals SET password"_s)) {
        main.prompts.clear();
        main.openJournal(0, u"anything at all"_s);
        QCOMPARE(main.prompts.messages(), QStringList{u"Invalid Password."_s});
        QVERIFY(main.lines().isEmpty());
    }

    main.prompts.clear();
    main.openJournal(0, kPassword);
    const QStringList reported = main.prompts.messages();
    QCOMPARE(reported.size(), reportedAtOpen.size());
    // Compared by prefix, because each message may carry location text after its known part.
    for (qsizetype i = 0; i < reported.size(); ++i)
        QVERIFY2(reported[i].startsWith(reportedAtOpen[i]), qPrintable(reported[i]));
    QCOMPARE(main.lines(), listed);
    // The journal's own public key is back, in a wrap that binds it.
    QCOMPARE(folder.rows(u"SELECT hex(public_key) FROM Journals"_s), QStringList{genuineKey});
    if (alteration.contains(u"public_key"_s)) {
        // For the two public_key rows, a new blind add has to be sealed to the restored key. The
        // NULL row had no sealed entry before, which gives 1. The swap row keeps its unreadable
        // blind entry, which gives 2.
        click(main->PushButton10); // closed: the next entry is sealed to the key put back
        main.prompts.clear();
        QCOMPARE(blindAdd(main, u"After the repair"_s), std::nullopt);
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Entries WHERE substr(entry, 1, 1) = X'F9'"_s),
                 QStringList{alteration.contains(u"NULL"_s) ? u"1"_s : u"2"_s});
    }
    // Only the swap row wrote the intruder's key into alteration, so only that row reaches this
    // check.
    if (alteration.contains(QString::fromLatin1(intruder.stored.publicKey.toHex()))) {
        // What the message warns of: the intruder's key opens the entry.
        const QByteArray sealed = QByteArray::fromHex(
            folder.rows(u"SELECT hex(entry) FROM Entries WHERE entry_time = '12:00:00'"_s)
                .value(0)
                .toLatin1());
        // openSealedEntry gets the intruder's keys, a binding built from the journal id and the
        // sync_id read from SyncJournals, and the blind entry's date and time.
        const JournalCrypto::JournalBinding binding(
            keeper,
            QByteArray::fromHex(
                folder
                    .rows(u"SELECT hex(sync_id) FROM SyncJournals WHERE journal_id = "_s
                          + QString::number(keeper))
                    .value(0)
                    .toLatin1()));
        QCOMPARE(JournalCrypto::openSealedEntry(intruder.keys.secretKey, intruder.stored.publicKey,
                                                binding, u"2021-09-03"_s, u"12:00:00"_s, sealed),
                 std::optional(kBlind.toUtf8()));
    }
    main.form().close();
    // In every row, whether the blind add was refused or stored, neither typed text may be left in
    // the file in the clear.
    QVERIFY(!holdsText(fileBytes(folder), kBlind));
    QVERIFY(!holdsText(fileBytes(folder), u"After the repair"_s));
}

// A closed journal's key is gone: an entry added afterwards without the
// password can only be sealed.
void TestPrivacy::closeJournalForgetsTheKey()
{
    JournalFolder folder;
    keyedJournal(folder.store(), u"Keeper"_s, kPassword);
    LoadedMainWindow main(folder);
    main.openJournal(0, kPassword);
    QCOMPARE(main.lines().size(), 3);
    // PushButton10 closes the journal and clears Text1. The next blind add then has no data key
    // and lands as F9 after the three F8 rows.
    click(main->PushButton10);
    QVERIFY(main->Text1->text().isEmpty());
    QCOMPARE(blindAdd(main, kBlind), std::nullopt);
    QCOMPARE(entryForms(folder, u"Keeper"_s), (QStringList{u"F8"_s, u"F8"_s, u"F8"_s, u"F9"_s}));
}

void TestPrivacy::firstFormatIsUpgradedAndEncryptedAtTheFirstCheck()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Journal.mdb"_s);
    createFirstFormat(path);
    const QString hash = Passwords::storedValueFor(u"pw two"_s);
    // Journal 1 has its password in the clear, journal 2 has it stored through storedValueFor, and
    // journal 3 has none. Each is given entries with known texts.
    execSql(path,
            u"INSERT INTO Journals VALUES (1, 'Plain', 'pw one');"
            u"INSERT INTO Journals VALUES (2, 'Hashed', '"_s
                + hash
                + u"');"
                  u"INSERT INTO Journals VALUES (3, 'Open', '');"
                  u"INSERT INTO Entries VALUES (1, 1, '2021-01-01', '01:00:00', 'plain a');"
                  u"INSERT INTO Entries VALUES (2, 1, '2021-01-02', '02:00:00', 'plain b');"
                  u"INSERT INTO Entries VALUES (3, 2, '2021-01-03', '03:00:00', 'hashed c');"
                  u"INSERT INTO Entries VALUES (4, 3, '2021-01-04', '04:00:00', 'open d');"_s);

    FakePrompts prompts;
    {
        MainWindow window(prompts, portablePaths(dir.path()));
        // Loading upgrades the schema at once, but Plain and Open keep a NULL key_wrap until a
        // check. Plain also keeps "pw one" in its password column until then.
        QVERIFY(window.load());
        MainWindowControls ui(window);
        QCOMPARE(queryRows(path, u"PRAGMA user_version"_s),
                 QStringList{QString::number(JournalSchema::kUserVersion)});
        QCOMPARE(queryRows(path,
                           u"SELECT name, password, key_wrap IS NULL FROM Journals "
                           u"WHERE journal_id <> 2 ORDER BY journal_id"_s),
                 (QStringList{u"Plain|pw one|1"_s, u"Open||1"_s}));
        // Chooses the journal, types the password, clicks PushButton7 and returns the entry texts
        // as the list shows them.
        const auto open = [&](const QString& name, const QString& password) {
            chooseItem(ui.Combo1, ui.Combo1->findText(name));
            ui.Text1->setText(password);
            click(ui.PushButton7);
            QStringList lines;
            for (int row = 0; row < ui.entryList().lineCount(); ++row)
                lines.append(ui.entryList().entryText(row));
            return lines;
        };
        QCOMPARE(open(u"Plain"_s, u"pw one"_s), (QStringList{u"plain a"_s, u"plain b"_s}));
        QCOMPARE(open(u"Hashed"_s, u"pw two"_s), QStringList{u"hashed c"_s});
        QCOMPARE(open(u"Open"_s, QString()), QStringList{u"open d"_s});
        // Only the password kept in the clear asks to be changed, offering
        // the change; nothing else is said.
        QCOMPARE(prompts.messages().size(), 0);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].kind, u"offer"_s);
        QVERIFY(prompts.asked[0].text.startsWith(
            u"An older version of Quillvane kept the password of \"Plain\" in the file"_s));
        // Plain and Hashed each get keys at their first check, which makes two recovery keys. Open
        // has no password and gets none.
        QCOMPARE(prompts.recoveryKeys.size(), 2);
        window.close();
    }
    // The copy made before the upgrade holds the two journals encrypted
    // under their new keys, and no trace of their passwords.
    Backups backups(path);
    const QList<Backups::Copy> copies = backups.copies();
    QCOMPARE(copies.size(), 1);
    const QDir folder(backups.folder());
    // Hidden files are listed too, so any side file of the copy is searched along with it.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QByteArray copyBytes = readBytes(folder.filePath(name));
        for (const QString& secret : {u"plain a"_s, u"plain b"_s, u"hashed c"_s, u"pw one"_s, hash})
            QVERIFY2(!holdsText(copyBytes, secret), qPrintable(name + u": "_s + secret));
    }
    // Restored, the copy gives back every entry under the same passwords.
    backups.restore(copies[0].path);
    {
        JournalStore store;
        store.open(path);
        const auto texts = [&](const QString& name, const QString& password) {
            // For a journal with keys, the data key is unwrapped from passwordWrap with the given
            // password and held before reading. The result is dereferenced directly, so the
            // password passed must be the right one.
            const JournalRow journal = *store.journalNamed(name);
            if (journal.hasKeys())
                store.holdKey(
                    journal,
                    *JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, password));
            QStringList read;
            store.forEachEntry(journal.id, [&](const EntryRow& row) {
                read.append(row.entry);
                return true;
            });
            return read;
        };
        QCOMPARE(texts(u"Plain"_s, u"pw one"_s), (QStringList{u"plain a"_s, u"plain b"_s}));
        QCOMPARE(texts(u"Hashed"_s, u"pw two"_s), QStringList{u"hashed c"_s});
        QCOMPARE(texts(u"Open"_s, QString()), QStringList{u"open d"_s});
    }
    // Rows 1 to 3 belong to the two journals that now have keys and are F8 blobs. Open's entry
    // stays text, and its first byte is that of its plain text.
    QCOMPARE(queryRows(path,
                       u"SELECT journal_id, hex(substr(entry, 1, 1)), typeof(entry) FROM "
                       u"Entries ORDER BY entry_id"_s),
             (QStringList{u"1|F8|blob"_s, u"1|F8|blob"_s, u"2|F8|blob"_s, u"3|6F|text"_s}));
    // Both journals that got keys, Plain and Hashed, now carry kCheckedByKeys in place of their
    // old password value.
    QCOMPARE(queryRows(path,
                       u"SELECT count(*) FROM Journals WHERE password = '"_s
                           + QString::fromUtf16(kCheckedByKeys) + u"'"_s),
             QStringList{u"2"_s});
    const QByteArray bytes = readBytes(path);
    for (const QString& secret : {u"plain a"_s, u"plain b"_s, u"hashed c"_s, u"pw one"_s})
        QVERIFY2(!holdsText(bytes, secret), qPrintable(secret));
}

void TestPrivacy::killedMigrationLeavesAWholeJournal()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Journal.mdb"_s);
    createFirstFormat(path);
    // Makes 20000 entries, five per day from 2000-01-01: i / 5 is an integer division, so i from 1
    // to 4 gives day 0 and i = 5 gives +1 days. Forty random bytes in hex make each text differ.
    execSql(path,
            u"INSERT INTO Journals VALUES (1, 'Big', '"_s + Passwords::storedValueFor(u"pw"_s)
                + u"');"
                  u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                  u"WHERE i < 20000) INSERT INTO Entries (journal_id, entry_date, "
                  u"entry_time, entry) SELECT 1, date('2000-01-01', '+' || (i / 5) || "
                  u"' days'), '12:00:00', 'entry number ' || i || ' ' || "
                  u"hex(randomblob(40)) FROM n;"_s);
    // The helper's path is built from an environment variable. Its arguments name the file, the
    // journal "Big" and the password "pw".
    const QString helper =
        qEnvironmentVariable("QUILLVANE_BINARY_DIR") + u"/tests/gui/journals/migrate-helper"_s;
    const quint32 seed = QRandomGenerator::global()->generate();
    // The seed is printed, so a failing run's kill moments can be repeated with the same seed.
    qInfo("kill moments from seed %u", seed);
    QRandomGenerator random(seed);
    // Six runs share one file, so a later run may start from a journal that an earlier run already
    // migrated.
    for (int run = 0; run < 6; ++run) {
        QProcess child;
        child.start(helper, {path, u"Big"_s, u"pw"_s});
        QVERIFY(child.waitForStarted());
        // bounded's upper end is exclusive, so each wait is between 20 and 699 ms.
        QTest::qWait(static_cast<int>(random.bounded(20, 700)));
        // A child that has already finished has no id any more: kill(0) would
        // end this whole process group.
        const qint64 pid = child.processId();
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        child.waitForFinished();

        // Whole or not at all: every entry plain, or every entry readable
        // under keys that the password unwraps.
        JournalStore store;
        store.open(path);
        const JournalRow big = *store.journalNamed(u"Big"_s);
        // Once keys are stored, the password must unwrap them: a journal that has keys which do
        // not open fails the QVERIFY.
        if (big.hasKeys()) {
            auto key = JournalCrypto::unwrapWithPassword(big.keys.passwordWrap, u"pw"_s);
            QVERIFY(key);
            store.holdKey(big, std::move(*key));
        }
        int read = 0;
        // Every one of the 20000 entries must read back with its known prefix, whether it is plain
        // or decrypted.
        store.forEachEntryRecord(big.id, [&](const EntryRecord& record) {
            read += record.entryUtf8.startsWith("entry number ") ? 1 : 0;
            return true;
        });
        QCOMPARE(read, 20000);
        const QString blobs =
            queryRows(path, u"SELECT count(*) FROM Entries WHERE typeof(entry) = 'blob'"_s)
                .value(0);
        // Either every entry is a blob, with keys, or none is, without them; a mix of plain and
        // encrypted rows fails.
        QCOMPARE(blobs, big.hasKeys() ? u"20000"_s : u"0"_s);
        // integrity_check returns the single row "ok" only for a file SQLite finds undamaged after
        // the kill.
        QCOMPARE(queryRows(path, u"PRAGMA integrity_check"_s), QStringList{u"ok"_s});
    }
}

QTEST_MAIN(TestPrivacy)
#include "test_privacy.moc"

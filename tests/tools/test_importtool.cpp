/*
 * Runs the import command of the database tool through runTool against fresh journal folders. It
 * covers importing a jrnl text file twice with nothing added the second time, reading two
 * passwords from standard input, refusing malformed sources of each format with their place and
 * the database left byte for byte, and a yes-or-no question before entries that cannot be read are
 * left out. Messages are compared after withCopy, because the name of the copy the tool keeps
 * changes from run to run.
 */
#include "core/crypto/journalcrypto.h"
#include "support/files.h"
#include "support/fixture.h"
#include "toolprocess.h"

#include "../core/import/importfixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Three entries with 12-hour times: 11:59 PM must come in as 23:59:00 and 12:05 AM as 00:05:00, as
// the expected rows show; the second entry's text runs onto the next line, holding a UTF-8 ü.
const QByteArray kJrnlText = "[2024-05-01 09:30:00 AM] Title only.\n\n"
                             "[2024-05-01 11:59:00 PM] Starred *\nZ\xc3\xbcrich\n\n"
                             "[2024-05-02 12:05:00 AM] Life is good.\n";

// Ordered by entry_id, so rows come back in the order the entries were inserted, each as
// name|date|time|text.
const QString kEntryRows = u"SELECT j.name, e.entry_date, e.entry_time, e.entry FROM Entries e "
                           u"JOIN Journals j USING (journal_id) ORDER BY e.entry_id"_s;

// The tool's words with the path of the copy it made put as COPY.
QString withCopy(QString said)
{
    // \S+ matches the copy's path only when it holds no whitespace; such a path is then replaced
    // as a whole up to ".mdb.".
    return said.replace(QRegularExpression(u"kept as \\S+\\.mdb\\."_s), u"kept as COPY."_s);
}

} // namespace

// quillvane-db import: what it says, what it writes, what it refuses.
class TestImportTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    // The journal is named after the source file without its extension; a second import of the
    // same file adds nothing, yet both runs report a copy kept.
    void importsOnceOnly()
    {
        JournalFolder folder;
        const QString source = folder.path() + u"/journal.txt"_s;
        writeBytes(source, kJrnlText);
        const QStringList args{u"import"_s, folder.databasePath(), source};
        const ToolResult first = runTool(args);
        QCOMPARE(first.err, QString());
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(withCopy(first.out),
                 u"3 entries from 2024-05-01 to 2024-05-02, into journal.\n"
                 u"Imported 3 entries into journal (a new journal).\n"
                 u"The file as it was before is kept as COPY.\n"_s);
        const QStringList rows{u"journal|2024-05-01|09:30:00|Title only."_s,
                               u"journal|2024-05-01|23:59:00|Starred *\nZürich"_s,
                               u"journal|2024-05-02|00:05:00|Life is good."_s};
        QCOMPARE(folder.rows(kEntryRows), rows);

        const ToolResult again = runTool(args);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(withCopy(again.out),
                 u"3 entries from 2024-05-01 to 2024-05-02, into journal.\n"
                 u"Imported 0 entries into journal; 3 were already there.\n"
                 u"The file as it was before is kept as COPY.\n"_s);
        QCOMPARE(folder.rows(kEntryRows), rows);
    }

    // The jrnl password is asked, then the password of the journal the
    // entries go into (read from stdin here, which is no terminal: no prompt
    // is shown).
    void asksForPasswords_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("entries");
        // The first line answers the jrnl password, the second the password of Private; with both
        // right all 3 entries come in.
        QTest::newRow("both right") << u"jrnl pw\nquill pw\n"_s << 0 << QString() << 3;
        QTest::newRow("wrong jrnl password")
            << u"nope\n"_s << 1
            << u"That is not the password of journal.txt; nothing was imported.\n"
               u"Nothing was imported.\n"_s
            << 0;
        QTest::newRow("wrong journal password")
            << u"jrnl pw\nnope\n"_s << 1
            << u"That is not the password of Private.\nNothing was imported.\n"_s << 0;
    }

    void asksForPasswords()
    {
        QFETCH(QString, input);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QFETCH(int, entries);
        JournalFolder folder;
        // Private is created with keys made from "quill pw", which the second input line must
        // match.
        JournalCrypto::NewKeys keys = JournalCrypto::createKeys(u"quill pw"_s);
        folder.store().insertJournal(u"Private"_s, QString::fromUtf16(kCheckedByKeys), keys.stored);
        folder.store().close();
        const QString source = folder.path() + u"/journal.txt"_s;
        writeBytes(source, jrnlEncrypted(kJrnlText, u"jrnl pw"_s, 3));
        // Taken before the import, so a refused import can be shown to leave the file byte for
        // byte.
        const QByteArray before = readBytes(folder.databasePath());
        const ToolResult result = runTool(
            {u"import"_s, folder.databasePath(), source, u"--journal"_s, u"Private"_s}, input);
        QCOMPARE(result.err, err);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(folder.rows(u"SELECT count(*) FROM Entries"_s),
                 QStringList{QString::number(entries)});
        if (entries == 0)
            QCOMPARE(readBytes(folder.databasePath()), before);
        else
            QVERIFY(!holdsText(readBytes(folder.databasePath()), u"Title only."_s));
    }

    // A malformed source is refused with its place and what was expected; the
    // file keeps every byte.
    void refusesMalformedSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("err");
        // Each row feeds one format; the RedNotebook row names its format with --format, the
        // others leave it to the tool to tell.
        QTest::newRow("jrnl") << u"journal.txt"_s << QByteArray("[2024-05-01 09:30] a\n\xc3(\n")
                              << QStringList() << u"journal.txt line 2: expected UTF-8 text\n"_s;
        QTest::newRow("jrnl JSON")
            << u"export.json"_s << QByteArray("{\"entries\": 3}") << QStringList()
            << u"export.json line 1: expected an object with \"entries\" (jrnl's JSON)\n"_s;
        QTest::newRow("Day One")
            << u"Journal.json"_s << QByteArray("{\"entries\": [\n{\"creationDate\": }]}")
            << QStringList()
            << u"Journal.json line 2: expected JSON (object is missing after a comma)\n"_s;
        QTest::newRow("RedNotebook") << u"2024-05.txt"_s << QByteArray("- a list\n")
                                     << QStringList{u"--format"_s, u"rednotebook"_s}
                                     << u"2024-05.txt line 1: expected a map of day numbers\n"_s;
        QTest::newRow("Markdown")
            << u"2024-05-01.md"_s << QByteArray("---\ntags: [a\n---\nText\n") << QStringList()
            << u"2024-05-01.md line 3: expected YAML front matter (end of sequence flow not found)\n"_s;
        QTest::newRow("Quillvane JSON")
            << u"journals.json"_s
            << QByteArray(R"({"format": "Quillvane journals", "version": 2, "journals": []})")
            << QStringList()
            << u"journals.json line 1: expected \"version\": 1 (a newer Quillvane wrote it)\n"_s;
        // Only this message names the source by its full path, put in for %1 below; the others
        // name it by file name.
        QTest::newRow("nothing known")
            << u"notes.txt"_s << QByteArray("plain words\n") << QStringList()
            << u"%1: the format could not be told from the content; name it with --format (jrnl, "
               u"jrnl-json, rednotebook, dayone, markdown, quillvane-json)\n"_s;
    }

    void refusesMalformedSources()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, options);
        QFETCH(QString, err);
        JournalFolder folder;
        folder.addEntry(folder.addJournal(u"Diary"_s), u"2024-01-02"_s, u"08:00:00"_s, u"kept"_s);
        folder.store().close();
        const QString source = folder.path() + u'/' + name;
        writeBytes(source, bytes);
        const QByteArray before = readBytes(folder.databasePath());
        const ToolResult result =
            runTool(QStringList{u"import"_s, folder.databasePath(), source} + options);
        // Every refusal ends with the same closing line, added here so the rows need not repeat
        // it.
        QCOMPARE(result.err, QString(err).replace(u"%1"_s, source) + u"Nothing was imported.\n"_s);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QString());
        QCOMPARE(readBytes(folder.databasePath()), before);
        // No backups folder may appear, so a refused source must leave no copy behind.
        QVERIFY(!QDir(folder.path() + u"/backups"_s).exists());
    }

    // Unreadable entries are listed; the rest comes in only on a yes.
    void asksBeforeLeavingEntriesOut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("no") << u"n\n"_s << QStringList();
        QTest::newRow("yes") << u"y\n"_s << QStringList{u"2024-05-01|09:30:00|Good"_s};
    }

    void asksBeforeLeavingEntriesOut()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, rows);
        JournalFolder folder;
        const QString source = folder.path() + u"/journal.txt"_s;
        // The second line's impossible day, a 30 February, cannot be read; the first line can.
        writeBytes(source, "[2024-05-01 09:30] Good\n[2024-02-30 10:00] Bad\n");
        const ToolResult result = runTool({u"import"_s, folder.databasePath(), source}, answer);
        QCOMPARE(result.err,
                 u"1 entries cannot be read:\n"
                 u"  journal.txt line 2: \"2024-02-30 10:00\" is no date and time\n"_s
                     + (rows.isEmpty() ? u"Nothing was imported.\n"_s : QString()));
        // Answering no gives exit code 1 and no rows; yes imports only the readable entry, with
        // exit code 0.
        QCOMPARE(result.exitCode, rows.isEmpty() ? 1 : 0);
        QCOMPARE(folder.rows(u"SELECT entry_date, entry_time, entry FROM Entries"_s), rows);
    }
};

QTEST_GUILESS_MAIN(TestImportTool)
#include "test_importtool.moc"

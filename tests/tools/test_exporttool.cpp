/*
 * Checks the export command of the database tool through runTool. Each row gets a fresh folder
 * holding one journal without a password and one with a password, one entry each, puts the folder
 * path in for %1 in the arguments and expected text, and feeds the row's input on standard input.
 * The result is judged by standard output and error together, the exit code, the first bytes of
 * the output file, and on success its 0600 mode. The format comes from the file's extension or
 * from --format; an unknown extension without --format gives exit code 2.
 */
#include "core/crypto/journalcrypto.h"
#include "support/files.h"
#include "support/fixture.h"
#include "toolprocess.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file with an open journal and one with a password, one entry each.
void fill(JournalFolder& folder)
{
    // The keyed journal is added directly with fresh keys; holdKey hands the store its data key
    // before insertEntry, so the entry can be written to that journal.
    JournalStore& store = folder.store();
    folder.addEntry(folder.addJournal(u"Open"_s), u"2024-05-01"_s, u"09:30:00"_s, u"Open words"_s);
    JournalCrypto::NewKeys keys = JournalCrypto::createKeys(u"secret"_s);
    store.insertJournal(u"Private"_s, QString::fromUtf16(kCheckedByKeys), keys.stored);
    // journalNamed is dereferenced without a check because the journal was inserted on the line
    // before.
    const JournalRow keyed = *store.journalNamed(u"Private"_s);
    store.holdKey(keyed, std::move(keys.keys.dataKey));
    store.insertEntry(keyed.id, u"2024-05-02"_s, u"10:00:00"_s, u"Private words"_s);
    // Closed so the tool, a separate process, opens a file no connection of the test holds.
    store.close();
}

} // namespace

// quillvane-db export: each format by its extension or by name, a journal
// with a password only after its password.
class TestExportTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void exports_data()
    {
        QTest::addColumn<QStringList>("args"); // after PATH; FILE as %1
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // out, then err
        QTest::addColumn<QByteArray>("starts"); // the file's first bytes
        // The text export uses CRLF line ends, while the Markdown row expects plain LF.
        QTest::newRow("text") << QStringList{u"Open"_s, u"%1/open.txt"_s} << QString() << 0
                              << u"Exported 1 entries of 1 journal to %1/open.txt.\n"_s
                              << QByteArray("Open\r\n\r\n");
        QTest::newRow("Markdown, by name")
            << QStringList{u"Open"_s, u"%1/open.txt"_s, u"--format"_s, u"markdown"_s} << QString()
            << 0 << u"Exported 1 entries of 1 journal to %1/open.txt.\n"_s
            << QByteArray("# Open\n\n## 2024-05-01\n\n**09:30:00**\n\nOpen words\n");
        QTest::newRow("PDF") << QStringList{u"Open"_s, u"%1/open.pdf"_s} << QString() << 0
                             << u"Exported 1 entries of 1 journal to %1/open.pdf.\n"_s
                             << QByteArray("%PDF-");
        // One password line on standard input opens Private; the ids 1 and 2 follow the order the
        // two entries were inserted in.
        QTest::newRow("every journal, JSON, password typed")
            << QStringList{u"*"_s, u"%1/all.json"_s} << u"secret\n"_s << 0
            << u"Exported 2 entries of 2 journals to %1/all.json.\n"_s
            << QByteArray("{\"format\": \"Quillvane journals\", \"version\": 1, \"journals\": [\n"
                          "{\"name\": \"Open\", \"entries\": [\n  {\"id\": 1, \"date\": "
                          "\"2024-05-01\", \"time\": \"09:30:00\", \"text\": \"Open words\"}]},\n"
                          "{\"name\": \"Private\", \"entries\": [\n  {\"id\": 2, \"date\": "
                          "\"2024-05-02\", \"time\": \"10:00:00\", \"text\": \"Private words\"}]}\n"
                          "]}\n");
        // A wrong password gives exit code 1 with both lines of the message, and no file is
        // written.
        QTest::newRow("wrong password")
            << QStringList{u"Private"_s, u"%1/p.html"_s} << u"guess\n"_s << 1
            << u"That is not the password of Private.\nNothing was exported.\n"_s
            << QByteArray("<missing>");
        QTest::newRow("unknown extension")
            << QStringList{u"Open"_s, u"%1/open.rtf"_s} << QString() << 2
            << u"Name the format with --format (txt, doc, markdown, markdown-folder, html, pdf, "
               u"odt, json) or give the file one of their extensions.\n"_s
            << QByteArray("<missing>");
    }

    void exports()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, input);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QByteArray, starts);
        JournalFolder folder;
        fill(folder);
        // After the replacement, args.at(1) is the full path of the output file, read back below.
        for (QString& arg : args)
            arg.replace(u"%1"_s, folder.path());
        const ToolResult result =
            runTool(QStringList{u"export"_s, folder.databasePath()} + args, input);
        // Output and error are joined in that order, so one expected string covers both streams.
        QCOMPARE(result.out + result.err, QString(said).replace(u"%1"_s, folder.path()));
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY(readBytes(args.at(1)).startsWith(starts));
        // The mode is checked only when the export succeeded, since the failing rows leave no
        // file.
        if (exitCode == 0)
            QCOMPARE(fileMode(args.at(1)), 0600);
    }
};

QTEST_GUILESS_MAIN(TestExportTool)
#include "test_exporttool.moc"

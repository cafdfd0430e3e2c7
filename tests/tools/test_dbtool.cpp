/*
 * Runs the built database tool as a child process and checks its exit codes, its messages and what
 * it does to journal files. run starts it from the folder named by QUILLVANE_BINARY_DIR, waits up
 * to 60 s, and returns the exit code with standard output and error decoded as UTF-8. The tests
 * cover init creating a private file and refusing an existing one, check leaving every byte of its
 * folder unchanged for three kinds of file, check refusing foreign and missing files and unknown
 * commands, and seed giving identical rows for identical options.
 */
#include "support/files.h"
#include "support/fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Every file of a folder by name, with the SHA-256 of its bytes.
QMap<QString, QByteArray> filesIn(const QString& folder)
{
    // Comparing this map before and after a command catches any file changed, added or removed,
    // hidden ones included.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(
            name,
            QCryptographicHash::hash(readBytes(folder + u'/' + name), QCryptographicHash::Sha256)
                .toHex());
    return files;
}

// A change a crash left unfinished: the file and its rollback journal as they
// were in the middle of a transaction, copied to `to`.
void copyInTheMiddleOfAChange(const QString& from, const QString& to)
{
    // The source is opened read-write because the DELETE below must start a real write transaction
    // and so create the rollback journal.
    SQLite::Database database(QFile::encodeName(from).constData(), SQLite::OPEN_READWRITE);
    // Without syncs the journal's header is complete as soon as it is written.
    database.exec("PRAGMA synchronous = OFF; BEGIN; DELETE FROM Entries");
    // Both files are copied while the transaction is still open, so the destination gets a
    // non-empty journal beside it, which SQLite treats as a change to take back on the next open
    // that may write.
    QVERIFY(QFile::copy(from, to));
    QVERIFY(QFile::copy(from + u"-journal", to + u"-journal"));
    // Rolling back restores the source; only the copy carries the unfinished change.
    database.exec("ROLLBACK");
}

} // namespace

// quillvane-db: creating, checking and seeding journal databases.
class TestDbTool : public QObject {
    Q_OBJECT

    struct Result {
        // Stays -1, with empty out and err, when the tool does not end within 60 s, since run then
        // returns a default Result.
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Result run(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("QUILLVANE_BINARY_DIR") + u"/tools/quillvane-db",
                   arguments);
        if (!tool.waitForFinished(60000))
            return {};
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }

private slots:
    // init must create the file with mode 0600 and print its path, check must accept it, and a
    // second init must fail with exit code 1.
    void initCheckAndRefuse()
    {
        const UmaskForTest umask;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Journal.mdb"));
        Result created = run({QStringLiteral("init"), path});
        QCOMPARE(created.exitCode, 0);
        QCOMPARE(created.out, u"Created " + path + u'\n');
        QCOMPARE(fileMode(path), 0600);

        Result checked = run({QStringLiteral("check"), path});
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(checked.out, path + u" is a usable journal database.\n");

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are read before the second init, so the comparison shows the refused init left
        // the existing file untouched.
        const QByteArray before = file.readAll();
        file.close();
        Result again = run({QStringLiteral("init"), path});
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(again.err, path + u" already exists; it was left as it is.\n");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // A check opens the file read-only: a file of the first format is not
    // upgraded, a change a crash left unfinished is not rolled back.
    void checkChangesNoByte_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // %1: the file's path
        const QString usable = QStringLiteral("%1 is a usable journal database.\n");
        QTest::newRow("current format") << QStringLiteral("current") << 0 << usable;
        QTest::newRow("first format") << QStringLiteral("first") << 0 << usable;
        QTest::newRow("unfinished change")
            << QStringLiteral("unfinished") << 1
            << QStringLiteral("%1 holds a change that was not finished when a program stopped; "
                              "it was left as it is. Open it in Quillvane once, which takes the "
                              "change back, then check it again.\n");
    }

    void checkChangesNoByte()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Journal.mdb"));
        if (kind == u"first") {
            createFirstFormatDatabase(path);
        } else if (kind == u"current") {
            JournalFolder folder;
            folder.addEntry(folder.addJournal(QStringLiteral("Diary")),
                            QStringLiteral("2024-01-02"), QStringLiteral("08:00:00"),
                            QStringLiteral("kept"));
            QVERIFY(QFile::copy(folder.databasePath(), path));
        } else {
            JournalFolder folder;
            folder.addEntry(folder.addJournal(QStringLiteral("Diary")),
                            QStringLiteral("2024-01-02"), QStringLiteral("08:00:00"),
                            QStringLiteral("kept"));
            copyInTheMiddleOfAChange(folder.databasePath(), path);
            QVERIFY(QFileInfo(path + u"-journal").size() > 0);
        }
        // The snapshot includes the -journal file, so a check that rolled the change back or
        // removed the journal would fail here.
        const QMap<QString, QByteArray> before = filesIn(dir.path());
        const Result checked = run({QStringLiteral("check"), path});
        QCOMPARE(checked.exitCode, exitCode);
        // A usable file is reported on standard output with exit code 0, a refusal on standard
        // error with exit code 1.
        QCOMPARE(exitCode == 0 ? checked.out : checked.err, said.arg(path));
        QCOMPARE(filesIn(dir.path()), before);
        // Opening through JournalStore may write, so the unfinished change is taken back and the
        // next check succeeds.
        if (kind == u"unfinished") {
            // As the message says: opened once, the change is taken back.
            JournalStore().open(path);
            QCOMPARE(run({QStringLiteral("check"), path}).exitCode, 0);
        }
    }

    // 4096 bytes of one repeated value carry no database header; only the start of the message is
    // fixed, the reason after the colon is not compared.
    void checkRefusesOtherFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Journal.mdb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        Result checked = run({QStringLiteral("check"), path});
        QCOMPARE(checked.exitCode, 1);
        QVERIFY2(checked.err.startsWith(path + u" is not a journal database: "),
                 qPrintable(checked.err));
        Result missing = run({QStringLiteral("check"), dir.filePath(QStringLiteral("none.mdb"))});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.err, dir.filePath(QStringLiteral("none.mdb")) + u" not found.\n");
        // An unknown command gives exit code 2, set apart from the 1 of a refused file.
        QCOMPARE(run({QStringLiteral("frobnicate"), path}).exitCode, 2);
    }

    // Two files seeded with the same options must hold the same entries, row for row in entry_id
    // order.
    void seedIsDeterministic()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.mdb"));
        const QString second = dir.filePath(QStringLiteral("b.mdb"));
        const QStringList options{QStringLiteral("--journals"), QStringLiteral("3"),
                                  QStringLiteral("--entries"),  QStringLiteral("400"),
                                  QStringLiteral("--seed"),     QStringLiteral("5")};
        QCOMPARE(run(QStringList{QStringLiteral("seed"), first} + options).exitCode, 0);
        QCOMPARE(run(QStringList{QStringLiteral("seed"), second} + options).exitCode, 0);
        QCOMPARE(run({QStringLiteral("check"), first}).exitCode, 0);
        auto entries = [](const QString& path) {
            // Needs sqlite3 on PATH; without it both dumps are empty and the line count fails, not
            // the comparison.
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {path,
                          QStringLiteral("SELECT journal_id, entry_date, entry_time, entry "
                                         "FROM Entries ORDER BY entry_id")});
            sqlite.waitForFinished(60000);
            return sqlite.readAllStandardOutput();
        };
        const QByteArray rows = entries(first);
        // Counts newlines in sqlite3's output; an entry holding line breaks only adds lines, so
        // this is a lower bound on rows.
        QCOMPARE(rows.count('\n') >= 400 + 2 * 3, true);
        QCOMPARE(rows, entries(second));
    }
};

QTEST_GUILESS_MAIN(TestDbTool)
#include "test_dbtool.moc"

/*
 * Tests that deleting a journal or an entry first makes a backup copy of the database file, and
 * that the tool's backups and restore commands list such copies and put them back. Deletion is
 * driven through a loaded main window with scripted message answers, and the tool runs as a child
 * process. State is compared as every row of both tables, as raw bytes, or as a SHA-256 digest, so
 * the content must match exactly. The last test kills a restore during its copy and checks that
 * only a hidden temporary file could remain, which the next copy removes.
 */
#include "core/store/backups.h"
#include "core/store/schema.h"
#include "support/files.h"
#include "support/fixture.h"
#include "toolprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>

namespace {
// Includes every column, blobs as hex, in id order, so equal lists mean equal content of both
// tables.
QStringList everyRow(JournalFolder& folder)
{
    return folder.rows(QStringLiteral("SELECT journal_id, name, password, hex(key_wrap), "
                                      "hex(recovery_wrap) FROM Journals ORDER BY journal_id"))
        + folder.rows(QStringLiteral("SELECT entry_id, journal_id, entry_date, entry_time, "
                                     "hex(entry) FROM Entries ORDER BY entry_id"));
}

// Gives an empty array when the file cannot be opened or read, and that never equals a 32-byte
// digest.
QByteArray digestOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}
} // namespace

// A copy of the journal file before every removal, and putting one back.
class TestRestore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void deletedJournalComesBack()
    {
        JournalFolder folder;
        // Diary has the password Secret; Notes has none.
        const qint64 diary = folder.addJournal(QStringLiteral("Diary"), QStringLiteral("Secret"));
        const qint64 notes = folder.addJournal(QStringLiteral("Notes"));
        folder.addEntry(diary, QStringLiteral("2024-01-02"), QStringLiteral("08:00:00"),
                        QStringLiteral("Frühstück"));
        folder.addEntry(diary, QStringLiteral("2024-01-03"), QStringLiteral("09:15:00"),
                        QStringLiteral("line one\r\nline two"));
        folder.addEntry(notes, QStringLiteral("2024-02-01"), QStringLiteral("12:00:00"),
                        QStringLiteral("note"));
        const QString path = folder.databasePath();
        const Backups backups(path);
        QStringList before;
        {
            LoadedMainWindow main(folder);
            main.openJournal(0, QStringLiteral("Secret"));
            // The snapshot before deletion, which the restore must bring back exactly.
            before = everyRow(folder);
            main.prompts.messageAnswers = {MessageAnswer::Yes};
            click(main->PushButton2);
            QCOMPARE(main.prompts.messages(),
                     QStringList{QStringLiteral("Are you sure you want to delete Diary?")});
            QCOMPARE(folder.rows(QStringLiteral("SELECT name FROM Journals")),
                     QStringList{QStringLiteral("Notes")});
            // While the window is loaded the tool refuses to restore.
            const ToolResult refused =
                runTool({QStringLiteral("restore"), backups.copies().value(0).path, path});
            QCOMPARE(refused.exitCode, 1);
            QCOMPARE(
                refused.err,
                QStringLiteral("Quillvane is running: close it first. Nothing was changed.\n"));
        }
        // Once the window is closed, the one deletion left one copy.
        const QList<Backups::Copy> copies = backups.copies();
        QCOMPARE(copies.size(), 1);
        const QString copy = copies[0].path;
        const ToolResult listed = runTool({QStringLiteral("backups"), path});
        QCOMPARE(listed.exitCode, 0);
        // Lists the time of the copy, then its counts (2 journals and 3 entries, as before the
        // deletion), then its path.
        QCOMPARE(listed.out,
                 copies[0].made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     + u"  2 journals  3 entries  " + copy + u'\n');

        const ToolResult restored = runTool({QStringLiteral("restore"), copy, path});
        QCOMPARE(restored.exitCode, 0);
        // Restoring set the replaced file aside as a new copy. copies() now gives that copy first,
        // and it differs from the copy that was put back.
        const QString aside = backups.copies().value(0).path;
        QVERIFY(aside != copy);
        QCOMPARE(restored.out,
                 u"Restored " + path + u" from " + copy
                     + u".\nThe file it replaced "
                       u"is kept as "
                     + aside + u".\n");
        QCOMPARE(everyRow(folder), before);
        QCOMPARE(readBytes(path), readBytes(copy));
        // The set-aside file holds the state after deletion: only Notes.
        QCOMPARE(queryRows(aside, QStringLiteral("SELECT name FROM Journals")),
                 QStringList{QStringLiteral("Notes")});
    }

    // The check of a copy before it is put back writes nothing to it: a copy
    // of the first format goes back byte for byte, and the program upgrades
    // it when it opens it.
    void firstFormatCopyGoesBackAsItIs()
    {
        JournalFolder folder;
        QTemporaryDir elsewhere;
        // The copy lies outside the folder, named in the copy file pattern.
        const QString copy = elsewhere.filePath(QStringLiteral("Journal-20200101-120000.mdb"));
        createFirstFormatDatabase(copy);
        const QByteArray digest = digestOf(copy);
        const ToolResult restored =
            runTool({QStringLiteral("restore"), copy, folder.databasePath()});
        QCOMPARE(restored.exitCode, 0);
        QCOMPARE(restored.err, QString());
        // The unchanged digest shows that the check before restoring wrote nothing to the copy.
        QCOMPARE(digestOf(copy), digest);
        QCOMPARE(digestOf(folder.databasePath()), digest);
        JournalStore store;
        // Backups::openStore brings the first format up to kUserVersion, and the data survives.
        Backups::openStore(store, folder.databasePath());
        QCOMPARE(store.formatVersion(), JournalSchema::kUserVersion);
        QCOMPARE(store.journalNamed(QStringLiteral("Old")).has_value(), true);
    }

    void noCopyNothingDeleted_data()
    {
        QTest::addColumn<bool>("wholeJournal");
        QTest::newRow("Delete Journal") << true;
        QTest::newRow("Delete Entry") << false;
    }

    void noCopyNothingDeleted()
    {
        QFETCH(bool, wholeJournal);
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        folder.addEntry(id, QStringLiteral("2024-01-02"), QStringLiteral("08:00:00"),
                        QStringLiteral("kept"));
        // A file at the backups path stops the folder from being created, so no copy can be made.
        writeBytes(folder.path() + u"/backups", "a file where the folder would be");
        const QStringList before = everyRow(folder);
        LoadedMainWindow main(folder);
        // The journal has no password, so an empty one opens it.
        main.openJournal(0, QString());
        // Selects a line so that Delete Entry has something to delete.
        main.clickLine(0);
        main.prompts.messageAnswers = {MessageAnswer::Yes};
        click(wholeJournal ? main->PushButton2 : main->PushButton4);
        const QStringList messages = main.prompts.messages();
        // The confirmation, then the error, so the deletion went no further.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1],
                 u"No backup copy could be made, so nothing was deleted: " + folder.path()
                     + u"/backups is not a folder.");
        QCOMPARE(everyRow(folder), before);
    }

    // A copy killed half way leaves only its temporary name, which the next
    // copy removes.
    void killedCopyLeavesNoCopy()
    {
        JournalFolder folder;
        folder.addJournal(QStringLiteral("Diary"));
        // 300,000,000 zero bytes make the copy slow enough to be caught while it runs.
        folder.exec(QStringLiteral("CREATE TABLE Padding (bytes BLOB); "
                                   "INSERT INTO Padding VALUES (zeroblob(300000000))"));
        const QString path = folder.databasePath();
        const QByteArray digest = digestOf(path);
        JournalFolder other;
        const Backups backups(path);
        QProcess tool;
        // Restoring over path first copies the current file aside; that copy is the one being
        // interrupted.
        tool.start(toolPath(), {QStringLiteral("restore"), other.databasePath(), path});
        QElapsedTimer waited;
        waited.start();
        // Polls for up to 20 s, every 200 µs, until the hidden partial file appears.
        while (waited.elapsed() < 20000
               && QDir(backups.folder())
                      .entryList({QStringLiteral(".Journal-*.partial")}, QDir::Files | QDir::Hidden)
                      .isEmpty())
            QThread::usleep(200);
        QVERIFY(waited.elapsed() < 20000);
        tool.kill();
        QVERIFY(tool.waitForFinished(10000));
        // kill() makes the process end as a crash.
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        // A partial file is not listed as a copy, and the journal file is untouched.
        QVERIFY(backups.copies().isEmpty());
        QCOMPARE(digestOf(path), digest);

        const QString copy = Backups(path).copyOf(folder.store());
        // After a complete copy the folder holds only that copy: the partial file is gone.
        QCOMPARE(QDir(backups.folder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(copy).fileName()});
        QCOMPARE(Backups::countsOf(copy).journals, 1);
    }
};

QTEST_MAIN(TestRestore)
#include "test_restore.moc"

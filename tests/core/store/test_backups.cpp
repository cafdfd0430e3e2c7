/*
 * Tests of Backups, which copies the journal database into a folder beside it, names each copy
 * from an injected clock and lists the copies newest first. Each test builds a journal file
 * through the fixtures and makes copies with copyOf. It then checks the folder's file names, the
 * order and sequence numbers that copies() reports, the entries inside copies and the file modes.
 * The last test checks that Backups::openStore upgrades a first-format file only when a copy of it
 * could be made first.
 */
#include "core/store/backups.h"
#include "core/store/schema.h"
#include "support/files.h"
#include "support/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// Start of every injected clock; copy names carry it as 20240501-0930 followed by the seconds.
const QDateTime kStart(QDate(2024, 5, 1), QTime(9, 30, 0));

QStringList namesIn(const QString& folder)
{
    // Hidden files are listed too, so a leftover dot-file from an interrupted copy would show in
    // the comparisons; names come sorted.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

// Copies of the journal file in the backups folder beside it.
class TestBackups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void keepsTheNewestTen()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        int tick = 0;
        // tick++ hands out 0 first, so the n-th clock read is kStart plus n - 1 seconds; the
        // expected names assume one clock read per copy.
        Backups backups(folder.databasePath(), [&] { return kStart.addSecs(tick++); });
        // Eleven copies, each after one more entry: copy i holds i + 1 entries and is stamped
        // 09:30:0i, so the one stamped 09:30:00 is dropped to keep ten.
        for (int i = 0; i < 11; ++i) {
            folder.addEntry(id, QStringLiteral("2024-01-01"), QStringLiteral("10:00:00"),
                            QString::number(i));
            backups.copyOf(folder.store());
        }
        QStringList expected;
        for (int second = 1; second <= 10; ++second)
            expected << u"Journal-20240501-0930"
                    + QStringLiteral("%1").arg(second, 2, 10, QChar(u'0')) + u".mdb";
        // Ascending names coincide with ascending times here, seconds 01 to 10.
        QCOMPARE(namesIn(backups.folder()), expected);
        const QList<Backups::Copy> copies = backups.copies();
        QCOMPARE(copies.size(), 10);
        // copies() lists newest first: its first is the copy stamped second 10, made after all
        // eleven entries, and its last the one stamped second 1, made after two.
        QCOMPARE(QFileInfo(copies.first().path).fileName(), expected.last());
        QCOMPARE(copies.first().made, kStart.addSecs(10));
        QCOMPARE(Backups::countsOf(copies.first().path).entries, 11);
        QCOMPARE(Backups::countsOf(copies.last().path).entries, 2);
        // 0700: the owner's bits alone; the User flags appear as well because the test process
        // owns the folder.
        QCOMPARE(QFileInfo(backups.folder()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                     | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    // One second, three changes and one copy without change; a temporary left
    // by a crash goes.
    void sameSecondAndUnchanged()
    {
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        // A clock that never moves, so every copy asks for the same name.
        Backups backups(folder.databasePath(), [] { return kStart; });
        QVERIFY(QDir().mkdir(backups.folder()));
        // A half-written temporary, named like a copy with a leading dot and .partial, which must
        // be gone once the copies are made.
        writeBytes(backups.folder() + u"/.Journal-20240101-000000.mdb.partial", "half");
        const QString first = backups.copyOf(folder.store());
        // With nothing changed since, a second copyOf returns the existing copy's path and adds no
        // file.
        QCOMPARE(backups.copyOf(folder.store()), first);
        for (int i = 0; i < 2; ++i) {
            folder.addEntry(id, QStringLiteral("2024-01-01"), QStringLiteral("10:00:00"),
                            QString::number(i));
            backups.copyOf(folder.store());
        }
        // Same-second copies get -2 and -3; the unsuffixed name sorts last because '-' comes
        // before '.' in byte order.
        QCOMPARE(namesIn(backups.folder()),
                 (QStringList{QStringLiteral("Journal-20240501-093000-2.mdb"),
                              QStringLiteral("Journal-20240501-093000-3.mdb"),
                              QStringLiteral("Journal-20240501-093000.mdb")}));
        QList<int> order;
        for (const Backups::Copy& copy : backups.copies())
            order << copy.sequence;
        // copies() orders by sequence, newest first.
        QCOMPARE(order, (QList<int>{3, 2, 1}));
        QCOMPARE(first, backups.folder() + u"/Journal-20240501-093000.mdb");
        // The first copy is a readable database holding the journal that existed when it was made.
        QCOMPARE(queryRows(first, QStringLiteral("SELECT name FROM Journals")),
                 QStringList{QStringLiteral("Diary")});
    }

    // Copies hold every journal: only their owner may read them or list
    // their folder, whatever the umask; a wider folder is narrowed when a copy
    // is made or the copies are listed.
    void copiesArePrivate_data()
    {
        // Mode to give an existing folder before the first copy, or -1 to let Backups create it.
        QTest::addColumn<int>("folderBefore"); // -1: no folder yet
        QTest::addColumn<bool>("listFirst");
        QTest::newRow("new folder") << -1 << false;
        QTest::newRow("0755 folder, a copy") << 0755 << false;
        QTest::newRow("0755 folder, the list") << 0755 << true;
        QTest::newRow("0750 folder, the list") << 0750 << true;
    }

    void copiesArePrivate()
    {
        QFETCH(int, folderBefore);
        QFETCH(bool, listFirst);
        const UmaskForTest umask;
        JournalFolder folder;
        const qint64 id = folder.addJournal(QStringLiteral("Diary"));
        int tick = 0;
        Backups backups(folder.databasePath(), [&] { return kStart.addSecs(tick++); });
        if (folderBefore >= 0) {
            QVERIFY(QDir().mkdir(backups.folder()));
            // chmod sets the wide mode exactly, whatever the umask, so the test starts from a
            // folder wider than 0700.
            QVERIFY(::chmod(QFile::encodeName(backups.folder()).constData(), folderBefore) == 0);
            QCOMPARE(fileMode(backups.folder()), folderBefore);
        }
        if (listFirst) {
            // Listing with no copies yet returns an empty list but still narrows the folder.
            QVERIFY(backups.copies().isEmpty());
            QCOMPARE(fileMode(backups.folder()), 0700);
        }
        // Whatever the start, after a copy the folder is 0700 and the copy 0600.
        const QString copy = backups.copyOf(folder.store());
        QCOMPARE(fileMode(backups.folder()), 0700);
        QCOMPARE(fileMode(copy), 0600);
        folder.addEntry(id, QStringLiteral("2024-01-01"), QStringLiteral("10:00:00"),
                        QStringLiteral("changed"));
        // After a change, the other copying path, copyOfFile, must make a new file with the same
        // 0600 mode.
        const QString bytes = backups.copyOfFile();
        QVERIFY(bytes != copy);
        QCOMPARE(fileMode(bytes), 0600);
    }

    // A file of the first format is upgraded only after a copy of it was made.
    void upgradeAfterACopy_data()
    {
        QTest::addColumn<bool>("copyPossible");
        QTest::newRow("copy made") << true;
        QTest::newRow("no copy") << false;
    }

    void upgradeAfterACopy()
    {
        QFETCH(bool, copyPossible);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString databasePath = folder.filePath(QStringLiteral("Journal.mdb"));
        createFirstFormatDatabase(databasePath);
        const QByteArray before = readBytes(databasePath);
        // Where Backups puts the copies; a plain file there makes the folder impossible to create.
        const QString backupsPath = folder.path() + u"/backups";
        if (!copyPossible)
            writeBytes(backupsPath, "not a folder");
        JournalStore store;
        Backups::openStore(store, databasePath);
        // Without a copy the file stays at format 1, yet its journal is still readable.
        QCOMPARE(store.formatVersion(), copyPossible ? JournalSchema::kUserVersion : 1);
        QCOMPARE(store.journalNamed(QStringLiteral("Old")).has_value(), true);
        if (copyPossible) {
            const QStringList names = namesIn(backupsPath);
            QCOMPARE(names.size(), 1);
            // The single copy holds user_version 1, so it was taken before the upgrade.
            QCOMPARE(
                queryRows(backupsPath + u'/' + names[0], QStringLiteral("PRAGMA user_version")),
                QStringList{QStringLiteral("1")});
        } else {
            // Closed first, so the comparison reads the file as the store left it; its bytes must
            // match those from before opening.
            store.close();
            QCOMPARE(readBytes(databasePath), before);
        }
    }
};

// Runs the tests with a QCoreApplication, no GUI needed.
QTEST_GUILESS_MAIN(TestBackups)
#include "test_backups.moc"

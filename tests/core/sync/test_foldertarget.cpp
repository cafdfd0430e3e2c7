/*
 * Tests the folder-backed sync target and the static name parsers of SyncTarget against a real
 * temporary directory. Each slot makes its own QTemporaryDir, sets up files either through the
 * target or directly with POSIX calls, then checks what the target lists, reads, writes and
 * removes, and the exact text of each TargetError it throws. namesIn folds a listing into strings,
 * so one comparison covers names, folder flags and sizes at once. Each data-driven slot is paired
 * with a _data function whose columns it fetches by name.
 */
#include "core/sync/folder/foldertarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Gives "name/" for a folder and "name:size" for a file, in the order list() returns them; an
// 11-byte 1.qvp becomes "1.qvp:11". Listing a folder that was never created is expected to give an
// empty list, as the first check of writtenOnceNeverReplaced shows.
QStringList namesIn(SyncTarget& target, const QString& folder)
{
    QStringList names;
    for (const SyncTarget::File& file : target.list(folder))
        names.append(file.name + (file.isFolder ? u"/"_s : u":"_s + QString::number(file.size)));
    return names;
}

// Creates or truncates the file and writes one byte, so every file made here lists with size 1. A
// failed open makes QVERIFY return from this helper only; the calling slot goes on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TestFolderTarget : public QObject {
    Q_OBJECT

private slots:
    // A file that is no pack is refused unread, whatever it points to or
    // however large it claims to be.
    void onlyPlainFilesOfAPacksSizeAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a device") << u"link"_s << u"it is a link"_s;
        QTest::newRow("named pipe") << u"pipe"_s << u"it is not a plain file."_s;
        // Truncating the one-byte file to 1536 << 20 gives 1536 × 1048576 = 1610612736 bytes
        // without writing them, the exact size quoted in this row's reason.
        QTest::newRow("sparse file")
            << u"sparse"_s << u"at 1610612736 bytes it is larger than any pack."_s;
    }
    // Each row places something that is no pack at v/d/2.qvp and asks the target to read it; the
    // read has to throw, and the message must be "Cannot read ", the absolute path, ": " and the
    // row's reason, character for character.
    void onlyPlainFilesOfAPacksSizeAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(u"v/d"_s)));
        const QString path = dir.filePath(u"v/d/2.qvp"_s);
        const QByteArray native = QFile::encodeName(path);
        // A reader following the link would get endless bytes, and opening the pipe for reading
        // would block until a writer came, so the expected reasons show both refused by what the
        // file is.
        if (kind == u"link")
            QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        else if (kind == u"pipe")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else {
            touch(path);
            // Extends the file sparsely: no data is written, so a file above any pack's size costs
            // almost no disk space.
            QCOMPARE(::truncate(native.constData(), qint64(1536) << 20), 0);
        }
        // Rooted at the temporary directory itself, so the relative path v/d/2.qvp resolves to the
        // absolute path quoted in the message.
        FolderTarget target(dir.path());
        try {
            target.read(u"v/d/2.qvp"_s);
            // Reached only if read returned normally, which fails the row.
            QFAIL("read");
        } catch (const TargetError& error) {
            QCOMPARE(error.description(), u"Cannot read "_s + path + u": "_s + reason);
        }
    }

    // One pack's life: written into folders that do not exist yet, listed, read back, refused when
    // written again under the same name, then removed twice and gone.
    void writtenOnceNeverReplaced()
    {
        QTemporaryDir dir;
        FolderTarget target(dir.path());
        QVERIFY(namesIn(target, u"quillvane/vault"_s).isEmpty());
        // With a 022 mask a file created with the usual 0666 would come out 0644, so the 0600
        // checked below has to come from the target itself; the old mask is restored right after
        // the write so later slots see it unchanged.
        const mode_t mask = ::umask(022);
        target.writeNew(u"quillvane/vault/device/1.qvp"_s, "first bytes");
        ::umask(mask);
        // writeNew created the device folder on the way, and it lists with a trailing slash.
        QCOMPARE(namesIn(target, u"quillvane/vault"_s), QStringList{u"device/"_s});
        QCOMPARE(namesIn(target, u"quillvane/vault/device"_s), QStringList{u"1.qvp:11"_s});
        QCOMPARE(target.read(u"quillvane/vault/device/1.qvp"_s), QByteArray("first bytes"));
        struct stat status { };
        QCOMPARE(
            ::stat(QFile::encodeName(dir.filePath(u"quillvane/vault/device/1.qvp"_s)), &status), 0);
        // Only the permission bits are compared: owner read and write, nothing for group or
        // others.
        QCOMPARE(status.st_mode & 0777, mode_t(0600));

        try {
            // A second write under a name already taken must throw, naming the absolute path.
            target.writeNew(u"quillvane/vault/device/1.qvp"_s, "other bytes");
            QFAIL("a pack was replaced");
        } catch (const TargetError& error) {
            QCOMPARE(error.description(),
                     dir.filePath(u"quillvane/vault/device/1.qvp"_s)
                         + u" exists already; it was left as it is."_s);
        }
        // The first bytes survive, so the refused write changed nothing in the file.
        QCOMPARE(target.read(u"quillvane/vault/device/1.qvp"_s), QByteArray("first bytes"));
        // No temporary is left behind.
        QCOMPARE(
            QDir(dir.filePath(u"quillvane/vault/device"_s)).entryList(QDir::Files | QDir::Hidden),
            QStringList{u"1.qvp"_s});

        target.remove(u"quillvane/vault/device/1.qvp"_s);
        target.remove(u"quillvane/vault/device/1.qvp"_s); // gone already: no failure
        QVERIFY(namesIn(target, u"quillvane/vault/device"_s).isEmpty());
        // Reading a removed pack throws instead of returning empty bytes.
        QVERIFY_THROWS_EXCEPTION(TargetError, target.read(u"quillvane/vault/device/1.qvp"_s));
    }

    // Two relative escapes through .. and one absolute path; each must be refused for both writing
    // and reading.
    void pathsStayInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << u"../outside.qvp"_s;
        QTest::newRow("deeper parent") << u"quillvane/../../outside.qvp"_s;
        QTest::newRow("absolute") << u"/tmp/outside.qvp"_s;
    }
    void pathsStayInside()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        // The root folder is never created; outside.qvp beside it in the temporary directory is
        // where ../outside.qvp would land.
        FolderTarget target(dir.filePath(u"root"_s));
        QVERIFY_THROWS_EXCEPTION(TargetError, target.writeNew(path, "x"));
        QVERIFY_THROWS_EXCEPTION(TargetError, target.read(path));
        // Shows that no write escaped the root before being refused.
        QVERIFY(!QFile::exists(dir.filePath(u"outside.qvp"_s)));
    }

    // What sync tools leave beside the packs is never taken for one; their
    // conflict copies of packs are listed, as a twin's packs may be in them.
    void leftoversAreIgnored()
    {
        QTemporaryDir dir;
        FolderTarget target(dir.path());
        for (const QString& name :
             {u"3.qvp"_s, u"3.sync-conflict-20240501-093000-ABCDEFG.qvp"_s,
              u".syncthing.3.qvp.tmp"_s, u"~syncthing~3.qvp.tmp"_s, u".3.qvp.partial"_s,
              u"3.qvp.part"_s, u"3.qvp~"_s, u".stfolder"_s, u"4.qvp.crdownload"_s})
            touch(dir.filePath(name));
        // Of the nine files only two are expected: the plain pack and the sync tool's conflict
        // copy of it; the other seven names are left out. The comparison also depends on the order
        // list() gives.
        QCOMPARE(namesIn(target, QString()),
                 (QStringList{u"3.qvp:1"_s, u"3.sync-conflict-20240501-093000-ABCDEFG.qvp:1"_s}));
    }

    void packSequences_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sequence"); // -1: not a pack of ours
        QTest::newRow("first") << u"1.qvp"_s << qint64(1);
        // Seventeen digits are read as an ordinary number.
        QTest::newRow("large") << u"18446744073709551.qvp"_s << qint64(18446744073709551);
        QTest::newRow("zero") << u"0.qvp"_s << qint64(0);
        // A leading zero is refused, while the lone digit 0 in the row above is accepted.
        QTest::newRow("leading zero") << u"007.qvp"_s << qint64(-1);
        QTest::newRow("no digits") << u".qvp"_s << qint64(-1);
        QTest::newRow("other suffix") << u"1.qvp.tmp"_s << qint64(-1);
        QTest::newRow("conflict copy") << u"1.sync-conflict-20240501.qvp"_s << qint64(-1);
        QTest::newRow("sign") << u"-1.qvp"_s << qint64(-1);
        // Twenty digits are refused although this value is below quint64's maximum of
        // 18446744073709551615, so the bound the parser keeps lies lower than that type allows.
        QTest::newRow("too long") << u"12345678901234567890.qvp"_s << qint64(-1);
        // Only ASCII digits count: this digit of another script, which QChar::isDigit accepts,
        // gives no sequence.
        QTest::newRow("arabic digits") << u"١.qvp"_s << qint64(-1);
    }
    void packSequences()
    {
        QFETCH(QString, name);
        QFETCH(qint64, sequence);
        const std::optional<quint64> read = SyncTarget::packSequenceOf(name);
        // An empty result is turned into -1 so one qint64 column can hold both outcomes.
        QCOMPARE(read ? qint64(*read) : qint64(-1), sequence);
    }

    // Three styles of conflict-copy name, each with the pack number before its own marker, all
    // give that number; a plain pack, a padded or missing number, an extra suffix or a hidden
    // partial file give none.
    void conflictCopySequences_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sequence"); // -1: no conflict copy of a pack
        QTest::newRow("Syncthing")
            << u"12.sync-conflict-20240501-093000-ABCDEFG.qvp"_s << qint64(12);
        QTest::newRow("Dropbox") << u"3 (Ann's conflicted copy 2026-03-01).qvp"_s << qint64(3);
        QTest::newRow("OneDrive") << u"3-LAPTOP.qvp"_s << qint64(3);
        QTest::newRow("a pack") << u"3.qvp"_s << qint64(-1);
        QTest::newRow("leading zero") << u"03 (conflicted copy).qvp"_s << qint64(-1);
        QTest::newRow("no number") << u"pack (conflicted copy).qvp"_s << qint64(-1);
        QTest::newRow("other suffix") << u"3.sync-conflict-20240501.qvp.tmp"_s << qint64(-1);
        QTest::newRow("hidden") << u".3.qvp.partial"_s << qint64(-1);
    }
    void conflictCopySequences()
    {
        QFETCH(QString, name);
        QFETCH(qint64, sequence);
        const std::optional<quint64> read = SyncTarget::conflictCopySequenceOf(name);
        QCOMPARE(read ? qint64(*read) : qint64(-1), sequence);
        // Every name read as a conflict copy must also not be a leftover, so listings keep it, as
        // leftoversAreIgnored expects.
        if (read)
            QVERIFY(!SyncTarget::isLeftover(name));
    }
};

// Builds main() with a QCoreApplication and no GUI, running every private slot of the class in
// order.
QTEST_GUILESS_MAIN(TestFolderTarget)
#include "test_foldertarget.moc"

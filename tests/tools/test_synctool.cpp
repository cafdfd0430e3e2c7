// quillvane-db sync: a vault set up on one computer and joined on another,
// through a folder, as a user types it.
#include "core/sync/syncengine.h"
#include "core/sync/syncvault.h"
#include "support/files.h"
#include "support/fixture.h"
#include "toolprocess.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// MultilineOption lets ^ and $ match a single line inside multi-line output. The code has eleven
// groups of five.
const QRegularExpression kPairingCode(u"^Pairing code: ([0-9A-Z]{5}(-[0-9A-Z]{5}){10})$"_s,
                                      QRegularExpression::MultilineOption);

int modeOf(const QString& path)
{
    struct stat info { };
    // The permission bits only, or -1 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestSyncTool : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole run; each test uses a subfolder of it.
    QTemporaryDir m_dir;
    QString m_share;

    QString m_base; // this test's own folder

    QString fileOf(const QString& name) const { return m_base + u'/' + name; }

private slots:
    // Runs before each test function and before each data row.
    void init()
    {
        // Each test its own config and runtime folders: its own vault keys
        // and instance lock.
        QVERIFY(m_dir.isValid());
        // Spaces in the data tag become hyphens, and each data row gets its own folder.
        m_base = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                                + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        m_share = fileOf(u"share"_s);
        QDir().mkpath(m_share);
        QDir().mkpath(fileOf(u"run"_s));
        // Owner-only access, as the XDG runtime directory must have.
        QFile::setPermissions(fileOf(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // runTool starts child processes afterwards, and they inherit these variables.
        qputenv("XDG_CONFIG_HOME", fileOf(u"config"_s).toUtf8());
        qputenv("XDG_RUNTIME_DIR", fileOf(u"run"_s).toUtf8());
    }

    void setUpJoinAndSync()
    {
        const QString desk = fileOf(u"desk.mdb"_s);
        const QString laptop = fileOf(u"laptop.mdb"_s);
        QCOMPARE(runTool({u"init"_s, desk}).exitCode, 0);
        QCOMPARE(runTool({u"init"_s, laptop}).exitCode, 0);
        // The first journal of a new file gets id 1, which the entry refers to.
        execSql(desk,
                u"INSERT INTO Journals (name) VALUES ('Ship log');"
                u"INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                u"VALUES (1, '2026-05-01', '06:30:00', 'Wind from the west');"_s);

        const ToolResult setUp = runTool({u"sync"_s, u"setup"_s, desk, m_share});
        QCOMPARE(setUp.exitCode, 0);
        const QRegularExpressionMatch code = kPairingCode.match(setUp.out);
        QVERIFY2(code.hasMatch(), qPrintable(setUp.out));
        // The vault key is derived from the printed code, and the key file is named by that
        // vault's id.
        const std::optional<JournalCrypto::SecretBytes> key =
            SyncVault::keyOfPairingCode(code.captured(1));
        QVERIFY(key);
        const QString keyFile = SyncVault::keyFilePath(SyncVault::idOf(*key));
        // "Sent 2 changes" matches the journal and the entry inserted above.
        QCOMPARE(setUp.out,
                 desk + u" now syncs through "_s + m_share + u".\n"_s + code.captured(0)
                     + u"\nType this code on each other computer, in "
                       u"\"quillvane-db sync join\". \"quillvane-db sync code\" shows it again.\n"
                       u"No system keyring is running: the vault key is kept in "_s
                     + keyFile
                     + u", readable only by you. It never goes into the journal file.\n"
                       u"Sent 2 changes, applied 0.\n"_s);
        QCOMPARE(modeOf(keyFile), 0600);
        QCOMPARE(modeOf(QFileInfo(keyFile).absolutePath()), 0700);
        // sync code prints the code alone on one line.
        QCOMPARE(runTool({u"sync"_s, u"code"_s, desk}).out, code.captured(1) + u'\n');

        // Mistyped, or a code of no vault in that folder: refused.
        QString mistyped = code.captured(1);
        // Flipping the fourth character always changes it: 'A' becomes 'B' and anything else
        // becomes 'A'.
        mistyped[3] = mistyped[3] == u'A' ? u'B' : u'A';
        ToolResult refused = runTool({u"sync"_s, u"join"_s, laptop, m_share}, mistyped + u'\n');
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err,
                 u"That pairing code is mistyped: check each group and try again. "
                 u"Nothing was changed.\n"_s);
        const QString otherCode =
            SyncVault::pairingCodeOf(JournalCrypto::SecretBytes::random(SyncVault::KeyBytes));
        refused = runTool({u"sync"_s, u"join"_s, laptop, m_share}, otherCode + u'\n');
        QCOMPARE(refused.err,
                 m_share
                     + u" holds no vault with this pairing code: check the "
                       u"folder, or whether the code is another vault's. "
                       u"Nothing was changed.\n"_s);

        const ToolResult joined =
            runTool({u"sync"_s, u"join"_s, laptop, m_share}, code.captured(1).toLower() + u'\n');
        QCOMPARE(joined.exitCode, 0);
        QCOMPARE(joined.out,
                 laptop + u" joined the vault in "_s + m_share
                     + u".\nNo system keyring is running: the vault key is kept in "_s
                     + SyncVault::keyFilePath(SyncVault::idOf(*key))
                     + u", readable only by you.\nSent 0 changes, applied 2.\n"_s);
        // The joined laptop holds the desk's journal and entry.
        QCOMPARE(queryRows(laptop,
                           u"SELECT j.name, e.entry_date, e.entry_time, e.entry FROM "
                           u"Entries e JOIN Journals j USING (journal_id)"_s),
                 QStringList{u"Ship log|2026-05-01|06:30:00|Wind from the west"_s});

        // A change on the laptop reaches the desk.
        execSql(laptop, u"UPDATE Entries SET entry = 'Wind veering north'"_s);
        // One change gives the singular "change".
        QCOMPARE(runTool({u"sync"_s, u"now"_s, laptop}).out, u"Sent 1 change, applied 0.\n"_s);
        QCOMPARE(runTool({u"sync"_s, u"now"_s, desk}).out, u"Sent 0 changes, applied 1.\n"_s);
        QCOMPARE(queryRows(desk, u"SELECT entry FROM Entries"_s),
                 QStringList{u"Wind veering north"_s});

        const ToolResult status = runTool({u"sync"_s, u"status"_s, desk});
        const QString laptopDevice = SyncEngine::settingsOf(laptop)->device.hex();
        const QString statusHead = u"Syncs through: "_s + m_share + u"\nVault: "_s
            + SyncVault::idOf(*key).hex() + u"\nThis computer: "_s
            + SyncEngine::settingsOf(desk)->device.hex()
            + u"\nChanges waiting to be sent: 0\nComputer "_s + laptopDevice
            + u": 2 packs applied, the last on "_s;
        // An ISO UTC timestamp must follow the head directly.
        const QRegularExpression when(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"_s);
        QVERIFY2(status.out.startsWith(statusHead), qPrintable(status.out));
        QVERIFY2(when.match(status.out.sliced(statusHead.size())).hasMatch(),
                 qPrintable(status.out));
        QVERIFY(status.out.endsWith(u"Z\n"_s));

        // A lost laptop removed by the beginning of its id.
        ToolResult removed = runTool(
            {u"sync"_s, u"remove-device"_s, desk, laptopDevice.first(8).toUpper()}, u"n\n"_s);
        QCOMPARE(removed.exitCode, 1);
        QCOMPARE(removed.err, u"Nothing was changed.\n"_s);
        removed = runTool({u"sync"_s, u"remove-device"_s, desk, laptopDevice.first(8).toUpper()},
                          u"y\n"_s);
        QCOMPARE(removed.exitCode, 0);
        QVERIFY2(removed.out.startsWith(
                     u"Computer "_s + laptopDevice
                     + u" is removed from the vault: its packs are no longer applied, and the "
                       u"other computers learn it at their next sync. If it was lost, it still "
                       u"holds the vault key: \"quillvane-db sync new-key\" makes a new one.\n"_s),
                 qPrintable(removed.out));
        QVERIFY(
            runTool({u"sync"_s, u"status"_s, desk}).out.endsWith(u"; removed from the vault\n"_s));
        // No device id begins with "0000", so no answer is asked for.
        removed = runTool({u"sync"_s, u"remove-device"_s, desk, u"0000"_s});
        QCOMPARE(removed.exitCode, 1);
        QCOMPARE(removed.err,
                 u"No single other computer of this vault has an id beginning with \"0000\". "
                 u"\"quillvane-db sync status\" lists them. Nothing was changed.\n"_s);

        // The vault key is in no journal file, copy or pack.
        const QByteArray keyBytes = readBytes(keyFile);
        // Walks the whole temporary folder, including the folders of tests that ran earlier. Only
        // the key file may contain the key bytes.
        QDirIterator files(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (file != keyFile)
                QVERIFY2(!readBytes(file).contains(keyBytes), qPrintable(file));
        }
    }

    // Set up on a second computer with the folder of the first: the vault
    // there is named, and its pairing code joins it; "new" makes a second.
    void setUpWhereAVaultIsOffersToJoinIt_data()
    {
        QTest::addColumn<bool>("joins");
        QTest::newRow("the pairing code") << true;
        QTest::newRow("new") << false;
    }
    void setUpWhereAVaultIsOffersToJoinIt()
    {
        QFETCH(bool, joins);
        const QString desk = fileOf(u"desk.mdb"_s);
        const QString laptop = fileOf(u"laptop.mdb"_s);
        QCOMPARE(runTool({u"init"_s, desk}).exitCode, 0);
        QCOMPARE(runTool({u"init"_s, laptop}).exitCode, 0);
        const QString code =
            kPairingCode.match(runTool({u"sync"_s, u"setup"_s, desk, m_share}).out).captured(1);
        QVERIFY(!code.isEmpty());
        const QString there = m_share
            + u" holds the vault of another computer already. To sync with it, join it with "
              u"its pairing code, which Sync on that computer shows (or \"quillvane-db sync "
              u"code\"). Nothing was changed.\n"_s;
        // An empty answer declines, and the laptop gets no sync settings.
        const ToolResult declined = runTool({u"sync"_s, u"setup"_s, laptop, m_share}, u"\n"_s);
        QCOMPARE(declined.exitCode, 1);
        QVERIFY2(declined.err.startsWith(there), qPrintable(declined.err));
        QVERIFY(!SyncEngine::settingsOf(laptop));

        const ToolResult answered =
            runTool({u"sync"_s, u"setup"_s, laptop, m_share}, (joins ? code : u"new"_s) + u'\n');
        QCOMPARE(answered.exitCode, 0);
        const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(laptop);
        QVERIFY(settings);
        QCOMPARE(settings->vault == SyncEngine::settingsOf(desk)->vault, joins);
        QCOMPARE(
            QDir(m_share + u"/quillvane"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
            joins ? 1 : 2);
    }

    void aFileWithJournalsJoinsAfterACopyAndAYes()
    {
        const QString desk = fileOf(u"desk2.mdb"_s);
        const QString laptop = fileOf(u"laptop2.mdb"_s);
        runTool({u"init"_s, desk});
        runTool({u"init"_s, laptop});
        // A laptop that already has journals must confirm before it joins.
        execSql(laptop, u"INSERT INTO Journals (name) VALUES ('Recipes')"_s);
        const QString code =
            kPairingCode.match(runTool({u"sync"_s, u"setup"_s, desk, m_share}).out).captured(1);
        // The code, then n: the join is declined.
        ToolResult joined = runTool({u"sync"_s, u"join"_s, laptop, m_share}, code + u"\nn\n"_s);
        QCOMPARE(joined.exitCode, 1);
        QVERIFY(!SyncEngine::settingsOf(laptop));
        joined = runTool({u"sync"_s, u"join"_s, laptop, m_share}, code + u"\ny\n"_s);
        QCOMPARE(joined.exitCode, 0);
        // Joining after yes made one backup copy in the backups folder beside the files.
        QCOMPARE(QDir(fileOf(u"backups"_s)).entryList(QDir::Files).size(), 1);
        // The desk had no journals, so after syncing it holds only the laptop's.
        runTool({u"sync"_s, u"now"_s, desk});
        QCOMPARE(queryRows(desk, u"SELECT name FROM Journals"_s), QStringList{u"Recipes"_s});
    }

    // A lost computer: a new key on one computer, the others follow it, and
    // nothing is duplicated.
    void aNewKeyAndTheOthersFollow()
    {
        const QString desk = fileOf(u"desk3.mdb"_s);
        const QString laptop = fileOf(u"laptop3.mdb"_s);
        runTool({u"init"_s, desk});
        runTool({u"init"_s, laptop});
        execSql(desk,
                u"INSERT INTO Journals (name) VALUES ('Diary');"
                u"INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                u"VALUES (1, '2026-05-01', '06:30:00', 'Before the new key');"_s);
        const QString oldCode =
            kPairingCode.match(runTool({u"sync"_s, u"setup"_s, desk, m_share}).out).captured(1);
        QCOMPARE(runTool({u"sync"_s, u"join"_s, laptop, m_share}, oldCode + u'\n').exitCode, 0);
        const SyncId oldVault = SyncEngine::settingsOf(desk)->vault;

        const ToolResult renewed = runTool({u"sync"_s, u"new-key"_s, desk});
        QCOMPARE(renewed.exitCode, 0);
        const QString newCode = kPairingCode.match(renewed.out).captured(1);
        QVERIFY2(!newCode.isEmpty() && newCode != oldCode, qPrintable(renewed.out));
        // new-key deletes the old vault key file.
        QVERIFY(!QFile::exists(SyncVault::keyFilePath(oldVault)));
        // Joining with the new code moves the laptop into the new vault.
        const ToolResult moved = runTool({u"sync"_s, u"join"_s, laptop, m_share}, newCode + u'\n');
        QCOMPARE(moved.out,
                 laptop + u" moved to the new vault in "_s + m_share
                     + u".\nSent 2 changes, applied 0.\n"_s);
        execSql(laptop,
                u"INSERT INTO Entries (journal_id, entry_date, entry_time, entry) "
                u"VALUES (1, '2026-05-02', '07:00:00', 'After the new key')"_s);
        runTool({u"sync"_s, u"now"_s, laptop});
        runTool({u"sync"_s, u"now"_s, desk});
        // Both files hold each entry exactly once, so nothing was duplicated.
        for (const QString& file : {desk, laptop})
            QCOMPARE(queryRows(file, u"SELECT entry FROM Entries ORDER BY entry_date"_s),
                     (QStringList{u"Before the new key"_s, u"After the new key"_s}));
    }

    void notSetUp()
    {
        const QString alone = fileOf(u"alone.mdb"_s);
        runTool({u"init"_s, alone});
        const ToolResult result = runTool({u"sync"_s, u"now"_s, alone});
        QCOMPARE(result.exitCode, 1);
        // A file that does not sync is refused with a hint on how to set it up.
        QCOMPARE(result.err,
                 alone
                     + u" does not sync. Set it up with \"quillvane-db sync setup\" "
                       u"or \"quillvane-db sync join\".\n"_s);
    }
};

QTEST_GUILESS_MAIN(TestSyncTool)
#include "test_synctool.moc"

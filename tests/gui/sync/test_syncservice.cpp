// The window syncs by itself: what another computer sends shows without a
// click, a saved entry leaves within a second or two, and quitting sends what
// waits without waiting long for a folder or a file that does not answer.
#include "core/credentials/keyring.h"
#include "core/sync/folder/foldertarget.h"
#include "core/sync/syncprofiles.h"
#include "core/sync/syncvault.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrydialog.h"
#include "gui/sync/syncservice.h"
#include "support/fixture.h"
#include "support/unansweredstretch.h"

#include "seed.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

#include <SQLiteCpp/SQLiteCpp.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kLog = u"Harbour log"_s;
const QString kFog = u"3/1/2026|8:00:00 AM|Fog over the bay"_s;

// Two computers on one shared folder: A runs the window, B changes its file
// through the store and syncs when the test says so. Both start with the log
// and its first entry; a log with a password is kept under its keys.
struct Computers {
    QTemporaryDir dir;
    QString shared = dir.filePath(u"shared"_s);
    FolderTarget target{shared};
    SyncProfile a{dir.filePath(u"a"_s)};
    SyncProfile b{dir.filePath(u"b"_s)};
    JournalCrypto::SecretBytes key{SyncVault::KeyBytes};
    QStringList problems;

    explicit Computers(const QString& password = {})
        : m_password(password)
    {
        QDir().mkpath(shared);
        key = SyncEngine::setUp(a.path(), shared);
        SyncVault::saveKey(key);
        SyncEngine::join(b.path(), shared, key);
        a.addJournal(kLog, password);
        if (!password.isEmpty())
            a.unlock(kLog, password);
        a.add(kLog, u"2026-03-01"_s, u"08:00:00"_s, u"Fog over the bay"_s);
        a.close();
        problems << a.sync(target, key).problems << b.sync(target, key).problems;
        m_folderOfA = shared + u"/quillvane/"_s + SyncVault::idOf(key).hex() + u'/'
            + SyncEngine::settingsOf(a.path())->device.hex();
    }

    // B sends a change, as its own program would.
    SyncEngine::Outcome sendFromB(const QString& date, const QString& time, const QString& text)
    {
        if (!m_password.isEmpty())
            b.unlock(kLog, m_password);
        b.add(kLog, date, time, text);
        b.close();
        return b.sync(target, key);
    }
    // A's folder on the target, where its packs go.
    QString folderOfA() const { return m_folderOfA; }
    qsizetype packsOfA() const
    {
        return QDir(m_folderOfA).entryList({u"*.qvp"_s}, QDir::Files).size();
    }

private:
    QString m_password;
    QString m_folderOfA;
};

// The main window on a journal folder, its sync timed by the test.
class Window {
public:
    Window(const QString& folder, const SyncService::Intervals& intervals)
        : form(prompts, portablePaths(folder))
        , controls(form)
    {
        form.setSyncIntervals(intervals);
        loaded = form.load();
        form.show();
    }
    MainWindowControls* operator->() { return &controls; }
    SyncService& sync() { return *form.syncService(); }

    void openJournal(const QString& name, const QString& password = {})
    {
        chooseItem(controls.Combo1, controls.Combo1->findText(name));
        controls.Text1->setText(password);
        click(controls.PushButton7);
    }
    QStringList lines() const
    {
        QStringList result;
        const EntryListModel& model = controls.entryList();
        for (int row = 0; row < model.lineCount(); ++row) {
            const EntryLine line = model.line(row);
            result << line.dateText + u'|' + line.timeText() + u'|' + model.entryText(row);
        }
        return result;
    }
    QStringList journals() const
    {
        QStringList names;
        for (int i = 0; i < controls.Combo1->count(); ++i)
            names << controls.Combo1->itemText(i);
        return names;
    }
    int selectedRow() const
    {
        const QModelIndex current = controls.ListView1->currentIndex();
        return controls.ListView1->selectionModel()->isRowSelected(current.row(), {})
            ? current.row()
            : -1;
    }

    FakePrompts prompts;
    MainWindow form;
    MainWindowControls controls;
    bool loaded = false;
};

// Changes are counted often and packs noticed at once; the periodic sync
// never comes during a test, so that what arrives comes through the watch.
SyncService::Intervals quick(std::chrono::milliseconds changesCheck = 100ms,
                             std::chrono::milliseconds quitWait = 5s)
{
    return SyncService::Intervals{changesCheck, 50ms, 10min, quitWait};
}

// The sync threads running: Qt's own pools come and go on their own.
int threadCount()
{
    int count = 0;
    for (const QString& task :
         QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += readBytes(u"/proc/self/task/"_s + task + u"/comm"_s).trimmed() == "sync";
    return count;
}

// Permission bits bind this thread, and the threads it starts meanwhile, even
// when the tests run as root.
class PermissionsBindRoot {
public:
    PermissionsBindRoot() { setOverride(false); }
    ~PermissionsBindRoot() { setOverride(true); }
    PermissionsBindRoot(const PermissionsBindRoot&) = delete;
    PermissionsBindRoot& operator=(const PermissionsBindRoot&) = delete;

private:
    static void setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const quint32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective =
            on ? data[0].effective | (bits & data[0].permitted) : data[0].effective & ~bits;
        ::syscall(SYS_capset, &header, data);
    }
};

// Every folder under `root`, and `root`, made 0500 until it goes.
class FoldersReadOnly {
public:
    explicit FoldersReadOnly(const QString& root)
    {
        m_folders << root;
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext())
            m_folders << folders.next();
        for (const QString& folder : std::as_const(m_folders))
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ~FoldersReadOnly()
    {
        for (const QString& folder : std::as_const(m_folders))
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    FoldersReadOnly(const FoldersReadOnly&) = delete;
    FoldersReadOnly& operator=(const FoldersReadOnly&) = delete;

private:
    QStringList m_folders;
};

QString logLine(const QString& date, const QString& time, const QString& text)
{
    return kLog + u'|' + date + u'|' + time + u'|' + text;
}

// B, synced, holds the first entry and the one A sent.
void checkReceivedByB(Computers& computers, const QString& date, const QString& time,
                      const QString& text)
{
    QCOMPARE(computers.b.sync(computers.target, computers.key).problems, QStringList());
    QCOMPARE(computers.b.content(),
             (QStringList{kLog, logLine(u"2026-03-01"_s, u"08:00:00"_s, u"Fog over the bay"_s),
                          logLine(date, time, text)}));
}

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateRuntimeDir();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // The keyring's D-Bus library starts threads of its own when first
        // asked, kept until the process ends: not the service's.
        Keyring().answers();
    }

    void withoutSyncNothingRuns();
    void arrivingChangesShowWithoutAClick();
    void anOpenDialogIsLeftAlone();
    void aSavedEntryLeavesWithinASecond();
    void periodicSyncFollowsTheWindow();
    void quitSendsWhatWaits();
    void quitWithAnUnwritableFolderKeepsTheChange();
    void quitWaitsNoLongerThanItsLimit();
    void quitDuringAServerRequestWaitsForThatSync();
    void theWindowAnswersDuringALargeSync();

private:
    QTemporaryDir m_config;
};

void TestSyncService::withoutSyncNothingRuns()
{
    {
        // Qt's own threads start with the first window.
        JournalFolder folder;
        Window first(folder.path(), quick());
        QTest::qWait(300);
    }
    const int threadsBefore = threadCount();
    {
        JournalFolder folder;
        Window main(folder.path(), quick());
        QVERIFY(main.loaded);
        QVERIFY(!main.sync().isActive());
        QCOMPARE(main.sync().state().last.problems, QStringList());
        QTest::qWait(200);
        QCOMPARE(threadCount(), threadsBefore);
    }
    // Set up, but the vault's key is not on this computer.
    QTemporaryDir shared;
    JournalFolder folder;
    const JournalCrypto::SecretBytes key = SyncEngine::setUp(folder.databasePath(), shared.path());
    Window main(folder.path(), quick());
    QVERIFY(!main.sync().isActive());
    QCOMPARE(main.sync().state().last.problems,
             QStringList{u"The key of this file's vault is not on this computer (it is kept in "
                         u"the system keyring, or in "_s
                         + SyncVault::keyFilePath(SyncVault::idOf(key))
                         + u"): the file does not sync."_s});
    QTest::qWait(200);
    QCOMPARE(threadCount(), threadsBefore);
}

void TestSyncService::arrivingChangesShowWithoutAClick()
{
    // With a password: the journal's key stays held through the reload.
    Computers computers(u"Lantern 1907"_s);
    QCOMPARE(computers.problems, QStringList());
    Window main(computers.dir.filePath(u"a"_s), quick());
    QVERIFY(main.sync().isActive());
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    main.openJournal(kLog, u"Lantern 1907"_s);
    QCOMPARE(main.lines(), QStringList{kFog});
    clickRow(main->ListView1, 0);
    QSignalSpy applied(&main.sync(), &SyncService::changesApplied);
    const QString pane = u"8:00:00 AM\r\nFog over the bay\r\n\r\n"_s;
    QCOMPARE(main->paneText(), pane);

    computers.b.addJournal(u"Tide tables"_s);
    const SyncEngine::Outcome sent =
        computers.sendFromB(u"2026-03-02"_s, u"21:15:00"_s, u"Lamp trimmed, \u00e9t\u00e9"_s);
    QCOMPARE(sent.problems, QStringList());
    QCOMPARE(sent.sent, 2);

    QTRY_COMPARE_WITH_TIMEOUT(
        main.lines(), (QStringList{kFog, u"3/2/2026|9:15:00 PM|Lamp trimmed, \u00e9t\u00e9"_s}),
        10000);
    QCOMPARE(main.journals(), (QStringList{kLog, u"Tide tables"_s}));
    QCOMPARE(main->Combo1->currentText(), kLog);
    // Still open, the same line selected, its date in the pane; nothing asked.
    QVERIFY(!main->Text1->isEnabled());
    QCOMPARE(main.selectedRow(), 0);
    QCOMPARE(main->paneText(), pane);
    QVERIFY(main.prompts.asked.isEmpty());
    QCOMPARE(applied.count(), 1);
    QCOMPARE(main.sync().state().last.problems, QStringList());
}

void TestSyncService::anOpenDialogIsLeftAlone()
{
    Computers computers;
    QCOMPARE(computers.problems, QStringList());
    Window main(computers.dir.filePath(u"a"_s), quick());
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    main.openJournal(kLog);

    const QString arrived = u"3/4/2026|6:00:00 AM|Ferry late"_s;
    QSignalSpy applied(&main.sync(), &SyncService::changesApplied);
    QStringList linesWhileOpen;
    int appliedWhileOpen = 0;
    QString textWhileOpen;
    bool openWhileWaiting = false;
    whenDialogShown<EntryDialogControls>("Form3", [&](EntryDialogControls& dialog) {
        dialog.Text1->setText(u"Half a sentence"_s);
        computers.sendFromB(u"2026-03-04"_s, u"06:00:00"_s, u"Ferry late"_s);
        QTRY_COMPARE(applied.count(), 1);
        QTest::qWait(300);
        appliedWhileOpen = int(applied.count());
        linesWhileOpen = main.lines();
        textWhileOpen = dialog.Text1->text();
        openWhileWaiting = dialog.window->isVisible();
        click(dialog.PushButton2);
    });
    click(main->PushButton3);
    QCOMPARE(appliedWhileOpen, 1);
    QCOMPARE(linesWhileOpen, QStringList{kFog});
    QCOMPARE(textWhileOpen, u"Half a sentence"_s);
    QVERIFY(openWhileWaiting);
    QTRY_COMPARE(main.lines(), (QStringList{kFog, arrived}));
    QVERIFY(main.prompts.asked.isEmpty());
}

void TestSyncService::aSavedEntryLeavesWithinASecond()
{
    Computers computers;
    QCOMPARE(computers.problems, QStringList());
    // The intervals the program runs with.
    Window main(computers.dir.filePath(u"a"_s), SyncService::Intervals{});
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    main.openJournal(kLog);
    const qsizetype packsBefore = computers.packsOfA();

    saveEntryWith(main->PushButton3, QDate(2026, 3, 3), QTime(10, 30), u"Gulls on the pier"_s);
    QCOMPARE(main.lines(), (QStringList{kFog, u"3/3/2026|10:30:00 AM|Gulls on the pier"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(computers.packsOfA() > packsBefore, 2000);

    checkReceivedByB(computers, u"2026-03-03"_s, u"10:30:00"_s, u"Gulls on the pier"_s);
}

void TestSyncService::periodicSyncFollowsTheWindow()
{
    Computers computers;
    QCOMPARE(computers.problems, QStringList());
    // Often while the window is shown, never during the test while it is hidden.
    Window main(computers.dir.filePath(u"a"_s),
                SyncService::Intervals{10min, 50ms, 200ms, 5s, 10min});
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    int syncs = 0;
    connect(&main.sync(), &SyncService::stateChanged, this,
            [&] { syncs += main.sync().state().syncing; });
    QTest::qWait(1100);
    QVERIFY2(syncs >= 3, qPrintable(QString::number(syncs)));
    main.form.hide();
    QTest::qWait(300);
    syncs = 0;
    QTest::qWait(1000);
    QCOMPARE(syncs, 0);
    main.form.show();
    QTRY_VERIFY(syncs >= 2);
}

void TestSyncService::quitSendsWhatWaits()
{
    Computers computers;
    QCOMPARE(computers.problems, QStringList());
    // Changes are not counted before the quit.
    Window main(computers.dir.filePath(u"a"_s), quick(10min));
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    main.openJournal(kLog);
    const qsizetype packsBefore = computers.packsOfA();
    saveEntryWith(main->PushButton3, QDate(2026, 3, 5), QTime(23, 0), u"Last words"_s);
    QTest::qWait(200);
    QCOMPARE(computers.packsOfA(), packsBefore);

    QElapsedTimer quitting;
    quitting.start();
    main.form.close();
    QVERIFY2(quitting.elapsed() <= 5000, qPrintable(QString::number(quitting.elapsed())));
    QVERIFY(computers.packsOfA() > packsBefore);
    checkReceivedByB(computers, u"2026-03-05"_s, u"23:00:00"_s, u"Last words"_s);
}

void TestSyncService::quitWithAnUnwritableFolderKeepsTheChange()
{
    Computers computers;
    QCOMPARE(computers.problems, QStringList());
    const PermissionsBindRoot permissionsBind;
    Window main(computers.dir.filePath(u"a"_s), quick(10min));
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    main.openJournal(kLog);
    const qsizetype packsBefore = computers.packsOfA();
    saveEntryWith(main->PushButton3, QDate(2026, 3, 6), QTime(7, 0), u"Kept for later"_s);
    {
        const FoldersReadOnly readOnly(computers.shared);
        QFile probe(computers.folderOfA() + u"/probe"_s);
        QVERIFY(!probe.open(QIODevice::WriteOnly));

        QElapsedTimer quitting;
        quitting.start();
        main.form.close();
        QVERIFY2(quitting.elapsed() <= 5000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(computers.packsOfA(), packsBefore);
    }
    // Still waiting in A's file, and sent by the next sync.
    SyncEngine engine(computers.a.path(), computers.target, computers.key.copy());
    QVERIFY(engine.changesWaiting() > 0);
    QCOMPARE(engine.syncNow().problems, QStringList());
    QCOMPARE(engine.changesWaiting(), 0);
    checkReceivedByB(computers, u"2026-03-06"_s, u"07:00:00"_s, u"Kept for later"_s);
}

void TestSyncService::quitWaitsNoLongerThanItsLimit()
{
    const int threadsBefore = threadCount();
    Computers computers;
    QCOMPARE(computers.problems, QStringList());
    Window main(computers.dir.filePath(u"a"_s), quick(10min, 1s));
    QTRY_VERIFY(main.sync().state().lastSuccess.isValid());
    main.openJournal(kLog);
    const qsizetype packsBefore = computers.packsOfA();
    saveEntryWith(main->PushButton3, QDate(2026, 3, 7), QTime(12, 0), u"Sent after all"_s);

    // Another program holds the file: the last sync waits for it in vain.
    SQLite::Database other(computers.a.path().toStdString(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    QElapsedTimer quitting;
    quitting.start();
    main.form.close();
    const qint64 took = quitting.elapsed();
    QVERIFY2(took >= 900 && took <= 2000, qPrintable(QString::number(took)));
    QCOMPARE(computers.packsOfA(), packsBefore);
    // Let go, the sync goes on and ends.
    other.exec("COMMIT");
    QTRY_VERIFY_WITH_TIMEOUT(computers.packsOfA() > packsBefore, 15000);
    QTRY_COMPARE(threadCount(), threadsBefore);
}

// A WebDAV request waits in an event loop of the sync thread, which delivers
// the quit meanwhile: the quit waits for that sync to end, and the thread
// ends after it.
void TestSyncService::quitDuringAServerRequestWaitsForThatSync()
{
    QTcpServer server; // accepts, never answers
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTemporaryDir dir;
    SyncProfile a(dir.filePath(u"a"_s));
    SyncVault::saveKey(
        SyncEngine::setUp(a.path(), u"http://127.0.0.1:%1/dav/"_s.arg(server.serverPort())));
    const int threadsBefore = threadCount();
    auto service = std::make_unique<SyncService>(a.path(), quick(10min, 500ms));
    QTRY_VERIFY(server.hasPendingConnections());

    QElapsedTimer quitting;
    quitting.start();
    service->finish();
    QVERIFY2(quitting.elapsed() <= 2000, qPrintable(QString::number(quitting.elapsed())));
    QVERIFY(threadCount() > threadsBefore); // still in the request
    // The server goes: the request fails, the sync ends, and its thread.
    while (QTcpSocket* connection = server.nextPendingConnection())
        connection->abort();
    server.close();
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 15000);
}

// The engine works in its own thread: a sync of thousands of entries leaves
// the window's thread answering (a timer due every millisecond runs), where a
// sync in that thread would hold it for the whole sync.
void TestSyncService::theWindowAnswersDuringALargeSync()
{
    constexpr int kEntries = 8000;
    constexpr double kLongestMs = 250; // generous, for AddressSanitizer on a busy machine
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Journal.mdb"_s);
    seedJournalDatabase(path, {1, kEntries, 7, QString()});
    QVERIFY(QDir().mkpath(dir.filePath(u"shared"_s)));
    SyncVault::saveKey(SyncEngine::setUp(path, dir.filePath(u"shared"_s)));
    QObject context;
    UnansweredStretch unanswered(&context);
    QElapsedTimer syncing;
    syncing.start();
    unanswered.start();
    SyncService service(path, quick());
    QTRY_VERIFY_WITH_TIMEOUT(service.state().lastSuccess.isValid(), 60000);
    unanswered.stop();
    const double syncMs = double(syncing.elapsed());
    QCOMPARE(service.state().last.sent, qint64(kEntries) + 1); // the journal and its entries
    // Both bounds: a sync in the window's thread is one stretch as long as itself.
    const QString figures =
        u"longest %1 ms of a %2 ms sync"_s.arg(unanswered.longestMs()).arg(syncMs);
    QVERIFY2(unanswered.longestMs() < kLongestMs, qPrintable(figures));
    QVERIFY2(unanswered.longestMs() < syncMs / 2, qPrintable(figures));
}

QTEST_MAIN(TestSyncService)
#include "test_syncservice.moc"

/*
 * Times syncing a seeded journal through a shared folder and sets each figure beside a floor: a
 * plain text export, a bulk insert, or nothing. measureSync repeats every workload in a fresh
 * temporary directory per run, collects one value per run in vectors and reports their medians.
 * Within a run the order matters: the desk's first sync yields the key the laptop joins with, and
 * the same engines then carry a new entry and the password changes. Memory is measured by starting
 * this same program with --sync-memory, whose syncMemoryChild prints four figures that measureSync
 * parses.
 */
#include "syncbench.h"

#include "floor.h"
#include "seed.h"
#include "timing.h"

#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/sync/folder/foldertarget.h"
#include "core/sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Flushes a file to disk so the export floor includes the write-out; a file that cannot be opened
// is passed over without error.
void syncFile(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// The first sync's time together with the key setUp returned, which the join and the later engines
// need.
struct FirstSync {
    double ms = 0;
    JournalCrypto::SecretBytes key{32};
};

FirstSync firstSync(const QString& path, const QString& folder)
{
    // The share folder is made before timing, so the timer covers only setUp and one syncNow.
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    FirstSync result;
    result.key = SyncEngine::setUp(path, folder);
    FolderTarget target(folder);
    // The engine gets a copy of the key so the result keeps its own.
    SyncEngine(path, target, result.key.copy()).syncNow();
    result.ms = elapsedMs(timer);
    return result;
}

// The floor of a join: the same rows inserted into an empty file in one
// transaction by a plain loop.
double bulkInsertMs(const QString& sourcePath, const QString& emptyPath)
{
    // All rows are read before the timer starts, so the floor counts only the writes.
    std::vector<std::array<std::string, 3>> rows;
    {
        SQLite::Database source(QFile::encodeName(sourcePath).constData());
        SQLite::Statement read(source, "SELECT entry_date, entry_time, entry FROM Entries");
        while (read.executeStep())
            rows.push_back({read.getColumn(0).getString(), read.getColumn(1).getString(),
                            read.getColumn(2).getString()});
    }
    JournalSchema::create(emptyPath);
    QElapsedTimer timer;
    timer.start();
    SQLite::Database target(QFile::encodeName(emptyPath).constData(), SQLite::OPEN_READWRITE);
    // The trigger is dropped so each insert does only the row's own work.
    target.exec("DROP TRIGGER SyncEntryAdded");
    SQLite::Transaction transaction(target);
    // The inserts below name journal_id 1, which relies on this being the file's first journal.
    target.exec("INSERT INTO Journals (name) VALUES ('Journal 1')");
    SQLite::Statement insert(target,
                             "INSERT INTO Entries (journal_id, entry_date, entry_time, "
                             "entry) VALUES (1, ?, ?, ?)");
    for (const auto& row : rows) {
        insert.bind(1, row[0]);
        insert.bind(2, row[1]);
        insert.bind(3, row[2]);
        insert.exec();
        // Reset lets the statement be bound and run again for the next row.
        insert.reset();
    }
    // Without this commit the Transaction would roll back on leaving scope.
    transaction.commit();
    return elapsedMs(timer);
}

} // namespace

// Assumes a journal named "Journal 1" exists; prints openKb, peakKb, textBytes and ms on one line,
// the order measureSync reads back.
int syncMemoryChild(const QString& path, const QString& folder)
{
    // The journal open as the window holds it: every entry read.
    JournalStore store;
    store.open(path);
    qint64 textBytes = 0;
    store.forEachEntry(store.journalNamed(QStringLiteral("Journal 1"))->id,
                       [&](const EntryRow& row) {
                           textBytes += row.entry.toUtf8().size();
                           return true;
                       });
    // Resident size after every entry has been read, before the sync starts.
    const qint64 openKb = statusKb("VmRSS:");
    const double ms = firstSync(path, folder).ms;
    // VmHWM is the high-water mark of the whole process, so it covers both opening and syncing.
    const qint64 peakKb = statusKb("VmHWM:");
    QTextStream(stdout) << openKb << ' ' << peakKb << ' ' << textBytes << ' ' << ms << '\n';
    return 0;
}

void measureSync(Report& report, int entries, int runs)
{
    std::vector<double> first;
    std::vector<double> exportFloor;
    std::vector<double> join;
    std::vector<double> insertFloor;
    std::vector<double> oneEntry;
    std::vector<double> setHere;
    std::vector<double> setThere;
    std::vector<double> changedHere;
    std::vector<double> changedThere;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString desk = dir.filePath(QStringLiteral("desk.mdb"));
        const QString laptop = dir.filePath(QStringLiteral("laptop.mdb"));
        const QString folder = dir.filePath(QStringLiteral("share"));
        seedJournalDatabase(desk, {1, entries, 7, QString()});

        QElapsedTimer exportTimer;
        exportTimer.start();
        const QString exported = dir.filePath(QStringLiteral("export.txt"));
        Floor::exportJournal(desk, QStringLiteral("1"), exported);
        syncFile(exported);
        exportFloor.push_back(elapsedMs(exportTimer));

        const FirstSync sent = firstSync(desk, folder);
        first.push_back(sent.ms);

        JournalSchema::create(laptop);
        QElapsedTimer joinTimer;
        joinTimer.start();
        // Joining and the laptop's first sync are timed together as one join figure.
        SyncEngine::join(laptop, folder, sent.key);
        FolderTarget target(folder);
        SyncEngine(laptop, target, sent.key.copy()).syncNow();
        join.push_back(elapsedMs(joinTimer));
        // The floor inserts the desk's rows into a fresh file, timed apart from the join.
        insertFloor.push_back(bulkInsertMs(desk, dir.filePath(QStringLiteral("floor.mdb"))));

        // One entry, from its save on the desk to the laptop's list.
        SyncEngine deskEngine(desk, target, sent.key.copy());
        // Both engines share the one folder target.
        SyncEngine laptopEngine(laptop, target, sent.key.copy());
        JournalStore deskStore;
        deskStore.open(desk);
        JournalStore laptopStore;
        laptopStore.open(laptop);
        const qint64 laptopJournal = laptopStore.journalNamed(QStringLiteral("Journal 1"))->id;
        QElapsedTimer entryTimer;
        entryTimer.start();
        deskStore.insertEntry(deskStore.journalNamed(QStringLiteral("Journal 1"))->id,
                              QStringLiteral("2030-01-01"), QStringLiteral("12:00:00"),
                              QStringLiteral("One more"));
        deskEngine.syncNow();
        laptopEngine.syncNow();
        bool listed = false;
        laptopStore.forEachEntryOfDate(laptopJournal, QStringLiteral("2030-01-01"),
                                       [&](const EntryRow& row) {
                                           listed = row.entry == u"One more";
                                           return !listed;
                                       });
        // A run where the entry never shows records -1; with three runs of -1, 40 and 50, the
        // sorted median is 40.
        oneEntry.push_back(listed ? elapsedMs(entryTimer) : -1);
        laptopStore.close();

        // A password set on the desk, then changed: the laptop seals its own
        // copies of the texts as the keys arrive, without the password.
        JournalRow deskJournal = *deskStore.journalNamed(QStringLiteral("Journal 1"));
        QElapsedTimer setTimer;
        setTimer.start();
        // Only the local encryption is timed here; pushing it is left to the next syncNow.
        deskStore.encryptJournal(deskJournal, QStringLiteral("first password"));
        setHere.push_back(elapsedMs(setTimer));
        deskEngine.syncNow();
        QElapsedTimer keysTimer;
        keysTimer.start();
        // The laptop's sync after the desk's push is the time to apply the new keys.
        laptopEngine.syncNow();
        setThere.push_back(elapsedMs(keysTimer));
        QElapsedTimer changeTimer;
        changeTimer.start();
        deskStore.rotateKeys(deskJournal.id, QStringLiteral("second password"));
        changedHere.push_back(elapsedMs(changeTimer));
        deskEngine.syncNow();
        // The same timer is restarted for the second key change on the laptop.
        keysTimer.restart();
        laptopEngine.syncNow();
        changedThere.push_back(elapsedMs(keysTimer));
    }
    report.row(
        QStringLiteral("sync: first sync of %1 entries, beside .txt export + fsync").arg(entries),
        medianOf(first), medianOf(exportFloor));
    report.row(
        QStringLiteral("sync: join of %1 entries, beside one-transaction insert").arg(entries),
        medianOf(join), medianOf(insertFloor));
    // A floor of 0 makes the row print "-" as its ratio.
    report.row(QStringLiteral("sync: one entry, save to listed on the other (no waiting)"),
               medianOf(oneEntry), 0);
    report.row(QStringLiteral("sync: a password set elsewhere, its keys applied to %1 entries, "
                              "beside setting it there")
                   .arg(entries),
               medianOf(setThere), medianOf(setHere));
    report.row(QStringLiteral("sync: a password changed elsewhere, its keys applied to %1 "
                              "entries, beside changing it there")
                   .arg(entries),
               medianOf(changedThere), medianOf(changedHere));

    QTemporaryDir dir;
    const QString desk = dir.filePath(QStringLiteral("desk.mdb"));
    seedJournalDatabase(desk, {1, entries, 7, QString()});
    // Runs this program again as a child, so its memory figures come from a fresh process.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--sync-memory"), desk, dir.filePath(QStringLiteral("share"))});
    // Waits at most 600000 ms, ten minutes.
    child.waitForFinished(600000);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    // Anything but exactly four fields, such as from a failed or timed-out child, drops both
    // memory lines without a message.
    if (figures.size() != 4)
        return;
    // KiB become MB by dividing by 1024, so 204800 becomes 200.0; text bytes divide by 1e6.
    report.line(QStringLiteral("sync: memory, peak %1 MB during the first sync, %2 MB with "
                               "the journal open; entry text %3 MB")
                    .arg(figures[1].toLongLong() / 1024.0, 0, 'f', 1)
                    .arg(figures[0].toLongLong() / 1024.0, 0, 'f', 1)
                    .arg(figures[2].toLongLong() / 1e6, 0, 'f', 1));
    // As the window and the tool make it: the first large sync of a process.
    report.row(QStringLiteral("sync: first sync in a process of its own, the journal open"),
               figures[3].toDouble(), 0);
}

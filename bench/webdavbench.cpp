/*
 * Times sync through a local Apache WebDAV server against rclone copies of the same files.
 * measureWebDavSync starts the server and an RcloneCopy, then calls measureRun once per run, each
 * in its own server folder, stopping at the first run with a sync problem or an rclone failure.
 * Each run seeds a desk, syncs it up, joins a laptop, copies the stored files up and down with
 * rclone, and sends one entry across; medians go to the report, followed by the stretch
 * measurement on the same server.
 */
#include "webdavbench.h"

#include "seed.h"
#include "support/webdavservers.h"
#include "syncstretch.h"
#include "timing.h"

#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/sync/syncengine.h"
#include "net/webdav/webdavtarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The server name used for starting it, addressing it and locating its data folder.
const QString kServer = QStringLiteral("apache-http");

// `rclone copy` to and from the server, with the server given through
// rclone's environment ("rclone obscure" hides the password as rclone wants).
class RcloneCopy {
public:
    RcloneCopy(const QUrl& server, const QString& configFolder)
    {
        QUrl address = server;
        // The user name is taken out of the address and handed over through its own variable.
        address.setUserName({});
        m_environment = QProcessEnvironment::systemEnvironment();
        const QString config = configFolder + QStringLiteral("/rclone.conf");
        // An empty config file of the run's own is created and named in RCLONE_CONFIG.
        QFile(config).open(QIODevice::WriteOnly);
        m_environment.insert(QStringLiteral("RCLONE_CONFIG"), config);
        m_environment.insert(QStringLiteral("RCLONE_WEBDAV_URL"), address.toString());
        m_environment.insert(QStringLiteral("RCLONE_WEBDAV_USER"), server.userName());
        // Obscuring is the first rclone call, so a missing or failing rclone already shows in
        // refusal after construction.
        m_environment.insert(QStringLiteral("RCLONE_WEBDAV_PASS"),
                             run({QStringLiteral("obscure"), WebDavServers::password()}).trimmed());
    }
    // Empty when rclone runs here; else why not.
    QString refusal() const { return m_error; }

    double uploadMs(const QString& localFolder, const QString& serverFolder)
    {
        return copyMs(localFolder, QStringLiteral(":webdav:") + serverFolder);
    }
    double downloadMs(const QString& serverFolder, const QString& localFolder)
    {
        return copyMs(QStringLiteral(":webdav:") + serverFolder, localFolder);
    }

private:
    double copyMs(const QString& from, const QString& to)
    {
        QElapsedTimer timer;
        timer.start();
        run({QStringLiteral("copy"), from, to});
        // A failed copy returns -1; as m_error is never cleared, every later copy also returns -1.
        return m_error.isEmpty() ? elapsedMs(timer) : -1;
    }
    QString run(const QStringList& arguments)
    {
        QProcess rclone;
        rclone.setProcessEnvironment(m_environment);
        rclone.start(QStringLiteral("rclone"), arguments);
        // Timeout, crash and nonzero exit all count as failure; the message starts with the
        // subcommand, such as "copy".
        if (!rclone.waitForFinished(600000) || rclone.exitStatus() != QProcess::NormalExit
            || rclone.exitCode() != 0)
            m_error =
                QStringLiteral("rclone %1 failed: %2")
                    .arg(arguments.first(),
                         rclone.errorString() + u' '
                             + QString::fromLocal8Bit(rclone.readAllStandardError()).trimmed());
        return QString::fromUtf8(rclone.readAllStandardOutput());
    }

    QProcessEnvironment m_environment;
    QString m_error;
};

// Every file under a folder, copied with its relative path into another.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The source prefix is sliced off: with from "/d/run0", "/d/run0/a/b" becomes to + "/a/b".
        const QString copy = to + path.sliced(from.size());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::copy(path, copy);
    }
}

// Each vector gets one value per measured run.
struct Figures {
    std::vector<double> first, uploadFloor, join, downloadFloor, oneEntry;
};

// Both engines called at once, without the window's wait: from the save on
// the desk to the entry in the laptop's list.
double oneEntryMs(const QString& desk, const QString& laptop, const QUrl& location,
                  const JournalCrypto::SecretBytes& key)
{
    // Each engine gets its own target to the same location.
    WebDavTarget deskTarget(location, WebDavServers::password());
    WebDavTarget laptopTarget(location, WebDavServers::password());
    SyncEngine deskEngine(desk, deskTarget, key.copy());
    SyncEngine laptopEngine(laptop, laptopTarget, key.copy());
    JournalStore deskStore;
    deskStore.open(desk);
    JournalStore laptopStore;
    laptopStore.open(laptop);
    const QString journal = QStringLiteral("Journal 1");
    const QString day = QStringLiteral("2030-01-01");
    QElapsedTimer timer;
    timer.start();
    deskStore.insertEntry(deskStore.journalNamed(journal)->id, day, QStringLiteral("12:00:00"),
                          QStringLiteral("One more"));
    deskEngine.syncNow();
    laptopEngine.syncNow();
    bool listed = false;
    laptopStore.forEachEntryOfDate(laptopStore.journalNamed(journal)->id, day,
                                   [&](const EntryRow& row) {
                                       listed = row.entry == u"One more";
                                       return !listed;
                                   });
    // -1 when the entry was not found in the laptop's list.
    return listed ? elapsedMs(timer) : -1;
}

// One run in a folder of its own on the server; false, with the reason, when
// a sync had problems.
bool measureRun(const WebDavServers& servers, RcloneCopy& rclone, int entries, int run,
                Figures& figures, QString& problem)
{
    QTemporaryDir dir;
    const QString desk = dir.filePath(QStringLiteral("desk.mdb"));
    const QString laptop = dir.filePath(QStringLiteral("laptop.mdb"));
    seedJournalDatabase(desk, {1, entries, 7, QString()});
    // Run n uses folder "run<n>" so no run sees another's files.
    const QString folder = QStringLiteral("run%1").arg(run);
    const QUrl location = servers.url(kServer).resolved(QUrl(folder + u'/'));

    QElapsedTimer timer;
    timer.start();
    // The first-sync time includes setUp as well as the sync.
    const JournalCrypto::SecretBytes key = SyncEngine::setUp(desk, location.toString());
    {
        WebDavTarget target(location, WebDavServers::password());
        // Assigning here clears any text left from the previous run; the join's problems are
        // appended below.
        problem = SyncEngine(desk, target, key.copy()).syncNow().problems.join(u' ');
    }
    figures.first.push_back(elapsedMs(timer));
    // The same bytes from a local folder, into another folder of the server.
    const QString packs = dir.filePath(QStringLiteral("packs"));
    // Copies exactly what the server stored for this run into a local folder, then uploads it to
    // "<folder>-rclone".
    copyTree(servers.dataFolder(kServer) + u'/' + folder, packs);
    figures.uploadFloor.push_back(rclone.uploadMs(packs, folder + QStringLiteral("-rclone")));

    JournalSchema::create(laptop);
    timer.restart();
    // Join and the laptop's first sync are timed together.
    SyncEngine::join(laptop, location.toString(), key);
    {
        WebDavTarget target(location, WebDavServers::password());
        problem += SyncEngine(laptop, target, key.copy()).syncNow().problems.join(u' ');
    }
    figures.join.push_back(elapsedMs(timer));
    // The download floor fetches the rclone folder, not the engine's, into a fresh local folder.
    figures.downloadFloor.push_back(rclone.downloadMs(folder + QStringLiteral("-rclone"),
                                                      dir.filePath(QStringLiteral("download"))));
    figures.oneEntry.push_back(oneEntryMs(desk, laptop, location, key));
    // False when either sync reported a problem or any rclone call so far failed.
    return problem.isEmpty() && rclone.refusal().isEmpty();
}

} // namespace

void measureWebDavSync(Report& report, int entries, int runs)
{
    QTemporaryDir scratch;
    WebDavServers servers(scratch.path());
    // Without the server no rows are written, only the reason.
    if (!servers.start({kServer})) {
        report.line(
            QStringLiteral("webdav: rows left out, the local WebDAV server could not start: ")
            + servers.lastError().simplified());
        return;
    }
    RcloneCopy rclone(servers.url(kServer), scratch.path());
    if (!rclone.refusal().isEmpty()) {
        report.line(QStringLiteral("webdav: rows left out, ") + rclone.refusal().simplified());
        return;
    }
    Figures figures;
    QString problem;
    // The first failed run ends the measurement; figures of earlier runs are not reported.
    for (int run = 0; run < runs; ++run)
        if (!measureRun(servers, rclone, entries, run, figures, problem)) {
            // Sync problems are shown first; rclone's refusal only when there were none.
            report.line(QStringLiteral("webdav: rows left out: ")
                        + (problem.isEmpty() ? rclone.refusal() : problem));
            return;
        }
    report.row(
        QStringLiteral("webdav: first sync of %1 entries, beside rclone copy up").arg(entries),
        medianOf(figures.first), medianOf(figures.uploadFloor));
    report.row(QStringLiteral("webdav: join of %1 entries, beside rclone copy down").arg(entries),
               medianOf(figures.join), medianOf(figures.downloadFloor));
    report.row(QStringLiteral("webdav: one entry, save to listed on the other (no waiting)"),
               medianOf(figures.oneEntry), 0);
    // The stretch child syncs to a "stretch/" folder of the same server with the server's
    // password.
    measureSyncStretch(report, entries,
                       servers.url(kServer).resolved(QUrl(QStringLiteral("stretch/"))).toString(),
                       WebDavServers::password(), QStringLiteral("webdav: "));
}

/*
 * Measures how long the window's thread goes unanswered while SyncService runs a first sync.
 * measureSyncStretch seeds a journal and starts this program again with --sync-stretch in an
 * environment of its own; syncStretchChild sets up sync, keeps an UnansweredStretch running until
 * the first sync ends, and prints the longest gap, then any problems. The parent counts the run as
 * measured only when a lone number comes back.
 */
#include "syncstretch.h"

#include "seed.h"
#include "support/unansweredstretch.h"

#include "core/sync/syncengine.h"
#include "core/sync/syncvault.h"
#include "gui/sync/syncservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Whether the service's first sync has ended, or it does not sync at all.
bool firstSyncEnded(const SyncService& service)
{
    const SyncService::State& state = service.state();
    // An inactive service counts as ended, so the wait cannot hang on a sync that never starts;
    // otherwise it ends once no sync runs and a success time or a problem is set.
    return !service.isActive()
        || (!state.syncing && (state.lastSuccess.isValid() || !state.last.problems.isEmpty()));
}

void awaitFirstSync(SyncService& service)
{
    QEventLoop loop;
    // Connected before the first check, so a change arriving between the check and exec still
    // quits the loop.
    QObject::connect(&service, &SyncService::stateChanged, &loop, [&] {
        if (firstSyncEnded(service))
            loop.quit();
    });
    if (!firstSyncEnded(service))
        loop.exec();
}

} // namespace

int syncStretchChild(const QString& path, const QString& location, const QString& serverPassword)
{
    SyncVault::saveKey(SyncEngine::setUp(path, location));
    QObject context;
    UnansweredStretch unanswered(&context);
    unanswered.start();
    SyncService service(path, SyncService::Intervals{});
    // A server password is handed to the service and applied by restarting it.
    if (!serverPassword.isEmpty()) {
        service.setServerPassword(serverPassword);
        service.restart();
    }
    awaitFirstSync(service);
    unanswered.stop();
    QTextStream out(stdout);
    out << unanswered.longestMs() << '\n';
    for (const QString& problem : service.state().last.problems)
        out << problem << '\n';
    if (!service.isActive())
        out << "sync did not start\n";
    return 0;
}

void measureSyncStretch(Report& report, int entries, const QString& location,
                        const QString& serverPassword, const QString& label)
{
    QTemporaryDir dir;
    const QString desk = dir.filePath(QStringLiteral("desk.mdb"));
    seedJournalDatabase(desk, {1, entries, 7, QString()});
    QDir().mkpath(dir.filePath(QStringLiteral("config")));
    // No keyring, and the vault key in a folder of the run's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/dev/null/no-bus"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--sync-stretch"), desk, location, serverPassword});
    // Waits at most ten minutes for the child.
    child.waitForFinished(600000);
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    bool measured = false;
    const double longest = lines.value(0).toDouble(&measured);
    const QString name = QStringLiteral("%1longest unanswered stretch, sync of %2 entries (ms)")
                             .arg(label)
                             .arg(entries);
    // A non-number first line or any further line, a problem or "sync did not start", marks the
    // run not measured, giving all lines and stderr as the reason.
    if (!measured || lines.size() > 1) {
        report.line(name + QStringLiteral(": not measured: ") + lines.join(QStringLiteral("; "))
                    + QString::fromLocal8Bit(child.readAllStandardError()).trimmed());
        return;
    }
    report.row(name, longest, 0);
}

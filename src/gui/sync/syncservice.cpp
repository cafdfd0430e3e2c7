/*
 * Runs sync for one journal file on a worker in its own thread and keeps the state the user sees.
 * begin checks the file, its settings, the vault key and any server password; at the first one
 * missing it records a problem and stops. Otherwise start makes the worker and its thread and
 * starts the timers. The worker gets one job at a time, a sync or a count of waiting changes; a
 * request during a job sets m_syncAgain, and each answer frees the slot and may start the next
 * sync.
 */
#include "gui/sync/syncservice.h"

#include "core/credentials/keyring.h"
#include "core/credentials/serverpasswords.h"
#include "net/targets.h"

#include "core/sync/syncvault.h"
#include "gui/sync/syncworker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <memory>
#include <utility>

SyncService::SyncService(QString journalPath, Intervals intervals, QObject* parent)
    : QObject(parent)
    , m_journalPath(std::move(journalPath))
    , m_intervals(intervals)
{
    // Waiting changes are counted on this timer; the settle timer is single-shot. Each
    // folderChanged restarts the settle timer, so with a 5-second settle, changes 1 second apart
    // give one sync, 5 seconds after the last.
    m_changesCheck.setInterval(m_intervals.changesCheck);
    connect(&m_changesCheck, &QTimer::timeout, this, &SyncService::checkWaiting);
    m_folderSettle.setInterval(m_intervals.folderSettle);
    m_folderSettle.setSingleShot(true);
    connect(&m_folderSettle, &QTimer::timeout, this, &SyncService::requestSync);
    m_periodic.setInterval(m_intervals.periodic);
    connect(&m_periodic, &QTimer::timeout, this, &SyncService::requestSync);
    // At quit the worker gets one last sync before it stops.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &SyncService::finish);
    begin();
}

void SyncService::begin()
{
    // Opening a named pipe for its settings would wait for a writer for ever.
    if (!QFileInfo(m_journalPath).isFile())
        return;
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(m_journalPath);
    if (!settings)
        return;
    std::optional<JournalCrypto::SecretBytes> key;
    QString moved;
    try {
        // loadKey may report a text through moved, which becomes a notice; a failure becomes a
        // problem, and nothing starts.
        key = SyncVault::loadKey(settings->vault, &moved);
    } catch (const ProcedureFailure& failure) {
        m_state.last.problems << failure.description();
        return;
    }
    if (!moved.isEmpty())
        m_state.notices << moved;
    if (!key) {
        m_state.last.problems << QStringLiteral(
                                     "The key of this file's vault is not on this computer "
                                     "(it is kept in the system keyring, or in %1): the file "
                                     "does not sync.")
                                     .arg(SyncVault::keyFilePath(settings->vault));
        return;
    }
    const std::optional<QString> password = serverPasswordFor(settings->target);
    if (!password) {
        const QUrl address(settings->target);
        m_state.last.problems << QStringLiteral("The password of %1 on %2 is not kept on this "
                                                "computer: type it in Sync… (Ctrl+Shift+S) to "
                                                "sync.")
                                     .arg(address.userName(), address.host());
        return;
    }
    start(*settings, std::move(*key), *password);
}

// None needed for a folder or an address without a user name; else the one
// typed in this run, or the keyring's.
std::optional<QString> SyncService::serverPasswordFor(const QString& location)
{
    const QUrl address(location);
    // An empty string means no password is needed; nullopt means one is needed and none is known.
    if (!isWebDavLocation(location) || address.userName().isEmpty())
        return QString();
    if (!m_serverPassword.isEmpty())
        return m_serverPassword;
    Keyring keyring;
    return ServerPasswords::read(keyring, address);
}

void SyncService::restart()
{
    // A restart does not sync first. All job and state fields return to their starting values
    // before begin reads the settings again.
    if (m_thread)
        stopThread(false);
    m_finishing = false;
    m_job = Job::None;
    m_syncAgain = false;
    m_stuckAt = -1;
    m_state = State{};
    begin();
    emit stateChanged();
}

void SyncService::setWindowShown(bool shown)
{
    m_periodic.setInterval(shown ? m_intervals.periodic : m_intervals.periodicHidden);
}

SyncService::~SyncService()
{
    if (m_thread)
        stopThread(false);
}

void SyncService::start(const SyncEngine::Settings& settings, JournalCrypto::SecretBytes vaultKey,
                        QString serverPassword)
{
    m_worker = std::make_unique<SyncWorker>(m_journalPath, settings, std::move(vaultKey),
                                            std::move(serverPassword));
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("sync"));
    // The worker's slots then run in the sync thread, and its signals reach the slots here queued
    // in this object's thread.
    m_worker->moveToThread(m_thread.get());
    connect(m_worker.get(), &SyncWorker::synced, this, &SyncService::takeReport);
    connect(m_worker.get(), &SyncWorker::counted, this, &SyncService::takeCount);
    connect(m_worker.get(), &SyncWorker::folderChanged, &m_folderSettle,
            qOverload<>(&QTimer::start));

    m_thread->start();
    m_changesCheck.start();
    m_periodic.start();
    requestSync();
}

void SyncService::requestSync()
{
    // Ignored before start, after a begin that stopped early, and while stopping.
    if (!m_thread || m_finishing)
        return;
    if (m_job != Job::None) {
        m_syncAgain = true;
        return;
    }
    run(Job::Sync);
}

void SyncService::checkWaiting()
{
    if (m_job == Job::None)
        run(Job::Count);
}

void SyncService::run(Job job)
{
    m_job = job;
    if (job == Job::Count) {
        // A count does not mark the state as syncing, so the user sees nothing until its answer
        // arrives.
        QMetaObject::invokeMethod(m_worker.get(), &SyncWorker::countWaiting, Qt::QueuedConnection);
        return;
    }
    m_state.syncing = true;
    QMetaObject::invokeMethod(m_worker.get(), &SyncWorker::sync, Qt::QueuedConnection);
    emit stateChanged();
}

void SyncService::takeCount(qint64 changesWaiting)
{
    m_job = Job::None;
    if (m_finishing)
        return;
    // A negative count keeps the number already shown, and stateChanged is emitted only when the
    // number really changes.
    if (changesWaiting >= 0 && changesWaiting != m_state.changesWaiting) {
        m_state.changesWaiting = changesWaiting;
        emit stateChanged();
    }
    // Waiting changes start a sync unless the last sync failed with exactly this many waiting. For
    // example, after a failure with 3 waiting, a count of 3 does not retry but a count of 4 does.
    const bool fresh = changesWaiting > 0 && changesWaiting != m_stuckAt;
    if (m_syncAgain || fresh) {
        m_syncAgain = false;
        run(Job::Sync);
    }
}

void SyncService::takeReport(const SyncReport& report)
{
    m_job = Job::None;
    if (m_finishing)
        return;
    const SyncEngine::Outcome& outcome = report.outcome;
    m_state.syncing = false;
    m_state.last = outcome;
    m_state.changesWaiting = report.changesWaiting;
    m_state.notices << outcome.notices;
    // Notices and conflict copies add up across syncs until noticesShown clears them.
    m_state.conflictCopies += outcome.conflictCopies;
    if (outcome.problems.isEmpty()) {
        m_state.lastSuccess = QDateTime::currentDateTime();
        // A negative count of other computers keeps the earlier number.
        if (report.otherComputers >= 0)
            m_state.otherComputers = report.otherComputers;
        m_stuckAt = -1;
    } else {
        // Remembered so takeCount does not retry the same failing changes at every check.
        m_stuckAt = report.changesWaiting;
    }
    if (outcome.applied > 0)
        emit changesApplied();
    emit stateChanged();
    // A request that came during this sync runs now, after stateChanged has shown this outcome.
    if (m_syncAgain) {
        m_syncAgain = false;
        run(Job::Sync);
    }
}

void SyncService::noticesShown()
{
    m_state.notices.clear();
    m_state.conflictCopies = 0;
    emit stateChanged();
}

void SyncService::finish()
{
    if (m_thread && !m_finishing)
        stopThread(true);
}

void SyncService::stopThread(bool syncFirst)
{
    m_finishing = true;
    m_changesCheck.stop();
    m_folderSettle.stop();
    m_periodic.stop();
    SyncWorker* worker = m_worker.get();
    // After the call under way, if any.
    QMetaObject::invokeMethod(
        worker, [worker, syncFirst] { worker->finish(syncFirst); }, Qt::QueuedConnection);
    // Both are deleted here only if the thread ends within quitWait.
    if (m_thread->wait(QDeadlineTimer(m_intervals.quitWait))) {
        m_worker.reset();
        m_thread.reset();
        return;
    }
    // Still in the engine: a target that does not answer, or a file another
    // program holds. The program ends without it; the file is whole whenever
    // a sync stops, and the next sync takes up what this one left. Should the
    // program run on, the worker and the thread go once the sync is over: the
    // worker after its thread has ended, since a deletion posted to the thread
    // would be done by the event loop of a request under way, under the sync.
    disconnect(worker, nullptr, this, nullptr);
    QThread* thread = m_thread.release();
    // The flag lets release run only once. It is connected to finished before isFinished is
    // checked, so a thread that ends between the two still releases through one of them.
    const auto released = std::make_shared<bool>(false);
    const auto release = [worker = m_worker.release(), thread, released] {
        if (std::exchange(*released, true))
            return;
        thread->wait();
        delete worker;
        thread->deleteLater();
    };
    connect(thread, &QThread::finished, thread, release, Qt::QueuedConnection);
    if (thread->isFinished())
        release();
}

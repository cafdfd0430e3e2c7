/*
 * Runs the sync engine of one journal file inside the sync thread and hands each sync and each
 * count back through signals. engine() builds the target and the engine at the first sync; a
 * failed sync drops the engine so the next one opens it again. sync() fills a SyncReport, brings
 * the folder watch up to date with the engine's folders and emits synced. m_syncing and
 * m_finishAfterSync let a finish() that arrives during a sync wait for it before close() and the
 * end of the thread's event loop.
 */
#include "gui/sync/syncworker.h"

#include "gui/sync/syncstatus.h"
#include "net/syncsetup.h"
#include "net/targets.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

SyncWorker::SyncWorker(QString journalPath, SyncEngine::Settings settings,
                       JournalCrypto::SecretBytes vaultKey, QString serverPassword)
    : m_journalPath(std::move(journalPath))
    , m_settings(std::move(settings))
    , m_vaultKey(std::move(vaultKey))
    , m_serverPassword(std::move(serverPassword))
{
}

SyncWorker::~SyncWorker() = default;

// The target is made first because the engine is given a reference to it; the key is copied so
// m_vaultKey stays for a later rebuild.
SyncEngine& SyncWorker::engine()
{
    if (!m_engine) {
        m_target = SyncSetup::openTarget(m_settings.target, m_serverPassword);
        m_engine = std::make_unique<SyncEngine>(m_journalPath, *m_target, m_vaultKey.copy());
    }
    return *m_engine;
}

namespace {
qint64 otherComputersOf(const SyncEngine::Status& status)
{
    qint64 count = 0;
    for (const SyncEngine::DeviceStatus& device : status.devices)
        if (!device.removed)
            ++count;
    return count;
}
} // namespace

void SyncWorker::sync()
{
    // A call that arrives during a sync, through an event loop the sync runs, is dropped and not
    // repeated.
    if (m_syncing)
        return;
    m_syncing = true;
    SyncReport report;
    try {
        SyncEngine& syncEngine = engine();
        report.outcome = syncEngine.syncNow();
        report.changesWaiting = syncEngine.changesWaiting();
        // After a sync with problems otherComputers stays -1, so the service can tell an unknown
        // count from zero.
        if (report.outcome.problems.isEmpty())
            report.otherComputers = otherComputersOf(syncEngine.status());
        watch(syncEngine.watchedFolders());
    } catch (const std::exception& failure) {
        report.outcome.problems << SyncStatus::problemOf(failure);
        // Opened afresh next time: the file may have been replaced or locked.
        m_engine.reset();
    }
    m_syncing = false;
    emit synced(report);
    // A finish that came during this sync happens now, without a second sync.
    if (m_finishAfterSync)
        finish(false);
}

void SyncWorker::finish(bool syncFirst)
{
    if (m_syncing) {
        m_finishAfterSync = true;
        return;
    }
    if (syncFirst)
        sync();
    close();
    // quit() ends the event loop of the thread this runs in, the sync thread.
    QThread::currentThread()->quit();
}

void SyncWorker::countWaiting()
{
    // -1 when no sync has made an engine yet or the count threw.
    qint64 waiting = -1;
    try {
        if (m_engine)
            waiting = m_engine->changesWaiting();
    } catch (const std::exception&) {
        // A file busy for longer than the engine waits: counted next time.
    }
    emit counted(waiting);
}

void SyncWorker::close()
{
    // The watcher goes first, then the engine before the target it refers to.
    m_watcher.reset();
    m_engine.reset();
    m_target.reset();
}

void SyncWorker::watch(const QStringList& folders)
{
    // A server tells nothing when packs arrive: the periodic sync finds them.
    if (isWebDavLocation(m_settings.target))
        return;
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
                &SyncWorker::folderChanged);
    }
    // Only folders that exist are wanted; comparing with the watched list drops the vanished ones
    // and adds only new paths, so a path is never added twice.
    QStringList wanted;
    for (const QString& folder : folders) {
        const QString path = m_settings.target + u'/' + folder;
        if (QFileInfo(path).isDir())
            wanted << path;
    }
    const QStringList watched = m_watcher->directories();
    QStringList gone;
    for (const QString& path : watched)
        if (!wanted.contains(path))
            gone << path;
    QStringList added;
    for (const QString& path : std::as_const(wanted))
        if (!watched.contains(path))
            added << path;
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/syncengine.h"

#include <QObject>

#include <memory>

class SyncTarget;
class QFileSystemWatcher;

// What one sync did, as the worker hands it back.
struct SyncReport {
    SyncEngine::Outcome outcome;
    qint64 changesWaiting = -1; // after the sync; -1 when it could not be counted
    qint64 otherComputers = -1; // of the vault, not removed; -1 when not known
};

// The sync engine, its target and the watch on the target's folders, all in
// the sync thread: the service reaches it only through queued calls and hears
// back through its signals, so nothing that touches the journal file or the
// target runs in the window's thread. The engine is made at the first sync,
// in this thread, and made again by the next sync after it failed to open.
class SyncWorker : public QObject {
    Q_OBJECT

public:
    SyncWorker(QString journalPath, SyncEngine::Settings settings,
               JournalCrypto::SecretBytes vaultKey, QString serverPassword = {});
    ~SyncWorker() override;

    void sync();
    // Counts the changes waiting to be sent; -1 while there is no engine.
    void countWaiting();
    // The last call: a sync first when asked, then the engine, its connection
    // and the watch go, in this thread, and the thread's event loop ends. A
    // sync waiting for a server runs an event loop, which may deliver this
    // call: it then happens once that sync is over, without a second sync.
    void finish(bool syncFirst);

signals:
    void synced(const SyncReport& report);
    void counted(qint64 changesWaiting);
    // A watched folder of the target changed: packs may have arrived.
    void folderChanged();

private:
    SyncEngine& engine();
    void watch(const QStringList& folders);
    void close();

    QString m_journalPath;
    SyncEngine::Settings m_settings;
    JournalCrypto::SecretBytes m_vaultKey;
    QString m_serverPassword; // of a WebDAV target; empty for a folder
    std::unique_ptr<SyncTarget> m_target;
    std::unique_ptr<SyncEngine> m_engine;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    bool m_syncing = false;
    bool m_finishAfterSync = false;
};

#pragma once

#include "core/sync/syncengine.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QThread;
class SyncWorker;
struct SyncReport;

// Sync of the window's journal file while the program runs, when the file has
// sync set up and this computer holds the vault's key: at start, soon after a
// save, when packs arrive in the target's folders, now and then anyway, and
// once more at quit. The engine works in a thread of its own, one sync at a
// time; what it did comes back here, and the window hears through
// changesApplied() that the file holds changes made elsewhere. Problems of the
// target never become boxes: they are kept in state() for a status display.
class SyncService : public QObject {
    Q_OBJECT

public:
    struct Intervals {
        // How often the changes waiting to be sent are counted.
        std::chrono::milliseconds changesCheck{1000};
        // The quiet time after a watched folder changed: a pack arrives as a
        // few changes of its folder, synced once.
        std::chrono::milliseconds folderSettle{200};
        // A sync anyway while the window is shown, for folders whose changes
        // are not noticed (network file systems without inotify).
        std::chrono::milliseconds periodic{5000};
        // The longest wait for the last sync at quit.
        std::chrono::milliseconds quitWait{5000};
        // A sync anyway while the window is hidden in the tray.
        std::chrono::milliseconds periodicHidden{std::chrono::minutes(5)};
    };

    struct State {
        bool syncing = false;
        SyncEngine::Outcome last; // of the latest sync
        QDateTime lastSuccess; // when the latest sync without problems ended
        qint64 changesWaiting = 0; // as last counted
        qint64 otherComputers = 0; // as the latest sync without problems found them
        // Every notice and conflict copy since the display last showed them.
        QStringList notices;
        qint64 conflictCopies = 0;
    };

    SyncService(QString journalPath, Intervals intervals, QObject* parent = nullptr);
    ~SyncService() override;

    // Reads the file's settings again, after sync was set up or joined: the
    // thread of the settings before, if any, stops without a last sync, and
    // the file syncs from now on if it can.
    void restart();
    // The WebDAV server's password typed in the window, for this run: with
    // no keyring it is kept nowhere else.
    void setServerPassword(const QString& password) { m_serverPassword = password; }
    // The periodic sync comes often while the window is seen, seldom while
    // it is hidden.
    void setWindowShown(bool shown);

    // Whether the file syncs: without settings or key, no thread runs, no
    // folder is watched, and state() may tell why.
    bool isActive() const { return m_thread != nullptr; }
    const State& state() const { return m_state; }
    // A sync as soon as the one under way, if any, has ended.
    void requestSync();
    // The last sync, waited for at most Intervals::quitWait; nothing runs after.
    void finish();
    void noticesShown();

signals:
    void changesApplied();
    void stateChanged();

private:
    enum class Job { None, Count, Sync };

    void begin();
    void start(const SyncEngine::Settings& settings, JournalCrypto::SecretBytes vaultKey,
               QString serverPassword);
    std::optional<QString> serverPasswordFor(const QString& location);
    void run(Job job);
    void checkWaiting();
    void takeCount(qint64 changesWaiting);
    void takeReport(const SyncReport& report);
    void stopThread(bool syncFirst);

    QString m_journalPath;
    QString m_serverPassword;
    Intervals m_intervals;
    State m_state;
    std::unique_ptr<SyncWorker> m_worker; // lives in m_thread
    std::unique_ptr<QThread> m_thread;
    QTimer m_changesCheck;
    QTimer m_folderSettle;
    QTimer m_periodic;
    Job m_job = Job::None;
    bool m_syncAgain = false;
    bool m_finishing = false;
    // The count a failed sync left: the same changes are tried again when the
    // folder changes or at the periodic sync, not every second.
    qint64 m_stuckAt = -1;
};

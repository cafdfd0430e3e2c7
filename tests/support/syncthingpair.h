#pragma once

#include <QString>
#include <QStringList>

// Two Syncthing instances on 127.0.0.1 that share one folder, for tests that
// write files on one side and wait for them on the other. Runs
// tests/support/syncthing-pair.sh; the instances are stopped when the object
// goes, and by the script's watchdog should the test process end otherwise.
class SyncthingPair {
public:
    // scratch: an empty folder for the instances' homes and shared folders.
    explicit SyncthingPair(const QString& scratch);
    ~SyncthingPair();
    SyncthingPair(const SyncthingPair&) = delete;
    SyncthingPair& operator=(const SyncthingPair&) = delete;

    // Whether the syncthing program is on PATH.
    static bool installed();

    // Starts both and waits until they are connected to each other.
    bool start();
    // The shared folder of instance A, and of instance B.
    QString shareA() const;
    QString shareB() const;
    // Scans the folder on both.
    bool rescan();
    // Scans both, then waits until each has everything the other had when
    // called (within `seconds`).
    bool waitSynced(int seconds = 30);
    // Stops both; nothing to do when they are not running.
    bool stop();
    // What the script said at the last failure.
    QString lastError() const { return m_error; }

private:
    bool run(const QStringList& arguments, int seconds);

    QString m_scratch;
    QString m_error;
    bool m_started = false;
};

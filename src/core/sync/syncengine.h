#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/changepack.h"
#include "core/sync/syncid.h"
#include "core/sync/syncvault.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class SyncTarget;
namespace SQLite {
class Database;
}

// Sync of one journal file through a target: the changes noted in the file
// are sealed into packs and written to this device's folder on the target,
// and the packs of every other device are applied, in order, at most a batch
// of changes per transaction, with the position inside the pack kept in the
// same transaction: stopped at any moment, the next sync neither loses nor
// repeats a change. The file stays the truth; the target only carries packs.
//
// It uses its own connection to the file, so a window can keep its own open.
class SyncEngine {
public:
    // Where the file syncs to, as it keeps it.
    struct Settings {
        SyncId vault;
        SyncId device;
        QString target; // a folder
    };
    // Nothing when sync is not set up for the file.
    static std::optional<Settings> settingsOf(const QString& journalPath);
    // Sync set up for the file with a new vault; the vault's key is returned,
    // to be kept with SyncVault::saveKey and shown as a pairing code.
    static JournalCrypto::SecretBytes setUp(const QString& journalPath, const QString& target);
    // Sync set up for the file with an existing vault: the file gets a new
    // device id, and every journal it holds is sent as a new journal.
    static void join(const QString& journalPath, const QString& target,
                     const JournalCrypto::SecretBytes& vaultKey);

    // A file that syncs moves to another vault (a new key made because a
    // computer was lost, or the vault another computer moved to): a new
    // device id, nothing of the old vault read again, and everything it holds
    // sent as the versions it is.
    static void moveToVault(const QString& journalPath, const QString& target,
                            const JournalCrypto::SecretBytes& vaultKey);

    struct Outcome {
        qint64 sent = 0; // versions written to the target
        qint64 applied = 0; // versions of other devices that changed the file
        qint64 conflictCopies = 0; // copies made of concurrent changes
        QStringList notices; // what the user should know, no failure
        QStringList problems; // what stopped some of the sync
    };

    SyncEngine(QString journalPath, SyncTarget& target, JournalCrypto::SecretBytes vaultKey);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Sends what is waiting and applies what arrived. Never throws for what
    // the target or the packs do: those are problems of the outcome.
    Outcome syncNow();

    // Changes noted and not yet sent: cheap enough to ask every second.
    qint64 changesWaiting();
    // The folders on the target whose changes mean packs arrived: the vault's
    // and each device's, relative to the target.
    QStringList watchedFolders();

    struct DeviceStatus {
        SyncId device;
        quint64 appliedPacks = 0; // packs of it applied here
        quint64 waitingAt = 0; // the pack applying waits for, 0 when none
        QDateTime lastPack; // when a pack of it was last applied here
        bool removed = false; // removed from the vault: its packs are not applied
        bool silent = false; // no pack for SilentDays: it holds no clean-up back
    };
    struct Status {
        Settings settings;
        qint64 changesWaiting = 0; // noted, not yet sent
        std::vector<DeviceStatus> devices;
        QStringList problems; // of the last sync
    };
    Status status();

    // A lost computer removed from the vault: its packs are no longer
    // applied here, and it no longer holds back the removal of old packs. The
    // other computers learn it from this one's next progress pack.
    void removeDevice(const SyncId& device);

    // A device that wrote no pack for so long holds no clean-up back; when it
    // comes back, it begins at the newest snapshot.
    static constexpr int SilentDays = 90;

    // Tests: how many packs this device writes before a snapshot lets the
    // older ones go, and the clock that tells how long a device was silent.
    void setSnapshotBound(int packs) { m_snapshotBound = packs; }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Tests: the most changes applied in one transaction, and a call after
    // each committed batch (which may throw, to stop a sync midway).
    void setBatchSize(int changes) { m_batchSize = changes; }
    void setAfterBatch(std::function<void()> afterBatch) { m_afterBatch = std::move(afterBatch); }

private:
    class Apply;
    void checkTarget(Outcome& outcome);
    void checkOwnFolder(Outcome& outcome);
    void cutPacks(Outcome& outcome, bool endOfSync);
    bool cutAll(Outcome& outcome);
    // Sealed, numbered and kept in the file until it is uploaded.
    void keepPack(PackKind kind, const QByteArray& body);
    quint64 takeSequence();
    QByteArray sealedPack(quint64 sequence, PackKind kind, QByteArrayView body) const;
    void keepSealed(quint64 sequence, const QByteArray& pack);
    void uploadPacks();
    void uploadPack(quint64 sequence);
    QByteArray keptPack(quint64 sequence);
    struct Batch;
    void applyDevice(const SyncId& device, Outcome& outcome);
    void applyPacksOf(const SyncId& device, Batch& batch, Outcome& outcome);
    bool startsSnapshot(const SyncId& device, quint64 sequence);
    Apply& applier(Outcome& outcome);
    // After each commit it makes, afterCommit is called.
    bool applyPack(Batch& batch, const SyncId& device, quint64 sequence,
                   const ChangePack::Body& body, quint64 position, Outcome& outcome,
                   const std::function<void()>& afterCommit);
    void endBatch(Batch& batch);
    void keepReports(const SyncId& reporter, const ChangePack::Progress& progress);
    ChangePack::Progress progress();
    bool snapshotDue();
    void writeSnapshot(Outcome& outcome);
    void removeCoveredPacks();
    std::set<SyncId> removedDevices();
    std::vector<SyncId> otherDevices();
    std::set<quint64> packsOf(const SyncId& device);
    void noteMissingPack(DeviceStatus& known, QStringList& problems);
    QString vaultFolder() const;
    QString deviceFolder(const SyncId& device) const;
    QString packPath(const SyncId& device, quint64 sequence) const;
    void setSetting(const char* name, qint64 value);
    qint64 settingInt(const char* name, qint64 missing = 0);
    void backupBeforeRemovals(Outcome& outcome);

    QString m_journalPath;
    SyncTarget& m_target;
    JournalCrypto::SecretBytes m_vaultKey;
    Settings m_settings;
    std::unique_ptr<SQLite::Database> m_database;
    std::unique_ptr<Apply> m_apply; // of the sync under way
    int m_batchSize = 1000;
    std::function<void()> m_afterBatch;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    int m_snapshotBound = 256;
    bool m_backupMade = false;
    bool m_appliedContent = false; // packs of changes applied since the last progress pack
};

#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/changepack.h"
#include "core/sync/devicebook.h"
#include "core/sync/incomingpacks.h"
#include "core/sync/synccontext.h"
#include "core/sync/syncid.h"
#include "core/sync/syncvault.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class OutgoingPacks;
class PackTransport;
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
// One sync runs through its parts in this order: the target is checked
// (checkTarget), the file's own device folder too (DeviceBook), the changes
// noted are cut into packs (OutgoingPacks) and uploaded (PackTransport), the
// other devices' packs are applied (IncomingPacks with PackApply), what was
// noted meanwhile is cut, a snapshot written when one is due, all uploaded,
// and the packs every other device has applied are removed (DeviceBook).
class SyncEngine {
public:
    // Where the file syncs to, as it keeps it.
    using Settings = SyncSettings;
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

    using Outcome = SyncOutcome;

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

    using DeviceStatus = SyncDeviceStatus;
    using Status = VaultStatus;
    Status status();

    // A lost computer removed from the vault: its packs are no longer
    // applied here, and it no longer holds back the removal of old packs. The
    // other computers learn it from this one's next progress pack.
    void removeDevice(const SyncId& device);

    // A device that wrote no pack for so long holds no clean-up back; when it
    // comes back, it begins at the newest snapshot.
    static constexpr int SilentDays = DeviceBook::SilentDays;

    // Tests: how many packs this device writes before a snapshot lets the
    // older ones go, and the clock that tells how long a device was silent.
    void setSnapshotBound(int packs);
    void setClock(std::function<QDateTime()> clock);

    // Tests: the most changes applied in one transaction, and a call after
    // each committed batch (which may throw, to stop a sync midway).
    void setBatchSize(int changes);
    void setAfterBatch(std::function<void()> afterBatch);

private:
    void checkTarget(Outcome& outcome);
    void cutPacks(Outcome& outcome, bool endOfSync);
    void uploadOrSay(Outcome& outcome);
    std::vector<IncomingPacks::Source> sources();
    void keepProblems(const Outcome& outcome);
    void sealKeyedJournalsInCopies(Outcome& outcome);
    void sayGapBridged(quint64 missing, Outcome& outcome);

    std::unique_ptr<SQLite::Database> m_database;
    JournalCrypto::SecretBytes m_vaultKey;
    std::unique_ptr<SyncContext> m_context;
    std::unique_ptr<PackTransport> m_transport;
    std::unique_ptr<OutgoingPacks> m_outgoing;
    std::unique_ptr<DeviceBook> m_devices;
    std::unique_ptr<IncomingPacks> m_incoming;
    bool m_appliedContent = false; // packs of changes applied since the last progress pack
};

#pragma once

#include "core/sync/changepack.h"
#include "core/sync/packtransport.h"
#include "core/sync/synccontext.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class OutgoingPacks;

// What one device knows of another.
struct SyncDeviceStatus {
    SyncId device;
    quint64 appliedPacks = 0; // packs of it applied here
    quint64 waitingAt = 0; // the pack applying waits for, 0 when none
    QDateTime lastPack; // when a pack of it was last applied here
    bool removed = false; // removed from the vault: its packs are not applied
    bool silent = false; // no pack for SilentDays: it holds no clean-up back
};

struct VaultStatus {
    SyncSettings settings;
    qint64 changesWaiting = 0; // noted, not yet sent
    std::vector<SyncDeviceStatus> devices;
    QStringList problems; // of the last sync
    QStringList events; // what sync did that the user should know, with its time
};

// What the file knows of the vault's devices: this device's own id (and
// whether another file writes under it), the progress the others report,
// the devices removed, the status of each, and the packs of this device that
// every other has applied, removed from the target.
class DeviceBook {
public:
    // A device that wrote no pack for so long holds no clean-up back; when it
    // comes back, it begins at the newest snapshot.
    static constexpr int SilentDays = 90;

    DeviceBook(SyncContext& context, PackTransport& transport, OutgoingPacks& outgoing);

    // A pack in this device's folder that the file does not know was written
    // by another file under this device's id: this file then takes a new id.
    void checkOwnFolder(SyncOutcome& outcome);
    // Another file writes under this device's id, as a pack of it shows: this
    // file takes a new id and sends again what it wrote since the two parted.
    void becomeNewComputer(const TwinPackFound& twin, SyncOutcome& outcome);

    // What another device reports: kept for clean-up and for the status.
    void keepReports(const SyncId& reporter, const ChangePack::Progress& progress);
    // What this device reports.
    ChangePack::Progress progress();

    std::set<SyncId> removedDevices();
    void removeDevice(const SyncId& device);
    // The last pack of a removed device that is applied.
    quint64 removalBound(const SyncId& device);
    // A problem when another computer removed this one.
    void checkRemovedHere(SyncOutcome& outcome);

    void removeCoveredPacks();

    // A pack of this device that another waits for and the target no longer
    // holds; a snapshot after it lets that device go on.
    std::optional<quint64> missingOwnPack();

    VaultStatus status(qint64 changesWaiting);

private:
    struct PartedVersions {
        std::map<SyncId, quint64> journals; // each one's lowest count of this device
        std::map<SyncId, quint64> entries;
        std::set<QByteArray> appliedEverywhere; // fingerprints of versions in packs
    };
    PartedVersions partedVersions(quint64 parting);
    static QByteArray fingerprintOf(const EntryVersion& version);
    std::optional<EntryVersion> storedEntry(const SyncId& id);
    // Versions that everyonesAlready (when given) names are not sent again.
    void restampParted(const char* table, int kind, const std::map<SyncId, quint64>& lowest,
                       const std::function<bool(const SyncId&)>& everyonesAlready = {});
    std::optional<QString> checkOwnPack(quint64 sequence, const QString& name,
                                        const std::set<quint64>& kept, SyncOutcome& outcome);
    std::optional<QString> checkConflictCopy(quint64 sequence, const QString& name,
                                             const std::set<quint64>& kept,
                                             const std::set<quint64>& packs, SyncOutcome& outcome);
    std::optional<QString> sealedHere(quint64 sequence, const QString& name,
                                      const QByteArray& bytes, SyncOutcome& outcome);
    void noteMissingPack(SyncDeviceStatus& known, QStringList& problems);

    SyncContext& m_context;
    PackTransport& m_transport;
    OutgoingPacks& m_outgoing;
};

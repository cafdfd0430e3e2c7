#pragma once

#include "core/sync/changepack.h"
#include "core/sync/synccontext.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class DeviceBook;
class OutgoingPacks;
class PackApply;
class PackTransport;

// The other devices' packs applied to the file, each device's in order: a
// gap is waited for unless a snapshot after it covers it; the next pack is
// read and opened on a thread of its own while one applies; changes go a
// batch a transaction, which runs on from one pack into the next and is never
// open while the target is read; a pack that cannot be applied is undone
// alone; a copy of the file comes before many removals.
class IncomingPacks {
public:
    IncomingPacks(SyncContext& context, PackTransport& transport, OutgoingPacks& outgoing,
                  DeviceBook& devices);
    ~IncomingPacks();
    IncomingPacks(const IncomingPacks&) = delete;
    IncomingPacks& operator=(const IncomingPacks&) = delete;

    // Before and after each sync: the apply of a sync reports to its outcome.
    void beginSync();
    void endSync();

    // A device whose packs are applied, up to `through` for a removed one.
    struct Source {
        SyncId device;
        std::optional<quint64> through;
    };
    // The packs of each device in turn. True when packs of changes (not only
    // progress) were applied.
    bool applyDevices(const std::vector<Source>& sources, SyncOutcome& outcome);

    // Tests: the most changes applied in one transaction, and a call after
    // each committed batch (which may throw, to stop a sync midway).
    void setBatchSize(int changes) { m_batchSize = changes; }
    void setAfterBatch(std::function<void()> afterBatch) { m_afterBatch = std::move(afterBatch); }

private:
    struct Batch;
    void copyBeforeManyRemovals(const std::vector<Source>& sources, SyncOutcome& outcome);
    std::pair<quint64, quint64> nextPackOf(const SyncId& device);
    bool applyDevice(const Source& source, SyncOutcome& outcome);
    bool applyPacksOf(const Source& source, Batch& batch, SyncOutcome& outcome);
    bool startsSnapshot(const SyncId& device, quint64 sequence);
    std::optional<quint64> snapshotAfterGap(const SyncId& device, quint64 missing,
                                            const std::set<quint64>& present);
    PackApply& applier(SyncOutcome& outcome);
    // After each commit it makes, afterCommit is called.
    bool applyPack(Batch& batch, const SyncId& device, quint64 sequence,
                   const ChangePack::Body& body, quint64 position, SyncOutcome& outcome,
                   const std::function<void()>& afterCommit);
    void endBatch(Batch& batch);
    void backupBeforeRemovals(SyncOutcome& outcome);

    SyncContext& m_context;
    PackTransport& m_transport;
    OutgoingPacks& m_outgoing;
    DeviceBook& m_devices;
    std::unique_ptr<PackApply> m_apply; // of the sync under way
    int m_batchSize = 1000;
    std::function<void()> m_afterBatch;
    bool m_backupMade = false;
};

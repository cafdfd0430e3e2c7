#pragma once

#include "core/sync/changepack.h"
#include "core/sync/synccontext.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <set>

class PackTransport;
namespace SQLite {
class Statement;
}

// This device's packs: the changes noted in the file cut into packs, each
// sealed (on a thread of its own while the next is read), numbered and kept in
// the file until it is uploaded; and the snapshots that let older packs go.
class OutgoingPacks {
public:
    OutgoingPacks(SyncContext& context, PackTransport& transport);

    // Within a transaction: every noted change, in packs of at most the
    // largest size. False when none was waiting.
    bool cutAll(SyncOutcome& outcome);
    // Sealed, numbered and kept in the file until it is uploaded.
    void keepPack(PackKind kind, const QByteArray& body);
    // The bytes of a pack kept and not yet uploaded; empty when there is none.
    QByteArray keptPack(quint64 sequence);
    // The numbers of the packs kept.
    std::set<quint64> keptSequences();
    // Uploads every pack kept; the changes of those the target confirms count
    // as sent.
    void uploadPacks(SyncOutcome& outcome);

    bool snapshotDue();
    void writeSnapshot(SyncOutcome& outcome);

    // Changes noted and not yet sent: cheap enough to ask every second.
    qint64 changesWaiting();

    // Tests: how many packs this device writes before a snapshot lets the
    // older ones go.
    void setSnapshotBound(int packs) { m_snapshotBound = packs; }

private:
    QString describeEntry(const SQLite::Statement& row);
    quint64 takeSequence();
    QByteArray sealedPack(quint64 sequence, PackKind kind, QByteArrayView body) const;
    void keepSealed(quint64 sequence, const QByteArray& pack);
    qint64 changesIn(quint64 sequence, const QByteArray& pack);

    SyncContext& m_context;
    PackTransport& m_transport;
    int m_snapshotBound = 256;
    std::map<quint64, qint64> m_changesIn; // of the packs cut in this sync
};

#pragma once

#include "core/common/failure.h"
#include "core/crypto/journalcrypto.h"
#include "core/sync/entryheads.h"
#include "core/sync/syncid.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// A pack that cannot be made or read; the description says why.
class PackError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// Where a pack belongs: its vault, the device that wrote it and its number in
// that device's sequence. Only that device writes under its folder, and never
// twice under one number.
struct PackAddress {
    SyncId vault;
    SyncId device;
    quint64 sequence = 0;

    bool operator==(const PackAddress&) const = default;
};

enum class PackKind : quint8 {
    Changes = 1, // versions of entries and journals
    Snapshot = 2, // the whole state, merged like changes
    Progress = 3, // how far this device has applied the others' packs
};

// An immutable change pack: a plain header, then the body sealed under the
// vault key (XChaCha20-Poly1305, the header as additional data), padded so
// that the whole pack is one of a few sizes. docs/SYNC.md has the layout.
namespace ChangePack {

inline constexpr qsizetype HeaderBytes = 64;
// Changes are cut into packs of at most MaxBytes; a single change that does
// not fit (a very long entry) goes alone in a pack of up to LargestBytes.
inline constexpr qsizetype MaxBytes = qsizetype(4) << 20;
inline constexpr qsizetype LargestBytes = qsizetype(16) << 20;
// The largest body a pack of many changes carries.
qsizetype maxBodyBytes();
// The largest body of a pack that holds one change.
qsizetype maxLoneBodyBytes();
// The pack size for a body as sealed: the smallest bucket it fits in.
qsizetype bucketFor(qsizetype bodyBytes);

// The body goes compressed when that makes it smaller; either way its pack
// is one of the bucket sizes. Throws PackError when the body is larger than
// the largest body.
QByteArray seal(const JournalCrypto::SecretBytes& vaultKey, const PackAddress& address,
                PackKind kind, QByteArrayView body);

enum class State {
    Arriving, // shorter than its header says: a sync tool is still writing it
    Complete,
    Damaged, // not a pack, or longer than its header says
};
struct Inspection {
    State state = State::Damaged;
    PackAddress address;
    PackKind kind = PackKind::Changes;
    quint64 length = 0; // as the header says
    bool compressed = false; // the sealed body is a zstd frame
};
// Reads the plain header only: no key needed.
Inspection inspect(QByteArrayView bytes);

// The body of a complete pack at the expected address; nothing when it does
// not authenticate (damaged, another vault's key, moved or renumbered).
// Throws PackError when a body that authenticates does not decompress.
std::optional<QByteArray> open(const JournalCrypto::SecretBytes& vaultKey,
                               const PackAddress& expected, QByteArrayView bytes);

// The body of a changes pack: entry versions. Decoding a hostile body throws
// PackError, never more.
QByteArray encodeEntries(const std::vector<EntryVersion>& versions);
std::vector<EntryVersion> decodeEntries(QByteArrayView body);

// A changes pack's whole body: versions of journals, then of entries.
struct Body {
    std::vector<JournalVersion> journals;
    std::vector<EntryVersion> entries;
};
QByteArray encodeBody(const Body& body);
Body decodeBody(QByteArrayView bytes);
// What one version adds to a body, for filling packs up to their limit.
qsizetype encodedSize(const EntryVersion& version);
qsizetype encodedSize(const JournalVersion& version);

// A snapshot is a run of snapshot packs that together hold the whole state;
// the first says so, which lets a reader whose next pack was cleaned up begin
// there.
struct SnapshotPart {
    bool first = false;
    Body body;
};
QByteArray encodeSnapshotPart(bool first, const QByteArray& encodedBody);
SnapshotPart decodeSnapshotPart(QByteArrayView bytes);

// What a progress pack reports: how far its device has applied each device's
// packs, and the devices removed from the vault.
struct Progress {
    std::vector<std::pair<SyncId, quint64>> appliedThrough;
    std::vector<SyncId> removed;
};
QByteArray encodeProgress(const Progress& progress);
// An empty body, the first pack of a device, reports nothing.
Progress decodeProgress(QByteArrayView bytes);

} // namespace ChangePack

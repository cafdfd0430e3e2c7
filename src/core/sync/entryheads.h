#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/syncid.h"
#include "core/sync/versionvector.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One version of an entry, as the device that changed it wrote it.
struct EntryVersion {
    SyncId entryId;
    SyncId journalId;
    VersionVector vector;
    SyncId author; // the device whose change made this version
    bool deleted = false; // a tombstone: the entry was deleted
    QString isoDate;
    QString isoTime;
    // What the text is bound to, and the text as stored: the ciphertext of a
    // journal with keys, the UTF-8 of one without. Carried as they are.
    QByteArray binding;
    QByteArray text;

    bool operator==(const EntryVersion&) const = default;
};

// One version of a journal: its name and keys (never the password itself:
// the stored password column holds empty or the mark of a journal with keys).
struct JournalVersion {
    SyncId journalId;
    VersionVector vector;
    SyncId author;
    bool deleted = false;
    QString name;
    QString password;
    JournalCrypto::StoredKeys keys;

    bool operator==(const JournalVersion& other) const;
    // The same total order as entries': most changes, then the vectors' bytes,
    // then the author; never a clock.
    static bool losesTo(const JournalVersion& a, const JournalVersion& b);
};

// The merge rule of one entry. The heads are the versions that no other
// version seen descends from: one, unless the entry was changed apart on two
// computers. Applying versions in any order, any number of times, leaves the
// same heads, so every computer shows the same.
class EntryHeads {
public:
    enum class Applied {
        Known, // the same version or an older one: nothing changes
        Replaced, // it descends from what was there
        Concurrent, // made apart from a head: both are kept
    };
    Applied apply(const EntryVersion& version);
    const std::vector<EntryVersion>& heads() const { return m_heads; }
    // Every head's changes: what a new local change descends from.
    VersionVector mergedVector() const;

    // What the journal shows. A change beats a concurrent deletion: the entry
    // is gone only when every head is a tombstone. Among the other heads the
    // winner keeps the entry's id; it is chosen by the heads' vectors and
    // authors, never by a clock. Each other head that shows something not
    // shown yet is shown as an ordinary entry at the same date and time, with
    // the binding of the text it holds, under an id derived from the entry and
    // its version, so every computer makes the same copy once.
    struct Shown {
        std::optional<EntryVersion> entry;
        std::vector<EntryVersion> conflictCopies;
    };
    Shown shown() const;

    // True when `a` loses to `b` (a total order, the same everywhere).
    static bool losesTo(const EntryVersion& a, const EntryVersion& b);
    static SyncId conflictCopyId(const EntryVersion& loser);
    // The same date, time and stored text: no conflict copy is made of one
    // head that shows what another shows. (The ciphertexts of one text written
    // apart differ, so only texts stored as they are compare equal.)
    static bool sameContent(const EntryVersion& a, const EntryVersion& b);

private:
    std::vector<EntryVersion> m_heads;
};

// The vector as bytes: devices in id order, each with its count (8 bytes, big
// endian), so that equal vectors give equal bytes.
QByteArray encodedVector(const VersionVector& vector);
// Those bytes back; damaged bytes give the empty vector, which every version
// descends from.
VersionVector decodedVector(QByteArrayView bytes);

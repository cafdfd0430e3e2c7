/*
 * Turns each entry's versions into heads and the heads into what the journal shows. apply keeps
 * only versions that no other head descends from, so a change made apart on two computers leaves
 * two heads. shown picks a winner among the live heads with losesTo, whose order uses only vectors
 * and authors, and gives each other distinct head a conflict copy under an id from conflictCopyId.
 * encodedVector supplies the byte form that both the order and the copy id are built from.
 */
#include "core/sync/entryheads.h"

#include <QtEndian>

#include <algorithm>
#include <tuple>

QByteArray encodedVector(const VersionVector& vector)
{
    // Each device's id bytes are followed by its counter as 8 big-endian bytes, in the order
    // counters() yields them, so the result is a run of fixed-size pairs.
    QByteArray bytes;
    for (const auto& [device, counter] : vector.counters()) {
        bytes.append(device.view());
        char count[8];
        qToBigEndian(counter, count);
        bytes.append(count, sizeof count);
    }
    return bytes;
}

VersionVector decodedVector(QByteArrayView bytes)
{
    constexpr qsizetype pair = SyncId::Bytes + 8;
    VersionVector vector;
    // A length that is not a whole number of pairs gives the empty vector. With two devices the
    // length is 2 * (SyncId::Bytes + 8).
    if (bytes.size() % pair != 0)
        return vector;
    for (qsizetype at = 0; at < bytes.size(); at += pair) {
        const quint64 counter = qFromBigEndian<quint64>(bytes.data() + at + SyncId::Bytes);
        vector.setCounter(SyncId::fromBytes(bytes.sliced(at, SyncId::Bytes)), counter);
    }
    return vector;
}

EntryHeads::Applied EntryHeads::apply(const EntryVersion& version)
{
    // A head that already descends from the version means it adds nothing, and the heads stay as
    // they are.
    for (const EntryVersion& head : m_heads)
        if (head.vector.descendsFrom(version.vector))
            return Applied::Known;
    const auto descended = std::remove_if(m_heads.begin(), m_heads.end(), [&](const auto& head) {
        return version.vector.descendsFrom(head.vector);
    });
    // The first version of an entry finds no heads and counts as Replaced, not Concurrent.
    const bool replaced = descended != m_heads.end() || m_heads.empty();
    m_heads.erase(descended, m_heads.end());
    m_heads.push_back(version);
    return replaced ? Applied::Replaced : Applied::Concurrent;
}

VersionVector EntryHeads::mergedVector() const
{
    VersionVector merged;
    for (const EntryVersion& head : m_heads)
        merged.merge(head.vector);
    return merged;
}

namespace {

bool losesByVector(const VersionVector& a, const SyncId& aAuthor, const VersionVector& b,
                   const SyncId& bAuthor)
{
    // More changes win: totals of 3 and 5 make the first lose. Equal totals fall back to comparing
    // the encoded bytes, then the authors, so two different versions are always ordered the same
    // way on every computer.
    if (a.total() != b.total())
        return a.total() < b.total();
    const QByteArray left = encodedVector(a);
    const QByteArray right = encodedVector(b);
    if (left != right)
        return left < right;
    return aAuthor < bAuthor;
}

} // namespace

bool EntryHeads::losesTo(const EntryVersion& a, const EntryVersion& b)
{
    return losesByVector(a.vector, a.author, b.vector, b.author);
}

bool JournalVersion::losesTo(const JournalVersion& a, const JournalVersion& b)
{
    return losesByVector(a.vector, a.author, b.vector, b.author);
}

bool JournalVersion::operator==(const JournalVersion& other) const
{
    const auto keysOf = [](const JournalCrypto::StoredKeys& keys) {
        return std::tie(keys.passwordWrap, keys.publicKey, keys.secretKeyWrap, keys.recoveryWrap,
                        keys.keyHistory, keys.keyHandovers);
    };
    return journalId == other.journalId && vector == other.vector && author == other.author
        && deleted == other.deleted && name == other.name && password == other.password
        && keysOf(keys) == keysOf(other.keys);
}

SyncId EntryHeads::conflictCopyId(const EntryVersion& loser)
{
    // Only the entry id, vector and author go into the id, so every computer derives the same copy
    // id for the same losing version.
    const QByteArray material = loser.entryId.view().toByteArray() + encodedVector(loser.vector)
        + loser.author.view().toByteArray();
    return SyncId::derived("quillvane conflict copy", material);
}

bool EntryHeads::sameContent(const EntryVersion& a, const EntryVersion& b)
{
    return a.deleted == b.deleted && a.isoDate == b.isoDate && a.isoTime == b.isoTime
        && a.text == b.text;
}

EntryHeads::Shown EntryHeads::shown() const
{
    // Tombstones are left out, so a live head always beats a concurrent deletion. When every head
    // is a tombstone, entry stays empty.
    std::vector<const EntryVersion*> live;
    for (const EntryVersion& head : m_heads)
        if (!head.deleted)
            live.push_back(&head);
    Shown shown;
    if (live.empty())
        return shown;
    // The comparator puts a before b when b loses to a, so the winner comes first.
    std::sort(live.begin(), live.end(),
              [](const EntryVersion* a, const EntryVersion* b) { return losesTo(*b, *a); });
    shown.entry = *live.front();
    for (auto loser = live.begin() + 1; loser != live.end(); ++loser) {
        const auto shownAlready = [&](const EntryVersion& other) {
            return sameContent(**loser, other);
        };
        if (shownAlready(*shown.entry)
            || std::any_of(shown.conflictCopies.begin(), shown.conflictCopies.end(), shownAlready))
            continue; // the same change made on two computers is one
        EntryVersion copy = **loser;
        copy.entryId = conflictCopyId(**loser);
        shown.conflictCopies.push_back(std::move(copy));
    }
    return shown;
}

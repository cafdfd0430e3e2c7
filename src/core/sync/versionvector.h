#pragma once

#include "core/sync/syncid.h"

#include <QByteArray>

#include <map>

// How many changes of a record each device has made: a version vector. One
// version descends from another when it counts at least as many changes of
// every device; when neither descends from the other, they are concurrent:
// made apart, each without knowing the other.
class VersionVector {
public:
    enum class Order { Equal, Before, After, Concurrent };

    // More changes of one record than any device could make in its life
    // (a million a second for eight years): a vector that counts more was
    // forged, and is refused wherever it arrives.
    static constexpr quint64 kMostChanges = quint64(1) << 48;

    quint64 counterOf(const SyncId& device) const;
    // One more change of this device; a count never wraps.
    void bump(const SyncId& device);
    // No count past kMostChanges.
    bool isPlausible() const;
    // Every device's count, the higher of the two.
    void merge(const VersionVector& other);
    Order compare(const VersionVector& other) const;
    bool descendsFrom(const VersionVector& other) const;
    // All changes counted: the same on every computer for the same vector.
    quint64 total() const;
    bool isEmpty() const { return m_counters.empty(); }

    // Device and count pairs by device id; a count of zero is never kept.
    const std::map<SyncId, quint64>& counters() const { return m_counters; }
    void setCounter(const SyncId& device, quint64 counter);

    bool operator==(const VersionVector&) const = default;

private:
    std::map<SyncId, quint64> m_counters;
};

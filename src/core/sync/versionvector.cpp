/*
 * Implements per-device change counts of a record. A device with no entry reads as zero.
 * setCounter erases a zero count, so no device is ever held at zero and the defaulted operator==
 * compares real counts only. compare walks the devices of both vectors to find which side has seen
 * more.
 */
#include "core/sync/versionvector.h"

#include <algorithm>
#include <limits>

quint64 VersionVector::counterOf(const SyncId& device) const
{
    const auto found = m_counters.find(device);
    return found == m_counters.end() ? 0 : found->second;
}

void VersionVector::bump(const SyncId& device)
{
    // Saturates at the maximum instead of wrapping, so a bumped vector never appears Before its
    // own past.
    quint64& counter = m_counters[device];
    if (counter < std::numeric_limits<quint64>::max())
        ++counter;
}

bool VersionVector::isPlausible() const
{
    return std::all_of(m_counters.begin(), m_counters.end(),
                       [](const auto& counter) { return counter.second <= kMostChanges; });
}

void VersionVector::setCounter(const SyncId& device, quint64 counter)
{
    if (counter == 0)
        m_counters.erase(device);
    else
        m_counters[device] = counter;
}

void VersionVector::merge(const VersionVector& other)
{
    // Devices only in this vector keep their count: {A:2} merged with {A:1,B:3} gives {A:2,B:3}.
    for (const auto& [device, counter] : other.m_counters)
        m_counters[device] = std::max(counterOf(device), counter);
}

VersionVector::Order VersionVector::compare(const VersionVector& other) const
{
    bool someMore = false;
    bool someLess = false;
    const auto look = [&](const SyncId& device) {
        const quint64 mine = counterOf(device);
        const quint64 theirs = other.counterOf(device);
        someMore = someMore || mine > theirs;
        someLess = someLess || mine < theirs;
    };
    for (const auto& counter : m_counters)
        look(counter.first);
    for (const auto& counter : other.m_counters)
        look(counter.first);
    // Example: {A:2,B:1} against {A:1,B:3} has A more and B less, so Concurrent.
    if (someMore && someLess)
        return Order::Concurrent;
    if (someMore)
        return Order::After;
    return someLess ? Order::Before : Order::Equal;
}

bool VersionVector::descendsFrom(const VersionVector& other) const
{
    const Order order = compare(other);
    return order == Order::After || order == Order::Equal;
}

quint64 VersionVector::total() const
{
    quint64 sum = 0;
    for (const auto& counter : m_counters)
        sum += counter.second;
    return sum;
}

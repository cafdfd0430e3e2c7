#include "core/sync/devicebook.h"

#include "core/sync/outgoingpacks.h"
#include "core/sync/packtransport.h"
#include "core/sync/syncfile.h"
#include "core/sync/syncrows.h"
#include "core/sync/synctarget.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace SyncRows;

DeviceBook::DeviceBook(SyncContext& context, PackTransport& transport, OutgoingPacks& outgoing)
    : m_context(context)
    , m_transport(transport)
    , m_outgoing(outgoing)
{
}

// A pack in this device's folder that the file does not know was written by
// another file under this device's id: this file is a restored backup or a
// copy. It takes a new device id and sends what it holds as new versions,
// never a second pack under a number that exists.
void DeviceBook::checkOwnFolder(SyncOutcome& outcome)
{
    const qint64 next = m_context.settingInt("next_sequence", 1);
    std::set<quint64> pending;
    {
        SQLite::Statement query(m_context.database, "SELECT sequence FROM SyncPacks");
        while (query.executeStep())
            pending.insert(quint64(query.getColumn(0).getInt64()));
    }
    const SyncId& own = m_context.settings.device;
    bool foreign = false;
    for (const quint64 sequence : m_transport.packsOf(own)) {
        const bool waiting = pending.contains(sequence);
        if (sequence < quint64(next) && !waiting)
            continue; // uploaded, and let go
        const QByteArray bytes = m_transport.read(own, sequence);
        if (waiting && bytes == m_outgoing.keptPack(sequence))
            continue; // uploaded, and not let go yet
        // Only a pack sealed under this device's address was written by
        // another file; anything else under its name is no pack, and goes.
        const OpenedPack pack = openPack(
            m_context.vaultKey, PackAddress{m_context.settings.vault, own, sequence}, bytes);
        if (pack.result == OpenedPack::Result::Ready) {
            foreign = true;
        } else if (pack.result != OpenedPack::Result::Arriving) {
            m_transport.remove(own, sequence);
            outcome.notices << QStringLiteral("%1 in this computer's folder was no pack of this "
                                              "computer: it was removed.")
                                   .arg(m_transport.packPath(own, sequence));
        }
    }
    if (!foreign)
        return;
    SQLite::Transaction transaction(m_context.database, SQLite::TransactionBehavior::IMMEDIATE);
    const SyncId device = SyncId::random();
    SyncFile::storeSetting(m_context.database, "device", device.view());
    m_context.setSetting("next_sequence", 1);
    SyncFile::forgetDeviceMarks(m_context.database);
    m_context.database.exec("DELETE FROM SyncPacks;"
                            "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
                            "SELECT sync_id, 1 FROM SyncJournals;"
                            "INSERT OR IGNORE INTO SyncOutbox (sync_id, kind) "
                            "SELECT sync_id, 2 FROM SyncEntries;");
    transaction.commit();
    m_context.settings.device = device;
    outcome.notices << QStringLiteral("This journal file is a copy or a restored backup of one "
                                      "that synced before: it now syncs as a new computer, and "
                                      "sends what it holds.");
}

// A pack of this device that another device reports waiting for, written and
// uploaded, that the target no longer holds (lost, never carried, the folder
// rolled back to an older copy of itself), unless the newest snapshot follows
// it or one was written for it already.
std::optional<quint64> DeviceBook::missingOwnPack()
{
    const SyncId own = m_context.settings.device;
    const quint64 next = quint64(m_context.settingInt("next_sequence", 1));
    const quint64 snapshotAt = quint64(m_context.settingInt("snapshot_at"));
    std::set<quint64> pending;
    {
        SQLite::Statement query(m_context.database, "SELECT sequence FROM SyncPacks");
        while (query.executeStep())
            pending.insert(quint64(query.getColumn(0).getInt64()));
    }
    const std::set<SyncId> removed = removedDevices();
    std::optional<std::set<quint64>> present;
    std::optional<quint64> missing;
    SQLite::Statement reports(m_context.database,
                              "SELECT reporter, through FROM SyncReports WHERE device = ?");
    bindId(reports, 1, own);
    while (reports.executeStep()) {
        if (removed.contains(idOf(reports.getColumn(0))))
            continue;
        const quint64 waiting = quint64(reports.getColumn(1).getInt64()) + 1;
        if (waiting >= next || pending.contains(waiting))
            continue;
        if (!present)
            present = m_transport.packsOf(own);
        const auto after = present->upper_bound(waiting);
        if (present->contains(waiting) || (after != present->end() && *after == snapshotAt))
            continue;
        missing = std::min(missing.value_or(waiting), waiting);
    }
    if (missing && quint64(m_context.settingInt("bridged_gap")) == *missing)
        return std::nullopt;
    return missing;
}

void DeviceBook::checkRemovedHere(SyncOutcome& outcome)
{
    const std::optional<QByteArray> remover = SyncFile::setting(m_context.database, "removed_by");
    if (!remover || remover->isEmpty())
        return;
    outcome.problems << QStringLiteral("The computer %1 removed this one from the vault: what "
                                       "is written here no longer reaches the other computers. "
                                       "To sync again, join the vault anew with its pairing code "
                                       "(\"quillvane-db sync join\").")
                            .arg(SyncId::fromBytes(*remover).hex());
}

// How far the packs of a removed device are applied: as far as any computer
// reports applying them, the remover first, so that every remaining computer
// holds the same of it.
quint64 DeviceBook::removalBound(const SyncId& device)
{
    SQLite::Statement reported(m_context.database,
                               "SELECT max(through) FROM SyncReports WHERE device = ?");
    bindId(reported, 1, device);
    return reported.executeStep() && !reported.getColumn(0).isNull()
        ? quint64(reported.getColumn(0).getInt64())
        : 0;
}

// What another device reports: kept for clean-up and for the status, which
// names packs that others applied and this one cannot see.
void DeviceBook::keepReports(const SyncId& reporter, const ChangePack::Progress& progress)
{
    SQLite::Transaction transaction(m_context.database, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement report(m_context.database,
                             "INSERT OR REPLACE INTO SyncReports (reporter, device, through) "
                             "VALUES (?, ?, ?)");
    for (const auto& [device, through] : progress.appliedThrough) {
        bindId(report, 1, reporter);
        bindId(report, 2, device);
        report.bind(3, static_cast<int64_t>(std::min<quint64>(through, INT64_MAX)));
        report.exec();
        report.reset();
    }
    SQLite::Statement remove(m_context.database,
                             "INSERT OR IGNORE INTO SyncRemoved (device) VALUES (?)");
    for (const SyncId& device : progress.removed) {
        if (device == m_context.settings.device) {
            SyncFile::storeSetting(m_context.database, "removed_by", reporter.view());
            continue;
        }
        bindId(remove, 1, device);
        remove.exec();
        remove.reset();
    }
    transaction.commit();
}

ChangePack::Progress DeviceBook::progress()
{
    ChangePack::Progress progress;
    SQLite::Statement applied(m_context.database, "SELECT device, next_sequence FROM SyncApplied");
    while (applied.executeStep())
        progress.appliedThrough.emplace_back(idOf(applied.getColumn(0)),
                                             quint64(applied.getColumn(1).getInt64()) - 1);
    const std::set<SyncId> removed = removedDevices();
    progress.removed.assign(removed.begin(), removed.end());
    return progress;
}

std::set<SyncId> DeviceBook::removedDevices()
{
    std::set<SyncId> removed;
    SQLite::Statement query(m_context.database, "SELECT device FROM SyncRemoved");
    while (query.executeStep())
        removed.insert(idOf(query.getColumn(0)));
    return removed;
}

void DeviceBook::removeDevice(const SyncId& device)
{
    SQLite::Transaction transaction(m_context.database, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement remove(m_context.database,
                             "INSERT OR IGNORE INTO SyncRemoved (device) VALUES (?)");
    bindId(remove, 1, device);
    remove.exec();
    m_context.setSetting("report_due", 1);
    transaction.commit();
}

// This device's packs that every other device applied and its newest
// snapshot covers; removed newest first, so that whatever a stop leaves, the
// first pack after a gap is a snapshot. A device silent for SilentDays holds
// nothing back.
void DeviceBook::removeCoveredPacks()
{
    const qint64 snapshotAt = m_context.settingInt("snapshot_at");
    if (snapshotAt <= 1)
        return;
    quint64 bound = quint64(snapshotAt) - 1;
    const std::set<SyncId> removed = removedDevices();
    const QDateTime silentSince = m_context.clock().addDays(-SilentDays);
    SQLite::Statement seen(m_context.database, "SELECT seen FROM SyncApplied WHERE device = ?");
    SQLite::Statement reported(m_context.database,
                               "SELECT through FROM SyncReports WHERE reporter = ? AND device = ?");
    for (const SyncId& device : m_transport.otherDevices()) {
        if (removed.contains(device))
            continue;
        bindId(seen, 1, device);
        // A device counts once a pack of it was read here: a folder under a
        // made-up id holds nothing back.
        const bool read = seen.executeStep();
        const QDateTime lastPack = read
            ? QDateTime::fromString(textAsStored(seen.getColumn(0)), Qt::ISODate)
            : QDateTime();
        seen.reset();
        if (!read || (lastPack.isValid() && lastPack < silentSince))
            continue;
        bindId(reported, 1, device);
        bindId(reported, 2, m_context.settings.device);
        const quint64 through =
            reported.executeStep() ? quint64(reported.getColumn(0).getInt64()) : 0;
        reported.reset();
        bound = std::min(bound, through);
    }
    const std::set<quint64> own = m_transport.packsOf(m_context.settings.device);
    for (auto sequence = own.rbegin(); sequence != own.rend(); ++sequence)
        if (*sequence <= bound)
            m_transport.remove(m_context.settings.device, *sequence);
}

VaultStatus DeviceBook::status(qint64 changesWaiting)
{
    VaultStatus status;
    status.settings = m_context.settings;
    status.changesWaiting = changesWaiting;
    const std::set<SyncId> removed = removedDevices();
    const QDateTime silentSince = m_context.clock().addDays(-SilentDays);
    std::map<SyncId, SyncDeviceStatus> devices;
    {
        SQLite::Statement query(m_context.database,
                                "SELECT device, next_sequence, seen FROM SyncApplied");
        while (query.executeStep()) {
            SyncDeviceStatus known;
            known.device = idOf(query.getColumn(0));
            known.appliedPacks = quint64(query.getColumn(1).getInt64()) - 1;
            known.lastPack = QDateTime::fromString(textAsStored(query.getColumn(2)), Qt::ISODate);
            known.silent = known.lastPack.isValid() && known.lastPack < silentSince;
            devices[known.device] = known;
        }
    }
    for (const SyncId& device : removed)
        devices[device].device = device;
    try {
        for (const SyncId& device : m_transport.otherDevices()) {
            SyncDeviceStatus& known = devices[device];
            known.device = device;
            if (!removed.contains(device))
                noteMissingPack(known, status.problems);
        }
    } catch (const TargetError& failure) {
        status.problems << failure.description();
    }
    for (auto& [device, known] : devices) {
        known.removed = removed.contains(device);
        status.devices.push_back(known);
    }
    const std::optional<QByteArray> problems = SyncFile::setting(m_context.database, "problems");
    if (problems && !problems->isEmpty())
        status.problems << QString::fromUtf8(*problems).split(u'\n');
    status.problems.removeDuplicates();
    return status;
}

// The pack applying waits for, and whether other computers report applying
// it: then it was written, and the sync tool has not carried it here.
void DeviceBook::noteMissingPack(SyncDeviceStatus& known, QStringList& problems)
{
    const std::set<quint64> present = m_transport.packsOf(known.device);
    const quint64 next = known.appliedPacks + 1;
    if (present.contains(next))
        return;
    SQLite::Statement reported(m_context.database,
                               "SELECT max(through) FROM SyncReports WHERE device = ?");
    bindId(reported, 1, known.device);
    const quint64 others = reported.executeStep() && !reported.getColumn(0).isNull()
        ? quint64(reported.getColumn(0).getInt64())
        : 0;
    const bool later = !present.empty() && *present.rbegin() > next;
    if (later || others >= next)
        known.waitingAt = next;
    if (others >= next)
        problems << QStringLiteral("The pack %1 was applied by another computer but has not "
                                   "arrived here: the sync tool has not carried it yet, or "
                                   "lost it.")
                        .arg(m_transport.packPath(known.device, next));
}

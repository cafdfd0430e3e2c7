#include "core/sync/devicebook.h"

#include "core/sync/outgoingpacks.h"
#include "core/sync/packtransport.h"
#include "core/sync/syncfile.h"
#include "core/sync/syncrows.h"
#include "core/sync/synctarget.h"

#include <QCryptographicHash>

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

// Another file that syncs under this device's id (a copy of this file, or a
// computer restored from an older image of itself) shows by a pack of this id
// that this file did not write: one past its numbers, one in place of a pack
// it keeps, or a sync tool's conflict copy of one of its packs. This file
// then takes a new device id and sends what it holds as new versions, never a
// second pack under a number that exists; the twin does the same, and every
// text of both reaches every computer.
void DeviceBook::checkOwnFolder(SyncOutcome& outcome)
{
    const quint64 next = quint64(m_context.settingInt("next_sequence", 1));
    const std::set<quint64> kept = m_outgoing.keptSequences();
    const SyncId own = m_context.settings.device;
    std::vector<SyncTarget::File> files = m_transport.filesOf(own);
    std::set<quint64> packs;
    for (const SyncTarget::File& file : files)
        if (const std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name))
            packs.insert(*sequence);
    for (const SyncTarget::File& file : files) {
        std::optional<QString> twin;
        std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name);
        if (sequence) {
            if (*sequence >= next || kept.contains(*sequence))
                twin = checkOwnPack(*sequence, file.name, kept, outcome);
        } else if ((sequence = SyncTarget::conflictCopySequenceOf(file.name))) {
            twin = checkConflictCopy(*sequence, file.name, kept, packs, outcome);
        }
        if (twin) {
            becomeNewComputer(TwinPackFound{*twin, *sequence}, outcome);
            return;
        }
    }
}

// A pack under this device's id past its numbers, or in place of one it
// keeps: the path when another file wrote it.
std::optional<QString> DeviceBook::checkOwnPack(quint64 sequence, const QString& name,
                                                const std::set<quint64>& kept, SyncOutcome& outcome)
{
    const SyncId own = m_context.settings.device;
    const QByteArray bytes = m_transport.readFile(own, name);
    if (kept.contains(sequence) && bytes == m_outgoing.keptPack(sequence))
        return std::nullopt; // uploaded, and not let go yet
    return sealedHere(sequence, name, bytes, outcome);
}

// A sync tool's conflict copy of one of this device's packs: the path when it
// is a pack that differs from the one this file keeps, or from the one in its
// place (the sync tool keeps one of the two packs under the number, and
// renames the other). A copy of the same bytes goes; one beside no pack is
// left as it is.
std::optional<QString> DeviceBook::checkConflictCopy(quint64 sequence, const QString& name,
                                                     const std::set<quint64>& kept,
                                                     const std::set<quint64>& packs,
                                                     SyncOutcome& outcome)
{
    const SyncId own = m_context.settings.device;
    std::optional<QByteArray> ours;
    if (kept.contains(sequence))
        ours = m_outgoing.keptPack(sequence);
    else if (packs.contains(sequence))
        ours = m_transport.read(own, sequence);
    if (!ours)
        return std::nullopt; // nothing to tell it from: left as it is
    const QByteArray bytes = m_transport.readFile(own, name);
    if (*ours == bytes) {
        m_transport.removeFile(own, name);
        return std::nullopt;
    }
    return sealedHere(sequence, name, bytes, outcome);
}

// A file of this device's folder that is not what this file wrote: the path
// when it is a pack sealed under this device's address (another file's),
// nothing when it is still arriving; anything else under a pack's name is no
// pack, and goes.
std::optional<QString> DeviceBook::sealedHere(quint64 sequence, const QString& name,
                                              const QByteArray& bytes, SyncOutcome& outcome)
{
    const SyncId own = m_context.settings.device;
    const OpenedPack pack =
        openPack(m_context.vaultKey, PackAddress{m_context.settings.vault, own, sequence}, bytes);
    const QString path = m_transport.filePath(own, name);
    if (pack.result == OpenedPack::Result::Ready)
        return path;
    if (pack.result != OpenedPack::Result::Arriving) {
        m_transport.removeFile(own, name);
        outcome.notices << QStringLiteral("%1 in this computer's folder was no pack of this "
                                          "computer: it was removed.")
                               .arg(path);
    }
    return std::nullopt;
}

// The versions this file made after it and its twin parted are the ones the
// twin may have made too, under the same counts: each such entry or journal
// goes back to its count from before the parting and is sent again as a new
// change of the new id, which every computer then holds beside the twin's
// (both texts kept). What both held before the parting is not sent again.
void DeviceBook::becomeNewComputer(const TwinPackFound& twin, SyncOutcome& outcome)
{
    const PartedVersions parted = partedVersions(twin.sequence);
    SQLite::Transaction transaction(m_context.database, SQLite::TransactionBehavior::IMMEDIATE);
    restampParted("SyncJournals", kJournalKind, parted.journals);
    // A version that went out in a pack the others apply, as this file holds
    // it, is everyone's already: sent again, it would only stand beside itself.
    restampParted("SyncEntries", kEntryKind, parted.entries, [&](const SyncId& id) {
        const std::optional<EntryVersion> stored = storedEntry(id);
        return stored && parted.appliedEverywhere.contains(fingerprintOf(*stored));
    });
    const SyncId device = SyncId::random();
    SyncFile::storeSetting(m_context.database, "device", device.view());
    m_context.setSetting("next_sequence", 1);
    SyncFile::forgetDeviceMarks(m_context.database);
    m_context.database.exec("DELETE FROM SyncPacks");
    const QString what =
        QStringLiteral("another journal file syncs under this computer's id (%1 was not "
                       "written by this file): this file is a copy of that one, or a restored "
                       "backup or disk image, and it now syncs as a new computer. What it wrote "
                       "since the two parted is sent again; the other file does the same, and "
                       "nothing is lost.")
            .arg(twin.path);
    const QString said = what.front().toUpper() + what.sliced(1);
    SyncFile::storeSetting(m_context.database, "twin_found",
                           (m_context.clock().toString(Qt::ISODate) + u": " + said).toUtf8());
    transaction.commit();
    m_context.settings.device = device;
    outcome.notices << said;
}

// Of every pack of this device's id from the parting on (on the target, its
// own or the twin's, and those kept here), each record's lowest count of
// this id: the first change after the parting.
DeviceBook::PartedVersions DeviceBook::partedVersions(quint64 parting)
{
    const SyncId own = m_context.settings.device;
    PartedVersions parted;
    const auto note = [&](std::map<SyncId, quint64>& lowest, const SyncId& id,
                          const VersionVector& vector) {
        const quint64 count = vector.counterOf(own);
        if (count == 0)
            return;
        const auto [found, added] = lowest.emplace(id, count);
        if (!added)
            found->second = std::min(found->second, count);
    };
    const auto noteAll = [&](quint64 sequence, const QByteArray& bytes, bool applied) {
        const OpenedPack pack = openPack(
            m_context.vaultKey, PackAddress{m_context.settings.vault, own, sequence}, bytes);
        if (pack.result != OpenedPack::Result::Ready)
            return;
        for (const JournalVersion& version : pack.body.journals)
            note(parted.journals, version.journalId, version.vector);
        for (const EntryVersion& version : pack.body.entries) {
            note(parted.entries, version.entryId, version.vector);
            if (applied)
                parted.appliedEverywhere.insert(fingerprintOf(version));
        }
    };
    // A sync tool makes a conflict copy of each pack that both wrote: the
    // lowest is where they parted.
    const std::vector<SyncTarget::File> files = m_transport.filesOf(own);
    for (const SyncTarget::File& file : files)
        if (const std::optional<quint64> copied = SyncTarget::conflictCopySequenceOf(file.name))
            parting = std::min(parting, *copied);
    for (const SyncTarget::File& file : files) {
        std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name);
        if (!sequence)
            sequence = SyncTarget::conflictCopySequenceOf(file.name);
        if (sequence && *sequence >= parting)
            noteAll(*sequence, m_transport.readFile(own, file.name),
                    SyncTarget::packSequenceOf(file.name).has_value());
    }
    for (const quint64 sequence : m_outgoing.keptSequences())
        if (sequence >= parting)
            noteAll(sequence, m_outgoing.keptPack(sequence), false);
    return parted;
}

// An entry version as a few bytes: its id, vector and what it shows.
QByteArray DeviceBook::fingerprintOf(const EntryVersion& version)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(version.entryId.view());
    hash.addData(encodedVector(version.vector));
    hash.addData(version.deleted ? "d" : "l");
    if (!version.deleted) {
        hash.addData(QByteArray(version.isoDate.toUtf8() + '\0' + version.isoTime.toUtf8() + '\0'));
        hash.addData(version.text);
    }
    return hash.result();
}

// What the file holds of an entry, as a version with this device as author;
// nothing when another device's change is the last.
std::optional<EntryVersion> DeviceBook::storedEntry(const SyncId& id)
{
    SQLite::Statement query(m_context.database,
                            "SELECT s.vector, s.entry_id, e.entry_date, e.entry_time, e.entry "
                            "FROM SyncEntries s LEFT JOIN Entries e ON e.entry_id = s.entry_id "
                            "WHERE s.sync_id = ? AND s.author = ?");
    bindId(query, 1, id);
    bindId(query, 2, m_context.settings.device);
    if (!query.executeStep())
        return std::nullopt;
    EntryVersion version;
    version.entryId = id;
    version.vector = vectorOf(query.getColumn(0));
    version.deleted = query.getColumn(1).isNull();
    if (!version.deleted) {
        version.isoDate = textAsStored(query.getColumn(2));
        version.isoTime = textAsStored(query.getColumn(3));
        version.text = blobOf(query.getColumn(4));
    }
    return version;
}

void DeviceBook::restampParted(const char* table, int kind, const std::map<SyncId, quint64>& lowest,
                               const std::function<bool(const SyncId&)>& everyonesAlready)
{
    const SyncId own = m_context.settings.device;
    SQLite::Statement read(m_context.database,
                           std::string("SELECT vector FROM ") + table
                               + " WHERE sync_id = ? AND author = ?");
    SQLite::Statement write(m_context.database,
                            std::string("UPDATE ") + table + " SET vector = ? WHERE sync_id = ?");
    SQLite::Statement send(m_context.database,
                           "INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, verbatim) "
                           "VALUES (?, ?, 0)");
    for (const auto& [id, count] : lowest) {
        bindId(read, 1, id);
        bindId(read, 2, own);
        if (read.executeStep() && !(everyonesAlready && everyonesAlready(id))) {
            VersionVector vector = vectorOf(read.getColumn(0));
            if (vector.counterOf(own) >= count) {
                vector.setCounter(own, count - 1);
                bindVector(write, 1, vector);
                bindId(write, 2, id);
                write.exec();
                write.reset();
                bindId(send, 1, id);
                send.bind(2, kind);
                send.exec();
                send.reset();
            }
        }
        read.reset();
    }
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
    const std::set<quint64> pending = m_outgoing.keptSequences();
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
    for (const char* event : {"twin_found", "gap_bridged"}) {
        const std::optional<QByteArray> said = SyncFile::setting(m_context.database, event);
        if (said && !said->isEmpty())
            status.events << QString::fromUtf8(*said);
    }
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

#include "core/sync/outgoingpacks.h"

#include "core/sync/packcutter.h"
#include "core/sync/packtransport.h"
#include "core/sync/syncfile.h"
#include "core/sync/syncrows.h"
#include "core/sync/synctarget.h"

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>

using namespace SyncRows;

namespace {

quint64 firstUnconfirmed(const std::vector<std::pair<quint64, qint64>>& uploaded,
                         const std::vector<quint64>& confirmed)
{
    for (const auto& [sequence, size] : uploaded)
        if (std::find(confirmed.begin(), confirmed.end(), sequence) == confirmed.end())
            return sequence;
    return 0;
}

// A snapshot is written at the latest when this many bytes of packs followed the
// last one (or twice what the last snapshot took, for a large journal).
constexpr qint64 kSnapshotBytes = qint64(256) << 20;
// A few packs this large fill the sync connection's page cache; a save's
// small packs are left to the commit.
constexpr qsizetype kPackFlushedAtOnce = qsizetype(1) << 20;

} // namespace

OutgoingPacks::OutgoingPacks(SyncContext& context, PackTransport& transport)
    : m_context(context)
    , m_transport(transport)
{
}

bool OutgoingPacks::cutAll(SyncOutcome& outcome)
{
    if (m_context.database.execAndGet("SELECT EXISTS (SELECT 1 FROM SyncOutbox)").getInt() == 0)
        return false;
    PackCutter cutter(m_context.database, m_context.settings.device);
    bool made = false;
    // A full body is encoded and sealed on a thread of its own while the next
    // one is read, and kept when the next one is full.
    struct Sealing {
        quint64 sequence;
        std::future<QByteArray> pack;
    };
    std::optional<Sealing> sealing;
    const auto keepSealing = [&] {
        if (sealing)
            keepSealed(sealing->sequence, sealing->pack.get());
        sealing.reset();
    };
    qint64 changesKept = 0;
    const auto keepBody = [&] {
        ChangePack::Body body = cutter.takeBody();
        if (body.entries.empty() && body.journals.empty())
            return;
        keepSealing();
        const quint64 sequence = takeSequence();
        m_changesIn[sequence] = cutter.changes() - changesKept;
        changesKept = cutter.changes();
        sealing = Sealing{
            sequence,
            std::async(std::launch::async, [this, sequence, full = std::move(body)]() mutable {
                const ChangePack::Body body = std::move(full); // freed here
                return sealedPack(sequence, PackKind::Changes, ChangePack::encodeBody(body));
            })};
        made = true;
    };
    const auto addOrReport = [&](const auto& add, const SyncId& id, int kind, bool verbatim,
                                 const auto& describe) {
        if (add())
            return;
        keepBody();
        if (add())
            return;
        cutter.leaveWaiting(id, kind, verbatim);
        // Said once a sync, though every cut of it meets the entry again.
        const QString tooLong = QStringLiteral("%1 is too long to sync: it stays on this "
                                               "computer only. Split it into shorter ones.")
                                    .arg(describe());
        if (!outcome.problems.contains(tooLong))
            outcome.problems << tooLong;
    };
    {
        SQLite::Statement journals(m_context.database,
                                   "SELECT sync_id, verbatim FROM SyncOutbox "
                                   "WHERE kind = 1 ORDER BY sync_id");
        while (journals.executeStep()) {
            const SyncId id = idOf(journals.getColumn(0));
            const bool verbatim = journals.getColumn(1).getInt() != 0;
            addOrReport([&] { return cutter.addJournal(id, verbatim); }, id, kJournalKind, verbatim,
                        [] { return QStringLiteral("A journal"); });
        }
        // The outbox read through its key, in order: sorting would hold every
        // text at once.
        SQLite::Statement entries(
            m_context.database,
            PackCutter::entryRows("FROM SyncOutbox x LEFT JOIN SyncEntries s ON s.sync_id = "
                                  "x.sync_id",
                                  "WHERE +x.kind = 2")
                .c_str());
        while (entries.executeStep())
            addOrReport([&] { return cutter.addEntry(entries); }, idOf(entries.getColumn(0)),
                        kEntryKind, entries.getColumn(1).getInt() != 0,
                        [&] { return describeEntry(entries); });
    }
    keepBody();
    keepSealing();
    cutter.settle();
    return made;
}

// An entry of the outbox as the user finds it: by its journal, date and time.
QString OutgoingPacks::describeEntry(const SQLite::Statement& row)
{
    SQLite::Statement journal(m_context.database,
                              "SELECT j.name FROM SyncJournals s JOIN Journals j "
                              "ON j.journal_id = s.journal_id WHERE s.sync_id = ?");
    bindId(journal, 1, idOf(row.getColumn(3)));
    const QString name = journal.executeStep() ? textAsStored(journal.getColumn(0)) : QString();
    return QStringLiteral("The entry of %1 at %2 in \"%3\"")
        .arg(textAsStored(row.getColumn(6)), textAsStored(row.getColumn(7)), name);
}

void OutgoingPacks::keepPack(PackKind kind, const QByteArray& body)
{
    const quint64 sequence = takeSequence();
    keepSealed(sequence, sealedPack(sequence, kind, body));
}

quint64 OutgoingPacks::takeSequence()
{
    const quint64 sequence = quint64(m_context.settingInt("next_sequence", 1));
    m_context.setSetting("next_sequence", qint64(sequence) + 1);
    return sequence;
}

// Reads nothing that a sync changes: packs are sealed on other threads.
QByteArray OutgoingPacks::sealedPack(quint64 sequence, PackKind kind, QByteArrayView body) const
{
    return ChangePack::seal(
        m_context.vaultKey,
        PackAddress{m_context.settings.vault, m_context.settings.device, sequence}, kind, body);
}

void OutgoingPacks::keepSealed(quint64 sequence, const QByteArray& pack)
{
    SQLite::Statement keep(m_context.database,
                           "INSERT INTO SyncPacks (sequence, bytes) VALUES (?, ?)");
    keep.bind(1, static_cast<int64_t>(sequence));
    keep.bindNoCopy(2, pack.constData(), int(pack.size())); // a pack is never empty
    keep.exec();
    // A large pack's pages go to the file now, as the commit would write
    // them. Held until then, a first sync's packs fill the page cache and push
    // out the pages that the cut reads next.
    if (pack.size() >= kPackFlushedAtOnce) {
        const int flushed = sqlite3_db_cacheflush(m_context.database.getHandle());
        if (flushed != SQLITE_OK && flushed != SQLITE_BUSY)
            throw SQLite::Exception(m_context.database.getHandle(), flushed);
    }
    m_context.setSetting("bytes_since_snapshot",
                         m_context.settingInt("bytes_since_snapshot") + pack.size());
}

std::set<quint64> OutgoingPacks::keptSequences()
{
    std::set<quint64> kept;
    SQLite::Statement query(m_context.database, "SELECT sequence FROM SyncPacks");
    while (query.executeStep())
        kept.insert(quint64(query.getColumn(0).getInt64()));
    return kept;
}

// The changes a pack carries: known for a pack cut in this sync; one kept
// from an earlier sync is opened to count them.
qint64 OutgoingPacks::changesIn(quint64 sequence, const QByteArray& pack)
{
    const auto known = m_changesIn.find(sequence);
    if (known != m_changesIn.end())
        return known->second;
    if (ChangePack::inspect(pack).kind != PackKind::Changes)
        return 0;
    const OpenedPack opened =
        openPack(m_context.vaultKey,
                 PackAddress{m_context.settings.vault, m_context.settings.device, sequence}, pack);
    return qint64(opened.body.journals.size() + opened.body.entries.size());
}

// What the target confirms counts as sent, nothing before.
void OutgoingPacks::uploadPacks(SyncOutcome& outcome)
{
    // One pack in memory at a time: a first sync keeps many.
    const std::set<quint64> kept = keptSequences();
    const std::vector<quint64> pending(kept.begin(), kept.end());
    std::map<quint64, qint64> changes; // of each pack uploaded
    std::vector<std::pair<quint64, qint64>> uploaded; // numbers and sizes
    // The packs sent are let go in one transaction, even when a later one
    // fails, once the target lists each with its size: a server may answer
    // that it stored what it did not. One sent whose removal did not happen is
    // found on the target next time, the same bytes.
    const auto forgetUploaded = [&] {
        if (uploaded.empty())
            return;
        const std::vector<quint64> confirmed = m_transport.confirmed(uploaded);
        if (!confirmed.empty()) {
            const FreedWithoutWiping sealedOnly(m_context.database);
            SQLite::Transaction transaction(m_context.database,
                                            SQLite::TransactionBehavior::IMMEDIATE);
            SQLite::Statement sent(m_context.database, "DELETE FROM SyncPacks WHERE sequence = ?");
            for (const quint64 sequence : confirmed) {
                sent.bind(1, static_cast<int64_t>(sequence));
                sent.exec();
                sent.reset();
            }
            m_context.setSetting("sent_any", 1);
            transaction.commit();
            for (const quint64 sequence : confirmed) {
                outcome.sent += changes[sequence];
                m_changesIn.erase(sequence);
            }
        }
        if (confirmed.size() < uploaded.size())
            throw TargetError(
                QStringLiteral("The target answered that it stored %1, but does not list it "
                               "with its size: it stays in this file and is sent again.")
                    .arg(m_transport.packPath(m_context.settings.device,
                                              firstUnconfirmed(uploaded, confirmed))));
    };
    try {
        for (const quint64 sequence : pending) {
            // A copy of its own: a target may hold the bytes past the upload
            // (a network request that was given up ends in its own time).
            const QByteArray bytes = keptPack(sequence);
            m_transport.upload(sequence, bytes);
            uploaded.emplace_back(sequence, bytes.size());
            changes[sequence] = changesIn(sequence, bytes);
        }
    } catch (...) {
        forgetUploaded();
        throw;
    }
    forgetUploaded();
}

QByteArray OutgoingPacks::keptPack(quint64 sequence)
{
    SQLite::Statement query(m_context.database, "SELECT bytes FROM SyncPacks WHERE sequence = ?");
    query.bind(1, static_cast<int64_t>(sequence));
    return query.executeStep() ? blobOf(query.getColumn(0)) : QByteArray();
}

// A snapshot when this device wrote many packs since the last one, or many
// bytes: the packs before it can then go.
bool OutgoingPacks::snapshotDue()
{
    const qint64 since =
        m_context.settingInt("next_sequence", 1) - m_context.settingInt("snapshot_next", 1);
    const qint64 bytes = m_context.settingInt("bytes_since_snapshot");
    return since >= m_snapshotBound
        || (since > 1
            && bytes
                > std::max<qint64>(kSnapshotBytes, 2 * m_context.settingInt("snapshot_bytes")));
}

void OutgoingPacks::writeSnapshot(SyncOutcome& outcome)
{
    SQLite::Transaction transaction(m_context.database, SQLite::TransactionBehavior::IMMEDIATE);
    cutAll(outcome); // nothing noted is sent with an older version
    const qint64 first = m_context.settingInt("next_sequence", 1);
    const qint64 bytesBefore = m_context.settingInt("bytes_since_snapshot");
    PackCutter cutter(m_context.database, m_context.settings.device, true);
    bool firstPart = true;
    const auto keepPart = [&] {
        keepPack(
            PackKind::Snapshot,
            ChangePack::encodeSnapshotPart(firstPart, ChangePack::encodeBody(cutter.takeBody())));
        firstPart = false;
    };
    const auto addOrKeep = [&](const auto& add) {
        if (!add()) {
            keepPart();
            add();
        }
    };
    SQLite::Statement journals(m_context.database, "SELECT sync_id FROM SyncJournals");
    while (journals.executeStep()) {
        const SyncId id = idOf(journals.getColumn(0));
        addOrKeep([&] { return cutter.addJournal(id, true); });
    }
    SQLite::Statement entries(
        m_context.database,
        PackCutter::entryRows("FROM (SELECT sync_id, 1 AS verbatim FROM SyncEntries) x "
                              "JOIN SyncEntries s ON s.sync_id = x.sync_id")
            .c_str());
    while (entries.executeStep())
        addOrKeep([&] { return cutter.addEntry(entries); });
    keepPart();
    m_context.setSetting("snapshot_at", first);
    m_context.setSetting("snapshot_next", m_context.settingInt("next_sequence", 1));
    m_context.setSetting("snapshot_bytes",
                         m_context.settingInt("bytes_since_snapshot") - bytesBefore);
    m_context.setSetting("bytes_since_snapshot", 0);
    transaction.commit();
}

qint64 OutgoingPacks::changesWaiting()
{
    return m_context.database
        .execAndGet("SELECT (SELECT count(*) FROM SyncOutbox) + "
                    "(SELECT count(*) FROM SyncPacks)")
        .getInt64();
}

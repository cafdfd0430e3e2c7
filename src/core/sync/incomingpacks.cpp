#include "core/sync/incomingpacks.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "core/sync/devicebook.h"
#include "core/sync/outgoingpacks.h"
#include "core/sync/packapply.h"
#include "core/sync/packtransport.h"
#include "core/sync/syncfile.h"
#include "core/sync/syncrows.h"
#include "core/sync/synctarget.h"
#include "core/sync/syncvault.h"

#include <QElapsedTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <future>
#include <optional>
#include <set>

using namespace SyncRows;

namespace {

constexpr qint64 kRemovalsBeforeCopy = 50;
constexpr qint64 kLongestTransactionMs = 250;
// How long a pack may be missing while later ones arrived before applying
// goes on at a snapshot after it.
constexpr qint64 kGapWaitMinutes = 10;

// Removals in a body that a copy of the file should come before: tombstones of
// journals and entries alive here (a snapshot repeats every tombstone ever
// made; those of what is gone already remove nothing). Counted up to the first
// past `from + kRemovalsBeforeCopy`; a journal's counts as that many.
qint64 removalsIn(SQLite::Database& database, const ChangePack::Body& body, qint64 from)
{
    SQLite::Statement journal(database,
                              "SELECT 1 FROM SyncJournals WHERE sync_id = ? AND "
                              "journal_id IS NOT NULL");
    for (const JournalVersion& version : body.journals) {
        if (!version.deleted)
            continue;
        bindId(journal, 1, version.journalId);
        if (journal.executeStep())
            return from + kRemovalsBeforeCopy + 1;
        journal.reset();
    }
    SQLite::Statement entry(database,
                            "SELECT 1 FROM SyncEntries WHERE sync_id = ? AND entry_id IS NOT NULL");
    qint64 removals = from;
    for (const EntryVersion& version : body.entries) {
        if (!version.deleted)
            continue;
        bindId(entry, 1, version.entryId);
        removals += entry.executeStep() ? 1 : 0;
        entry.reset();
        if (removals > kRemovalsBeforeCopy)
            break;
    }
    return removals;
}

bool holdsAnythingToRemove(SQLite::Database& database)
{
    return database
               .execAndGet("SELECT EXISTS (SELECT 1 FROM SyncEntries WHERE entry_id IS NOT NULL) "
                           "OR EXISTS (SELECT 1 FROM SyncJournals WHERE journal_id IS NOT NULL)")
               .getInt()
        != 0;
}

} // namespace

IncomingPacks::IncomingPacks(SyncContext& context, PackTransport& transport,
                             OutgoingPacks& outgoing, DeviceBook& devices)
    : m_context(context)
    , m_transport(transport)
    , m_outgoing(outgoing)
    , m_devices(devices)
{
}

IncomingPacks::~IncomingPacks() = default;

void IncomingPacks::beginSync()
{
    m_backupMade = false;
    m_apply.reset(); // one for each sync, which reports to its outcome
}

void IncomingPacks::endSync()
{
    m_apply.reset();
}

// The transaction that applies changes. It runs on from the end of one pack
// into the next, so that the last changes of a pack cost no commit of their
// own, until it holds as many changes as a transaction may.
struct IncomingPacks::Batch {
    std::optional<SQLite::Transaction> transaction;
    int changes = 0;
    QElapsedTimer held;
};

bool IncomingPacks::applyDevices(const std::vector<Source>& sources, SyncOutcome& outcome)
{
    copyBeforeManyRemovals(sources, outcome);
    bool appliedContent = false;
    for (const Source& source : sources)
        appliedContent = applyDevice(source, outcome) || appliedContent;
    return appliedContent;
}

// Many removals in one sync come after a copy of the file, however many packs
// they arrive in: the packs waiting are read once for their count before any is
// applied. (A pack that arrives meanwhile is counted alone as it applies.)
void IncomingPacks::copyBeforeManyRemovals(const std::vector<Source>& sources, SyncOutcome& outcome)
{
    if (!holdsAnythingToRemove(m_context.database))
        return; // a first sync into an empty file, for one
    qint64 removals = 0;
    for (const Source& source : sources) {
        const SyncId& device = source.device;
        const quint64 next = nextPackOf(device).first;
        for (const quint64 sequence : m_transport.packsOf(device)) {
            if (sequence < next || (source.through && sequence > *source.through))
                continue;
            OpenedPack pack;
            try {
                pack = m_transport.readOpened(device, sequence);
            } catch (const TargetError&) {
                continue; // told when that pack's turn comes
            }
            if (pack.result != OpenedPack::Result::Ready)
                continue;
            removals = removalsIn(m_context.database, pack.body, removals);
            if (removals > kRemovalsBeforeCopy) {
                backupBeforeRemovals(outcome);
                return;
            }
        }
    }
}

// The pack of the device that applies next, and the place in it.
std::pair<quint64, quint64> IncomingPacks::nextPackOf(const SyncId& device)
{
    SQLite::Statement query(m_context.database,
                            "SELECT next_sequence, position FROM SyncApplied WHERE device = ?");
    bindId(query, 1, device);
    if (!query.executeStep())
        return {1, 0};
    return {quint64(query.getColumn(0).getInt64()), quint64(query.getColumn(1).getInt64())};
}

bool IncomingPacks::applyDevice(const Source& source, SyncOutcome& outcome)
{
    Batch batch;
    const bool appliedContent = applyPacksOf(source, batch, outcome);
    endBatch(batch);
    return appliedContent;
}

void IncomingPacks::endBatch(Batch& batch)
{
    if (!batch.transaction)
        return;
    m_apply->release();
    batch.transaction->commit();
    batch.transaction.reset();
    if (m_afterBatch)
        m_afterBatch();
}

bool IncomingPacks::applyPacksOf(const Source& source, Batch& batch, SyncOutcome& outcome)
{
    const SyncId& device = source.device;
    bool appliedContent = false;
    const std::pair<quint64, quint64> from = nextPackOf(device);
    quint64 next = from.first;
    quint64 position = from.second;
    const std::set<quint64> present = m_transport.packsOf(device);
    // The next pack is opened and decoded on another thread while this one is
    // applied; that thread touches neither the file nor the target.
    std::future<OpenedPack> following;
    quint64 followingSequence = 0;
    const auto openAhead = [&](quint64 sequence) {
        if (followingSequence == sequence || !present.contains(sequence))
            return; // asked for already, or not there
        followingSequence = sequence;
        QByteArray bytes;
        try {
            bytes = m_transport.read(device, sequence);
        } catch (const TargetError&) {
            return; // told when that pack's turn comes
        }
        following =
            std::async(std::launch::async, openPack, std::cref(m_context.vaultKey),
                       PackAddress{m_context.settings.vault, device, sequence}, std::move(bytes));
    };
    // The batch is never open while the target is read: a read may take as
    // long as the network does, and the window's saves wait for the batch.
    for (;;) {
        if (source.through && next > *source.through) {
            endBatch(batch);
            return appliedContent;
        }
        // In order, never past a gap: a missing pack is waited for, unless a
        // snapshot after it covers it (its writer removed what it covers).
        if (!present.contains(next)) {
            endBatch(batch);
            const std::optional<quint64> snapshot = snapshotAfterGap(device, next, present);
            if (!snapshot)
                return appliedContent;
            next = *snapshot;
            position = 0;
        }
        OpenedPack pack =
            following.valid() && followingSequence == next ? following.get() : OpenedPack();
        if (pack.result != OpenedPack::Result::Ready) { // read again: it may have arrived since
            endBatch(batch);
            QByteArray bytes;
            try {
                bytes = m_transport.read(device, next);
            } catch (const TargetError& failure) {
                // Listed and not read: that computer's later packs wait, and
                // the others' still apply.
                outcome.problems << QStringLiteral("The pack %1 could not be read (%2). It and "
                                                   "the later packs of that computer wait for "
                                                   "the next sync.")
                                        .arg(m_transport.packPath(device, next),
                                             failure.description());
                return appliedContent;
            }
            pack = openPack(m_context.vaultKey, PackAddress{m_context.settings.vault, device, next},
                            bytes);
        }
        if (pack.result == OpenedPack::Result::Arriving)
            return appliedContent;
        if (pack.result != OpenedPack::Result::Ready) {
            outcome.problems << (pack.result == OpenedPack::Result::Unsealed
                                     ? QStringLiteral("The pack %1 is damaged or was not sealed "
                                                      "with this vault's key. It was not "
                                                      "applied, nor any later pack of that "
                                                      "computer.")
                                     : QStringLiteral("The pack %1 is damaged. It was not "
                                                      "applied, nor any later pack of that "
                                                      "computer."))
                                    .arg(m_transport.packPath(device, next));
            return appliedContent;
        }
        const ChangePack::Body& body = pack.body;
        const PackKind kind = pack.kind;
        if (removalsIn(m_context.database, body, 0) > kRemovalsBeforeCopy) {
            endBatch(batch);
            backupBeforeRemovals(outcome);
        }
        if (kind == PackKind::Progress) {
            endBatch(batch);
            m_devices.keepReports(device, pack.progress);
        }
        const auto readAhead = [&] { openAhead(next + 1); };
        if (!batch.transaction)
            readAhead();
        if (!applyPack(batch, device, next, body, position, outcome, readAhead))
            return appliedContent;
        appliedContent = appliedContent || kind != PackKind::Progress;
        ++next;
        position = 0;
    }
}

// Whether the pack begins a snapshot; false for one that is not there yet or
// cannot be read, which is waited for like a gap.
bool IncomingPacks::startsSnapshot(const SyncId& device, quint64 sequence)
{
    QByteArray bytes;
    try {
        bytes = m_transport.read(device, sequence);
    } catch (const TargetError&) {
        return false;
    }
    if (ChangePack::inspect(bytes).kind != PackKind::Snapshot)
        return false; // the plain header tells, without opening it
    const OpenedPack pack = openPack(
        m_context.vaultKey, PackAddress{m_context.settings.vault, device, sequence}, bytes);
    return pack.result == OpenedPack::Result::Ready && pack.kind == PackKind::Snapshot
        && pack.firstSnapshotPart;
}

// Where applying goes on past a missing pack: at a snapshot right after it
// (its writer removed the packs it covers), or, once the pack has been
// missing for kGapWaitMinutes while later ones arrived (lost, never carried,
// the folder rolled back), at the first snapshot after it, which covers it;
// its writer writes one when it learns that a pack of it is missing here.
std::optional<quint64> IncomingPacks::snapshotAfterGap(const SyncId& device, quint64 missing,
                                                       const std::set<quint64>& present)
{
    const QByteArray gapName = "gap_" + device.hex().toLatin1();
    const auto after = present.upper_bound(missing);
    if (after == present.end())
        return std::nullopt; // nothing later: no gap, the next pack is not written yet
    if (startsSnapshot(device, *after))
        return *after;
    const QDateTime now = m_context.clock().toUTC();
    const QByteArray seen =
        QByteArray::number(missing) + ' ' + now.toString(Qt::ISODate).toLatin1();
    const QByteArray kept =
        SyncFile::setting(m_context.database, gapName.constData()).value_or(QByteArray());
    const QList<QByteArray> parts = kept.split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != missing) {
        SyncFile::storeSetting(m_context.database, gapName.constData(), seen);
        return std::nullopt;
    }
    const QDateTime since = QDateTime::fromString(QString::fromLatin1(parts[1]), Qt::ISODate);
    if (since.isValid() && since.secsTo(now) < kGapWaitMinutes * 60)
        return std::nullopt;
    for (auto later = std::next(after); later != present.end(); ++later)
        if (startsSnapshot(device, *later))
            return *later;
    return std::nullopt;
}

// The one Apply of a sync, its statements prepared once; it begins each
// transaction knowing nothing of what the file held.
PackApply& IncomingPacks::applier(SyncOutcome& outcome)
{
    if (!m_apply)
        m_apply = std::make_unique<PackApply>(m_context.database, outcome);
    m_apply->beginTransaction();
    return *m_apply;
}

bool IncomingPacks::applyPack(Batch& batch, const SyncId& device, quint64 sequence,
                              const ChangePack::Body& body, quint64 position, SyncOutcome& outcome,
                              const std::function<void()>& afterCommit)
{
    const quint64 total = body.journals.size() + body.entries.size();
    do {
        if (!batch.transaction) {
            batch.transaction.emplace(m_context.database, SQLite::TransactionBehavior::IMMEDIATE);
            batch.changes = 0;
            batch.held.start();
            // Changes noted here since the last cut get their versions first,
            // so that what arrives is merged with them.
            m_outgoing.cutAll(outcome);
            applier(outcome);
        }
        PackApply& apply = *m_apply;
        // A pack that cannot be applied is undone alone; the packs before it
        // in the batch stay applied.
        m_context.database.exec("SAVEPOINT pack");
        const SyncOutcome before = outcome;
        const auto cannotApply = [&](const QString& why) {
            apply.release(); // before the rollback
            apply.takeRefused();
            m_context.database.exec("ROLLBACK TO pack; RELEASE pack");
            outcome = before;
            outcome.problems << QStringLiteral("The pack %1 cannot be applied: %2")
                                    .arg(m_transport.packPath(device, sequence), why);
            return false;
        };
        const quint64 begun = position;
        const quint64 end =
            std::min<quint64>(total, position + quint64(m_batchSize - batch.changes));
        try {
            // Short transactions: the window's saves wait for the file meanwhile.
            for (; position < end && batch.held.elapsed() < kLongestTransactionMs; ++position) {
                if (position < body.journals.size())
                    apply.journal(body.journals[position]);
                else
                    apply.entry(body.entries[position - body.journals.size()]);
            }
            apply.writeNewEntries();
        } catch (const PackError& failure) {
            return cannotApply(failure.description());
        } catch (const JournalCrypto::CryptoError& failure) {
            return cannotApply(failure.description());
        }
        m_context.database.exec("RELEASE pack");
        if (const qint64 refused = apply.takeRefused())
            outcome.problems << QStringLiteral("The pack %1 holds versions that no computer "
                                               "could have made (%2): they were refused, and "
                                               "the rest of the pack applied.")
                                    .arg(m_transport.packPath(device, sequence))
                                    .arg(refused);
        batch.changes += int(position - begun);
        const bool finished = position == total;
        if (finished)
            apply.settleDeletedJournals();
        SQLite::Statement applied(m_context.database,
                                  "INSERT OR REPLACE INTO SyncApplied (device, next_sequence, "
                                  "position, seen) VALUES (?, ?, ?, ?)");
        bindId(applied, 1, device);
        applied.bind(2, static_cast<int64_t>(finished ? sequence + 1 : sequence));
        applied.bind(3, static_cast<int64_t>(finished ? 0 : position));
        bindText(applied, 4, m_context.clock().toUTC().toString(Qt::ISODate));
        applied.exec();
        if (!finished || batch.changes >= m_batchSize
            || batch.held.elapsed() >= kLongestTransactionMs) {
            endBatch(batch);
            afterCommit();
        }
    } while (position < total);
    return true;
}

void IncomingPacks::backupBeforeRemovals(SyncOutcome& outcome)
{
    if (m_backupMade)
        return;
    JournalStore store;
    store.open(m_context.journalPath, JournalStore::Upgrade::No);
    const QString problem = Backups::copyBeforeRemoval(store);
    if (!problem.isEmpty())
        throw SyncError(problem);
    m_backupMade = true;
    outcome.notices << QStringLiteral("Another computer removed entries or a journal; a copy of "
                                      "the journal file was made before they were removed here.");
}

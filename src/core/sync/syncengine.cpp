/*
 * Runs the sync of one journal file through a target. The static functions set a file up for a
 * vault, join it to one or move it to another by writing settings through SyncFile, each on a
 * connection of its own. An instance opens its own connection and builds, over one shared
 * SyncContext, the transport, outgoing packs, device book and incoming packs, each taking the
 * earlier ones by reference. The members are declared so that they are destroyed in reverse: the
 * parts first, then the context, the key and the database the context refers to. syncNow runs
 * their steps in a fixed order and gathers target, pack and SQLite failures into the returned
 * Outcome, keeping its problems in the file.
 */
#include "core/sync/syncengine.h"

#include "core/store/backups.h"
#include "core/store/schema.h"
#include "core/sync/devicebook.h"
#include "core/sync/incomingpacks.h"
#include "core/sync/outgoingpacks.h"
#include "core/sync/packtransport.h"
#include "core/sync/syncfile.h"
#include "core/sync/synctarget.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>

// Nothing for a path that is not a plain file, for a file below the sync schema version, or for
// any SQLite error; 3000 is the busy timeout in milliseconds.
std::optional<SyncEngine::Settings> SyncEngine::settingsOf(const QString& journalPath)
{
    // A pipe or a device in the file's place would block the open.
    if (!QFileInfo(journalPath).isFile())
        return std::nullopt;
    // Opened for writing where it may be: a rollback journal that a crash left
    // beside the file is then rolled back, as every other opening does, where a
    // read-only connection could not read the file at all.
    const int access =
        QFileInfo(journalPath).isWritable() ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY;
    try {
        SQLite::Database database(QFile::encodeName(journalPath).constData(), access, 3000);
        // A file older than the sync schema counts as not syncing, without its tables being read.
        if (database.execAndGet("PRAGMA user_version").getInt() < JournalSchema::kSyncVersion)
            return std::nullopt;
        return SyncFile::readSettings(database);
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

// openConnection upgrades an older file first. Only the vault id derived from the new key goes
// into the file; the key itself exists only in the value returned.
JournalCrypto::SecretBytes SyncEngine::setUp(const QString& journalPath, const QString& target)
{
    const std::unique_ptr<SQLite::Database> database = SyncFile::openConnection(journalPath);
    if (const std::optional<Settings> settings = SyncFile::readSettings(*database))
        throw SyncError(
            QStringLiteral("%1 syncs already, through %2.").arg(journalPath, settings->target));
    JournalCrypto::SecretBytes key = JournalCrypto::SecretBytes::random(SyncVault::KeyBytes);
    SyncFile::startSync(*database, SyncVault::idOf(key), target);
    return key;
}

// Like setUp with a key the caller already has; startSync gives the file a new random device id
// and resets its sequence.
void SyncEngine::join(const QString& journalPath, const QString& target,
                      const JournalCrypto::SecretBytes& vaultKey)
{
    const std::unique_ptr<SQLite::Database> database = SyncFile::openConnection(journalPath);
    if (const std::optional<Settings> settings = SyncFile::readSettings(*database))
        throw SyncError(
            QStringLiteral("%1 syncs already, through %2.").arg(journalPath, settings->target));
    SyncFile::startSync(*database, SyncVault::idOf(vaultKey), target);
}

// startSync here overwrites vault, device and target, sets next_sequence to 1 and sent_any to 0,
// and clears the device marks, in its own transaction before the one below.
void SyncEngine::moveToVault(const QString& journalPath, const QString& target,
                             const JournalCrypto::SecretBytes& vaultKey)
{
    const std::unique_ptr<SQLite::Database> database = SyncFile::openConnection(journalPath);
    if (!SyncFile::readSettings(*database))
        throw SyncError(QStringLiteral("%1 does not sync yet.").arg(journalPath));
    SyncFile::startSync(*database, SyncVault::idOf(vaultKey), target);
    // Everything again, as the versions it is: the other computers that move
    // send the same versions, which collapse.
    database->exec("BEGIN IMMEDIATE;"
                   "DELETE FROM SyncApplied; DELETE FROM SyncPacks;"
                   "INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, verbatim) "
                   "SELECT sync_id, 1, 1 FROM SyncJournals;"
                   "INSERT OR REPLACE INTO SyncOutbox (sync_id, kind, verbatim) "
                   "SELECT sync_id, 2, 1 FROM SyncEntries;"
                   "COMMIT;");
}

SyncEngine::SyncEngine(QString journalPath, SyncTarget& target, JournalCrypto::SecretBytes vaultKey)
    : m_vaultKey(std::move(vaultKey))
{
    // The constructor throws SyncError, before any part is built, when the file does not sync or
    // the key's id differs from the vault the file names.
    m_database = SyncFile::openConnection(journalPath);
    const std::optional<Settings> settings = SyncFile::readSettings(*m_database);
    if (!settings)
        throw SyncError(QStringLiteral("%1 does not sync yet.").arg(journalPath));
    if (!(SyncVault::idOf(m_vaultKey) == settings->vault))
        throw SyncError(QStringLiteral("The vault key is not the key of the vault %1 syncs with.")
                            .arg(journalPath));
    // The context keeps references to the database and to m_vaultKey, so both must outlive it;
    // journalPath is moved only here, after the error messages above have used it.
    m_context = std::make_unique<SyncContext>(
        SyncContext{std::move(journalPath), *m_database, target, m_vaultKey, *settings});
    m_transport = std::make_unique<PackTransport>(*m_context);
    m_outgoing = std::make_unique<OutgoingPacks>(*m_context, *m_transport);
    m_devices = std::make_unique<DeviceBook>(*m_context, *m_transport, *m_outgoing);
    m_incoming = std::make_unique<IncomingPacks>(*m_context, *m_transport, *m_outgoing, *m_devices);
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::setSnapshotBound(int packs)
{
    m_outgoing->setSnapshotBound(packs);
}

void SyncEngine::setClock(std::function<QDateTime()> clock)
{
    // The clock lives in the shared context, so every part that reads it, including the time
    // sayGapBridged stores, sees the replacement.
    m_context->clock = std::move(clock);
}

void SyncEngine::setBatchSize(int changes)
{
    m_incoming->setBatchSize(changes);
}

void SyncEngine::setAfterBatch(std::function<void()> afterBatch)
{
    m_incoming->setAfterBatch(std::move(afterBatch));
}

SyncEngine::Outcome SyncEngine::syncNow()
{
    // Steps: check the target, check the own folder, cut and upload what was noted, apply the
    // other devices' packs, seal new keys into backups, check removals, cut again, snapshot if due
    // or if an own pack is missing, upload, and drop covered packs.
    Outcome outcome;
    m_appliedContent = false;
    m_incoming->beginSync();
    try {
        checkTarget(outcome);
        // The outcome is fresh, so any problem here came from checkTarget, and nothing is sent or
        // applied.
        if (outcome.problems.isEmpty()) {
            m_devices->checkOwnFolder(outcome);
            cutPacks(outcome, false);
            uploadOrSay(outcome);
            // True when packs of changes were applied; the second cutPacks then writes a progress
            // pack.
            m_appliedContent = m_incoming->applyDevices(sources(), outcome);
            sealKeyedJournalsInCopies(outcome);
            m_devices->checkRemovedHere(outcome);
            cutPacks(outcome, true);
            const std::optional<quint64> missing = m_devices->missingOwnPack();
            // A missing own pack that another device waits for forces a snapshot even when none is
            // due.
            if (m_outgoing->snapshotDue() || missing)
                m_outgoing->writeSnapshot(outcome);
            if (missing)
                sayGapBridged(*missing, outcome);
            uploadOrSay(outcome);
            // Runs only after both uploads, so packs are removed only once this device's own are
            // on the target.
            m_devices->removeCoveredPacks();
        }
    } catch (const ProcedureFailure& failure) {
        outcome.problems << failure.description();
    } catch (const SQLite::Exception& failure) {
        outcome.problems << QStringLiteral("The journal file could not be read or written: %1")
                                .arg(QString::fromUtf8(failure.getErrorStr()));
    }
    // Reached after either catch, so every beginSync is paired with endSync on these failures.
    m_incoming->endSync();
    keepProblems(outcome);
    return outcome;
}

// Said in this sync's notice and, with its time, in the status after.
void SyncEngine::sayGapBridged(quint64 missing, Outcome& outcome)
{
    // bridged_gap holds the missing pack's number; forgetDeviceMarks clears it when the file takes
    // a new device id.
    m_context->setSetting("bridged_gap", qint64(missing));
    const QString said =
        QStringLiteral("The pack %1 of this computer is no longer on the target, and another "
                       "computer waits for it: a snapshot was written, from which that computer "
                       "goes on.")
            .arg(m_transport->packPath(m_context->settings.device, missing));
    outcome.notices << said;
    // Stored as the clock's ISO time, a colon and the notice, so the status can show when the gap
    // was bridged.
    SyncFile::storeSetting(m_context->database, "gap_bridged",
                           (m_context->clock().toString(Qt::ISODate) + u": " + said).toUtf8());
}

// Keys that arrived sealed the journal's texts in the file; the backup copies
// that hold them in the clear are sealed too.
void SyncEngine::sealKeyedJournalsInCopies(Outcome& outcome)
{
    // The set drops repeated journal ids and orders them; the outcome's list is emptied so the ids
    // are not handed back to the caller.
    std::set<qint64> journals(outcome.keyedJournals.begin(), outcome.keyedJournals.end());
    outcome.keyedJournals.clear();
    for (const qint64 journalId : journals) {
        SQLite::Statement query(m_context->database,
                                "SELECT name, key_wrap, public_key, secret_key_wrap, "
                                "recovery_wrap, key_history FROM Journals WHERE journal_id = ?");
        query.bind(1, static_cast<int64_t>(journalId));
        // A journal that is gone, or whose key_wrap is empty, has no keys to seal copies with and
        // is skipped.
        if (!query.executeStep() || query.getColumn(1).getBytes() == 0)
            continue;
        JournalRow journal;
        journal.id = journalId;
        journal.name = QString::fromUtf8(query.getColumn(0).getText());
        // The array follows the SELECT's columns 1 to 5, so keys[column - 1] fills each field;
        // reordering either breaks the match.
        QByteArray* keys[] = {&journal.keys.passwordWrap, &journal.keys.publicKey,
                              &journal.keys.secretKeyWrap, &journal.keys.recoveryWrap,
                              &journal.keys.keyHistory};
        for (int column = 1; column <= 5; ++column) {
            const SQLite::Column blob = query.getColumn(column);
            *keys[column - 1] =
                QByteArray(static_cast<const char*>(blob.getBlob()), blob.getBytes());
        }
        // Copies that could not be sealed become notices, not problems, so they do not go into the
        // stored problems.
        for (const QString& problem : Backups(m_context->journalPath).sealJournalInCopies(journal))
            outcome.notices << QStringLiteral("A backup copy still holds texts of the journal "
                                              "\"%1\" in the clear: %2")
                                   .arg(journal.name, problem);
    }
}

// The other devices whose packs apply here: a removed one up to what any
// computer reported applying of it, the one that removed it first.
std::vector<IncomingPacks::Source> SyncEngine::sources()
{
    const std::set<SyncId> removed = m_devices->removedDevices();
    std::vector<IncomingPacks::Source> sources;
    // A device not removed applies without bound; a removed one with bound 7 applies up to 7; a
    // removed one with bound 0 is left out entirely.
    for (const SyncId& device : m_transport->otherDevices()) {
        if (!removed.contains(device))
            sources.push_back({device, std::nullopt});
        else if (const quint64 bound = m_devices->removalBound(device))
            sources.push_back({device, bound});
    }
    return sources;
}

// A target that takes no pack (full, read-only, out of reach) keeps this
// computer's changes waiting in the file; the others' packs still apply.
void SyncEngine::uploadOrSay(Outcome& outcome)
{
    try {
        // uploadOrSay runs twice in a sync; the same target failure both times is listed once.
        m_outgoing->uploadPacks(outcome);
    } catch (const TargetError& failure) {
        if (!outcome.problems.contains(failure.description()))
            outcome.problems << failure.description();
    } catch (const TwinPackFound& twin) {
        // Another pack with this device's number shows a second computer using the same id, and
        // the device book gives this file a new one.
        m_devices->becomeNewComputer(twin, outcome);
    }
}

// The problems of the last sync, for the status.
void SyncEngine::keepProblems(const Outcome& outcome)
{
    try {
        // Lines joined by newline; the setting is written only when it changes. With no problems
        // and no stored setting, both sides are empty bytes and nothing is written.
        const QByteArray problems = outcome.problems.join(u'\n').toUtf8();
        if (SyncFile::setting(*m_database, "problems").value_or(QByteArray()) != problems)
            SyncFile::storeSetting(*m_database, "problems", problems);
    } catch (const SQLite::Exception&) {
    }
}

void SyncEngine::checkTarget(Outcome& outcome)
{
    // A file that has neither sent nor applied anything skips the check, so a first sync into an
    // empty target goes on.
    const bool synced = m_context->settingInt("sent_any") != 0
        || m_database->execAndGet("SELECT EXISTS (SELECT 1 FROM SyncApplied)").getInt() != 0;
    if (!synced)
        return;
    const QString vault = m_context->settings.vault.hex();
    bool ours = false;
    bool others = false;
    // Example: with only other vaults' folders listed, ours stays false and others true, giving
    // the another-vault message; an empty list gives the emptied-or-replaced message.
    for (const SyncTarget::File& folder : m_context->target.list(QStringLiteral("quillvane"))) {
        ours = ours || folder.name == vault;
        others = others || folder.name != vault;
    }
    if (ours)
        return;
    outcome.problems << (others ? QStringLiteral("The sync folder %1 holds another vault's "
                                                 "packs, not this one's: nothing was sent or "
                                                 "applied. Check that it is the right folder.")
                                : QStringLiteral("The sync folder %1 no longer holds this vault's "
                                                 "packs: it was emptied or replaced. Nothing was "
                                                 "sent or applied. Check the folder. If it was "
                                                 "emptied for good, make a new vault in it on one "
                                                 "computer (\"quillvane-db sync new-key\") and "
                                                 "join that vault from the others "
                                                 "(\"quillvane-db sync join\")."))
                            .arg(m_context->settings.target);
}

void SyncEngine::cutPacks(Outcome& outcome, bool endOfSync)
{
    // One IMMEDIATE transaction holds the cut and the progress pack; a throw before commit rolls
    // both back.
    SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
    const bool made = m_outgoing->cutAll(outcome);
    // A progress pack after applying changes (never after applying only
    // progress, or two computers would answer each other forever), after a
    // device was removed, and at the first sync, so that the device's folder
    // exists.
    if (m_appliedContent || m_context->settingInt("report_due") != 0
        || (endOfSync && !made && m_context->settingInt("next_sequence", 1) == 1)) {
        // At the end of a first sync with nothing cut and next_sequence still 1, this pack is the
        // only one written, and it creates the device's folder.
        m_outgoing->keepPack(PackKind::Progress, ChangePack::encodeProgress(m_devices->progress()));
        m_context->setSetting("report_due", 0);
        m_appliedContent = false;
    }
    transaction.commit();
}

qint64 SyncEngine::changesWaiting()
{
    return m_outgoing->changesWaiting();
}

QStringList SyncEngine::watchedFolders()
{
    return m_transport->watchedFolders();
}

SyncEngine::Status SyncEngine::status()
{
    // The waiting count comes from the outgoing packs; the device book puts it into the status.
    return m_devices->status(m_outgoing->changesWaiting());
}

void SyncEngine::removeDevice(const SyncId& device)
{
    m_devices->removeDevice(device);
}

/*
 * Keeps timestamped copies of a journal file in a private folder beside it, puts a copy back in
 * the file's place, and rewrites older copies when a journal gains keys. Each file is written
 * under a hidden temporary name, synced, and then renamed into place, after which the folder is
 * synced. makeCopy drives copyOf and copyOfFile: it clears leftovers, writes, drops a result equal
 * to the newest copy, picks a free sequence number and trims to kKept. restore and
 * sealJournalInCopy use the same temporary-then-rename step. openStore hooks copying and sealing
 * into a store's upgrade and key events.
 */
#include "core/store/backups.h"

#include "core/common/privatefiles.h"
#include "core/store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString kTemporaryEnd = QStringLiteral(".partial");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// What is written is on the disk before it is named or relied on.
void syncFolder(const QString& folder)
{
    // O_DIRECTORY makes the open fail for anything but a folder; a failed open skips the sync
    // without an error.
    const int handle = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (handle < 0)
        return;
    ::fsync(handle);
    ::close(handle);
}

// Copies a file's bytes to a new file, synced; the new file's mode is `mode`,
// given while it is still empty (it is created 0600).
void copyBytes(const QString& from, const QString& to, mode_t mode = 0600)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("Cannot read %1: %2").arg(from, source.errorString()));
    // The new handle is closed and the file removed when its mode cannot be set; otherwise target
    // takes it over, and AutoCloseHandle closes it with target.
    const int handle = PrivateFiles::createNew(to);
    if (handle < 0 || ::fchmod(handle, mode) != 0) {
        // errno is saved before close and remove can change it.
        const int error = errno;
        if (handle >= 0) {
            ::close(handle);
            QFile::remove(to);
        }
        throw BackupError(QStringLiteral("Cannot write %1: %2").arg(to, systemError(error)));
    }
    QFile target;
    if (!target.open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        throw BackupError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
    }
    while (!source.atEnd()) {
        // Both end of data and a failed read can give an empty block, so the error state tells
        // them apart.
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty() && source.error() != QFileDevice::NoError)
            throw BackupError(QStringLiteral("Cannot read %1: %2").arg(from, source.errorString()));
        if (target.write(block) != block.size())
            throw BackupError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
    }
    // flush moves Qt's buffer into the descriptor, and fsync puts it on disk before a caller
    // renames the file.
    if (!target.flush() || ::fsync(target.handle()) != 0)
        throw BackupError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
}

bool sameBytes(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    // Files of different sizes, or a file that cannot be opened, count as different without a byte
    // being read; size() of an unopened QFile comes from the file system.
    if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    while (!a.atEnd()) {
        const QByteArray block = a.read(1 << 20);
        // An empty block before the end means a failed read, which counts as different.
        if (block.isEmpty() || block != b.read(block.size()))
            return false;
    }
    return true;
}

void renameOrThrow(const QString& from, const QString& to)
{
    // On POSIX, rename replaces an existing target in one step, so the target holds either its old
    // bytes or its new ones. On failure the source is removed, so no temporary is left behind, and
    // the message names only the target's file name.
    if (std::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        const int error = errno;
        QFile::remove(from);
        throw BackupError(QStringLiteral("Cannot rename %1 to %2: %3")
                              .arg(from, QFileInfo(to).fileName(), systemError(error)));
    }
    // Syncing the folder puts the new name itself on disk.
    syncFolder(QFileInfo(to).absolutePath());
}

} // namespace

Backups::Backups(const QString& databasePath, Clock clock)
    : m_databasePath(QFileInfo(databasePath).absoluteFilePath())
    , m_clock(std::move(clock))
{
    // For Journal.mdb the base is "Journal" and the suffix ".mdb". completeBaseName keeps every
    // dot but the last, so Journal.old.mdb gives "Journal.old". A name with no dot gives an empty
    // suffix, and its copies get none either.
    const QFileInfo file(m_databasePath);
    m_folder = file.absolutePath() + u"/backups";
    m_base = file.completeBaseName();
    m_suffix = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
    // An empty clock falls back to local time, so m_clock is always callable.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

QString Backups::nameFor(const QDateTime& made, int sequence) const
{
    // Sequence 1 gives base-stamp plus the suffix, and sequence 2 gives base-stamp-2 plus the
    // suffix.
    QString name = m_base + u'-' + made.toString(kStampFormat);
    if (sequence > 1)
        name += u'-' + QString::number(sequence);
    return name + m_suffix;
}

QList<Backups::Copy> Backups::copies() const
{
    // Base and suffix are escaped so their dots match literally. Group 1 is the stamp and group 2
    // the optional sequence, so base-stamp-3 plus the suffix yields 3. Hidden temporaries, which
    // start with a dot, never match.
    const QRegularExpression pattern(u'^' + QRegularExpression::escape(m_base)
                                     + QStringLiteral(R"(-(\d{8}-\d{6})(?:-(\d+))?)")
                                     + QRegularExpression::escape(m_suffix) + u'$');
    PrivateFiles::keepToOwner(m_folder);
    QList<Copy> found;
    const QStringList names = QDir(m_folder).entryList(QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        // A name of the right shape that names no real time, such as month 13, is skipped.
        const QDateTime made = QDateTime::fromString(match.captured(1), kStampFormat);
        if (!made.isValid())
            continue;
        const int sequence = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        found.append({m_folder + u'/' + name, made, sequence});
    }
    // Newest time first, and within one second the higher sequence first, so constFirst() is the
    // copy made last.
    std::sort(found.begin(), found.end(), [](const Copy& a, const Copy& b) {
        return a.made != b.made ? a.made > b.made : a.sequence > b.sequence;
    });
    return found;
}

void Backups::createFolder() const
{
    // mkdir returns 0 only when it made the folder. EEXIST is the only failure accepted, and then
    // only when the path is a folder.
    if (::mkdir(nativePath(m_folder).constData(), 0700) == 0) {
        ::chmod(nativePath(m_folder).constData(), 0700); // whatever the umask
        return;
    }
    const int error = errno;
    if (error != EEXIST)
        throw BackupError(
            QStringLiteral("Cannot create the folder %1: %2.").arg(m_folder, systemError(error)));
    if (!QFileInfo(m_folder).isDir())
        throw BackupError(QStringLiteral("%1 is not a folder.").arg(m_folder));
    // A folder made wider by hand or by an older version.
    PrivateFiles::keepToOwner(m_folder);
}

// Left by a copy that a crash interrupted.
void Backups::removeTemporaries() const
{
    QDir folder(m_folder);
    // The pattern also matches sealJournalInCopy's temporaries, whose names are a dot, a copy's
    // name and the same ending.
    const QStringList names = folder.entryList({u'.' + m_base + u"-*" + kTemporaryEnd + u'*'},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        folder.remove(name);
}

void Backups::removeOldest() const
{
    const QList<Copy> all = copies();
    // With 12 copies, indices 10 and 11 are removed; since the list is newest first, those are the
    // two oldest.
    for (qsizetype i = kKept; i < all.size(); ++i)
        QFile::remove(all.at(i).path);
}

QString Backups::makeCopy(const std::function<void(const QString& temporary)>& write)
{
    // Leftover temporaries are cleared before writing, so one from an interrupted run cannot
    // collide with this one.
    createFolder();
    removeTemporaries();
    const QDateTime made = m_clock();
    // The temporary always takes sequence 1's name; the real sequence is chosen only after the
    // bytes are written.
    const QString temporary = m_folder + u"/." + nameFor(made, 1) + kTemporaryEnd;
    try {
        write(temporary);
    } catch (const StoreError& failure) {
        // Only a StoreError from write, BackupError included, is caught here. It removes the
        // temporary and comes back as a BackupError with the same description; other exceptions
        // pass on as they are.
        removeTemporaries();
        throw BackupError(failure.description());
    }
    const QList<Copy> existing = copies();
    // A copy equal byte for byte to the newest one is dropped, and the newest one's path is
    // returned, so copying an unchanged file adds nothing.
    if (!existing.isEmpty() && sameBytes(temporary, existing.constFirst().path)) {
        QFile::remove(temporary);
        return existing.constFirst().path;
    }
    int sequence = 1;
    // Copies made in the same second push the sequence past theirs: with 1 and 2 already taken,
    // the new copy gets 3. The loop below then skips any name still in use, even one the pattern
    // did not list.
    for (const Copy& copy : existing)
        if (copy.made.toString(kStampFormat) == made.toString(kStampFormat))
            sequence = std::max(sequence, copy.sequence + 1);
    while (QFileInfo::exists(m_folder + u'/' + nameFor(made, sequence)))
        ++sequence;
    const QString path = m_folder + u'/' + nameFor(made, sequence);
    renameOrThrow(temporary, path);
    // Trimming runs after the rename, so the new copy is among those counted.
    removeOldest();
    return path;
}

QString Backups::copyOf(JournalStore& store)
{
    // The store writes its database into the temporary path, and makeCopy does the rest.
    return makeCopy([&](const QString& temporary) { store.backupTo(temporary); });
}

QString Backups::copyOfFile()
{
    // Copies the journal's raw bytes, for a file the store cannot open as a database.
    return makeCopy([&](const QString& temporary) { copyBytes(m_databasePath, temporary); });
}

QString Backups::restore(const QString& copyPath)
{
    // A missing copy, or one that JournalSchema::check reports a problem with, is refused before
    // anything is written.
    if (!QFileInfo(copyPath).isFile())
        throw BackupError(QStringLiteral("%1 not found.").arg(copyPath));
    const QString problem = JournalSchema::check(copyPath);
    if (!problem.isEmpty())
        throw BackupError(problem);
    // The copy's bytes first: making the copy of the current file may remove
    // the oldest copy, which may be this one.
    const QFileInfo current(m_databasePath);
    // The temporary lies beside the journal file rather than in the backups folder, so the final
    // rename stays within one folder.
    const QString temporary =
        current.absolutePath() + u'/' + u'.' + current.fileName() + QStringLiteral(".restoring");
    QFile::remove(temporary);
    QString aside;
    try {
        // The journal file keeps its mode; a new one is 0600.
        struct stat status { };
        const bool exists = ::stat(nativePath(m_databasePath).constData(), &status) == 0;
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits of st_mode.
        copyBytes(copyPath, temporary, exists ? status.st_mode & 07777 : 0600);
        if (current.exists()) {
            // The current file is opened without upgrading and copied. A BackupError is rethrown
            // first, because as a StoreError it would otherwise fall to the raw-bytes copy below.
            try {
                JournalStore store;
                store.open(m_databasePath, JournalStore::Upgrade::No);
                aside = copyOf(store);
            } catch (const BackupError&) {
                throw;
            } catch (const StoreError&) {
                aside = copyOfFile(); // not a database SQLite can open
            }
        }
    } catch (const StoreError&) {
        // Every StoreError here, BackupError included, removes the temporary and leaves the
        // journal file as it was.
        QFile::remove(temporary);
        throw;
    }
    // A rollback journal left by a crash belongs to the file being replaced
    // (opening it for the copy above rolled it back already).
    QFile::remove(m_databasePath + u"-journal");
    // The rename replaces the journal file in one step; if it fails, the temporary is removed and
    // the current file stays.
    renameOrThrow(temporary, m_databasePath);
    // The path of the copy made of the replaced file, or empty when no file existed.
    return aside;
}

Backups::Counts Backups::countsOf(const QString& copyPath)
{
    try {
        // An unreadable file or a missing table throws SQLite::Exception. That case, and a query
        // that returns no row, both give the default counts of -1.
        SQLite::Database copy(nativePath(copyPath).constData(), SQLite::OPEN_READONLY);
        SQLite::Statement count(
            copy, "SELECT (SELECT count(*) FROM Journals), (SELECT count(*) FROM Entries)");
        if (count.executeStep())
            return {count.getColumn(0).getInt64(), count.getColumn(1).getInt64()};
    } catch (const SQLite::Exception&) {
    }
    return {};
}

QString Backups::copyBeforeRemoval(JournalStore& store)
{
    try {
        // A fresh Backups with the local clock is made for the store's path; copyOf's BackupError
        // is a StoreError, so the catch below turns it into the refusal message.
        Backups(store.path()).copyOf(store);
        return {};
    } catch (const StoreError& failure) {
        return u"No backup copy could be made, so nothing was deleted: " + failure.description();
    }
}

namespace {

// Whether the copy holds the journal without keys: its texts, and any
// password it had, as an older version kept them.
bool holdsWithoutKeys(SQLite::Database& copy, qint64 journalId)
{
    // Before kKeysVersion there is no key_wrap column, so NULL is selected, and it reads as 0:
    // every journal in such a copy counts as without keys. A journal with no row gives false, and
    // the copy is left alone.
    const bool keyed =
        copy.execAndGet("PRAGMA user_version").getInt() >= JournalSchema::kKeysVersion;
    SQLite::Statement query(copy,
                            keyed ? "SELECT length(key_wrap) FROM Journals WHERE journal_id = ?"
                                  : "SELECT NULL FROM Journals WHERE journal_id = ?");
    query.bind(1, static_cast<int64_t>(journalId));
    return query.executeStep() && query.getColumn(0).getInt64() == 0;
}

// What the copy's entries are bound to: the journal's sync id once the file
// syncs, as the store reads them; else its number.
JournalCrypto::JournalBinding bindingIn(SQLite::Database& copy, qint64 journalId)
{
    // With no SyncJournals table, or no row there for the journal, the binding is the journal's
    // number alone.
    if (!copy.tableExists("SyncJournals"))
        return journalId;
    SQLite::Statement query(copy, "SELECT sync_id FROM SyncJournals WHERE journal_id = ?");
    query.bind(1, static_cast<int64_t>(journalId));
    if (!query.executeStep())
        return journalId;
    const SQLite::Column id = query.getColumn(0);
    return JournalCrypto::JournalBinding(
        journalId, QByteArray(static_cast<const char*>(id.getBlob()), id.getBytes()));
}

qint64 sealEntriesIn(
    SQLite::Database& copy, qint64 journalId,
    const std::function<QByteArray(const JournalCrypto::JournalBinding&, const QString&,
                                   const QString&, QByteArrayView)>& seal)
{
    const JournalCrypto::JournalBinding binding = bindingIn(copy, journalId);
    // Only values that SQLite stores as text are rewritten; values of any other type are left as
    // they are.
    SQLite::Statement read(copy,
                           "SELECT entry_id, entry_date, entry_time, entry FROM Entries "
                           "WHERE journal_id = ? AND typeof(entry) = 'text'");
    read.bind(1, static_cast<int64_t>(journalId));
    SQLite::Statement update(copy, "UPDATE Entries SET entry = ? WHERE entry_id = ?");
    qint64 sealed = 0;
    while (read.executeStep()) {
        const SQLite::Column text = read.getColumn(3);
        const QByteArray cipher = seal(binding, QString::fromUtf8(read.getColumn(1).getText()),
                                       QString::fromUtf8(read.getColumn(2).getText()),
                                       QByteArrayView(text.getText(), text.getBytes()));
        // update is reset after each row, so one statement serves every entry.
        update.bind(1, cipher.constData(), static_cast<int>(cipher.size()));
        update.bind(2, read.getColumn(0).getInt64());
        update.exec();
        update.reset();
        // Only results in the sealed form are counted, so entries encrypted with the data key
        // leave the count unchanged.
        if (JournalCrypto::entryFormOf(cipher) == JournalCrypto::EntryForm::Sealed)
            ++sealed;
    }
    return sealed;
}

void storeKeysIn(SQLite::Database& copy, const JournalRow& journal)
{
    // The password column takes the kCheckedByKeys mark in place of what it held. key_history is
    // cleared and set again below only when there is a history, and sealed_entries is set to 0 for
    // the caller to overwrite.
    SQLite::Statement keyed(copy,
                            "UPDATE Journals SET password = ?, key_wrap = ?, public_key = ?, "
                            "secret_key_wrap = ?, recovery_wrap = ?, key_history = NULL, "
                            "sealed_entries = 0 WHERE journal_id = ?");
    const QByteArray mark = QString::fromUtf16(kCheckedByKeys).toUtf8();
    keyed.bind(1, mark.constData());
    const QByteArray* blobs[] = {&journal.keys.passwordWrap, &journal.keys.publicKey,
                                 &journal.keys.secretKeyWrap, &journal.keys.recoveryWrap};
    int index = 2;
    // Binds parameters 2 to 5 in the order of blobs, which follows the UPDATE's columns; the
    // journal id takes parameter 6.
    for (const QByteArray* blob : blobs)
        keyed.bind(index++, blob->constData(), static_cast<int>(blob->size()));
    keyed.bind(index, static_cast<int64_t>(journal.id));
    keyed.exec();
    if (!journal.keys.keyHistory.isEmpty()) {
        SQLite::Statement history(copy, "UPDATE Journals SET key_history = ? WHERE journal_id = ?");
        history.bind(1, journal.keys.keyHistory.constData(),
                     static_cast<int>(journal.keys.keyHistory.size()));
        history.bind(2, static_cast<int64_t>(journal.id));
        history.exec();
    }
}

// An empty file only its owner may read, for SQLite to write a database into.
void createPrivateFile(const QString& path)
{
    // O_EXCL fails on an existing file, so the caller removes any leftover first. fchmod then sets
    // 0600 whatever the umask removed.
    const int handle = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (handle < 0)
        throw BackupError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(errno)));
    ::fchmod(handle, 0600);
    ::close(handle);
}

void syncFile(const QString& path)
{
    const int handle = ::open(nativePath(path).constData(), O_RDONLY);
    if (handle < 0 || ::fsync(handle) != 0) {
        const int error = errno;
        if (handle >= 0)
            ::close(handle);
        throw BackupError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(error)));
    }
    ::close(handle);
}

} // namespace

void Backups::sealJournalInCopy(const QString& copyPath, const JournalRow& journal,
                                const TextSealer& seal)
{
    // The copy is changed in memory and written anew: its old pages, the
    // texts among them, never go through a rollback journal or free pages of
    // the new file.
    SQLite::Database memory(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    {
        SQLite::Database copy(nativePath(copyPath).constData(), SQLite::OPEN_READONLY);
        // A copy whose journal already has keys, or that lacks the journal, is left untouched.
        if (!holdsWithoutKeys(copy, journal.id))
            return;
        // executeStep(-1) copies every page in one step.
        SQLite::Backup(memory, copy).executeStep(-1);
    }
    const int version = memory.execAndGet("PRAGMA user_version").getInt();
    SQLite::Transaction transaction(memory);
    // Only as far as keys need: a copy holds nothing of sync.
    if (version < JournalSchema::kHistoryVersion)
        memory.exec(
            JournalSchema::upgradeStatements(version, JournalSchema::kHistoryVersion).constData());
    // The entries, the keys and the count are written in one transaction. The count replaces the 0
    // that storeKeysIn wrote.
    const qint64 sealed = sealEntriesIn(memory, journal.id, seal);
    storeKeysIn(memory, journal);
    SQLite::Statement count(memory, "UPDATE Journals SET sealed_entries = ? WHERE journal_id = ?");
    count.bind(1, static_cast<int64_t>(sealed));
    count.bind(2, static_cast<int64_t>(journal.id));
    count.exec();
    transaction.commit();

    const QFileInfo copy(copyPath);
    const QString temporary = copy.absolutePath() + u"/." + copy.fileName() + kTemporaryEnd;
    QFile::remove(temporary);
    // VACUUM INTO accepts only a missing or empty target; the empty file made here gives the
    // result its 0600 mode.
    createPrivateFile(temporary);
    try {
        // The target path is bound as a parameter rather than pasted into the SQL.
        SQLite::Statement vacuum(memory, "VACUUM INTO ?");
        const QByteArray target = nativePath(temporary);
        vacuum.bind(1, target.constData());
        vacuum.exec();
        syncFile(temporary);
    } catch (...) {
        // Any failure removes the temporary, and the old copy stays in place.
        QFile::remove(temporary);
        throw;
    }
    renameOrThrow(temporary, copyPath);
}

QStringList Backups::sealJournalInCopies(const JournalRow& journal,
                                         const JournalCrypto::KeySet& keys)
{
    // With the keys at hand, texts are encrypted with the data key under its key version.
    return sealJournalInEveryCopy(
        journal,
        [&keys](const JournalCrypto::JournalBinding& binding, const QString& isoDate,
                const QString& isoTime, QByteArrayView text) {
            return JournalCrypto::encryptEntry(keys.dataKey, keys.version, binding, isoDate,
                                               isoTime, text);
        });
}

QStringList Backups::sealJournalInCopies(const JournalRow& journal)
{
    // Only the public key is at hand, so the key version comes from the journal's key history and
    // each text is sealed to that key.
    const JournalCrypto::KeyVersion version =
        JournalCrypto::currentKeyVersion(journal.keys.keyHistory);
    return sealJournalInEveryCopy(
        journal,
        [&journal, version](const JournalCrypto::JournalBinding& binding, const QString& isoDate,
                            const QString& isoTime, QByteArrayView text) {
            return JournalCrypto::sealEntry(journal.keys.publicKey, version, binding, isoDate,
                                            isoTime, text);
        });
}

QStringList Backups::sealJournalInEveryCopy(const JournalRow& journal, const TextSealer& seal)
{
    QStringList problems;
    // A failing copy does not stop the rest. SQLite and procedure failures each become a line
    // naming the copy; any other exception passes on.
    for (const Copy& copy : copies()) {
        try {
            sealJournalInCopy(copy.path, journal, seal);
        } catch (const SQLite::Exception& failure) {
            problems.append(copy.path + u": " + QString::fromUtf8(failure.getErrorStr()));
        } catch (const ProcedureFailure& failure) {
            problems.append(copy.path + u": " + failure.description());
        }
    }
    return problems;
}

void Backups::openStore(JournalStore& store, const QString& path)
{
    // A BackupError thrown here, before an upgrade, ends that open, and the catch below opens the
    // file again without upgrading.
    store.setBeforeUpgrade([](JournalStore& old) { Backups(old.path()).copyOf(old); });
    store.setAfterKeysGiven(
        [](JournalStore& keyed, const JournalRow& journal, const JournalCrypto::KeySet& keys) {
            // Problems with copies are logged, not thrown back into the store.
            const QStringList problems = Backups(keyed.path()).sealJournalInCopies(journal, keys);
            for (const QString& problem : problems)
                qWarning("A backup copy still holds a journal's texts unencrypted: %s",
                         qPrintable(problem));
        });
    try {
        store.open(path);
    } catch (const BackupError&) {
        store.open(path, JournalStore::Upgrade::No);
    }
}

#include "core/store/backups.h"

#include "core/common/privatefiles.h"
#include "core/store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    const int handle = PrivateFiles::createNew(to);
    if (handle < 0 || ::fchmod(handle, mode) != 0) {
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
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty() && source.error() != QFileDevice::NoError)
            throw BackupError(QStringLiteral("Cannot read %1: %2").arg(from, source.errorString()));
        if (target.write(block) != block.size())
            throw BackupError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
    }
    if (!target.flush() || ::fsync(target.handle()) != 0)
        throw BackupError(QStringLiteral("Cannot write %1: %2").arg(to, target.errorString()));
}

bool sameBytes(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    while (!a.atEnd()) {
        const QByteArray block = a.read(1 << 20);
        if (block.isEmpty() || block != b.read(block.size()))
            return false;
    }
    return true;
}

void renameOrThrow(const QString& from, const QString& to)
{
    if (std::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        const int error = errno;
        QFile::remove(from);
        throw BackupError(QStringLiteral("Cannot rename %1 to %2: %3")
                              .arg(from, QFileInfo(to).fileName(), systemError(error)));
    }
    syncFolder(QFileInfo(to).absolutePath());
}

} // namespace

Backups::Backups(const QString& databasePath, Clock clock)
    : m_databasePath(QFileInfo(databasePath).absoluteFilePath())
    , m_clock(std::move(clock))
{
    const QFileInfo file(m_databasePath);
    m_folder = file.absolutePath() + u"/backups";
    m_base = file.completeBaseName();
    m_suffix = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

QString Backups::nameFor(const QDateTime& made, int sequence) const
{
    QString name = m_base + u'-' + made.toString(kStampFormat);
    if (sequence > 1)
        name += u'-' + QString::number(sequence);
    return name + m_suffix;
}

QList<Backups::Copy> Backups::copies() const
{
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
        const QDateTime made = QDateTime::fromString(match.captured(1), kStampFormat);
        if (!made.isValid())
            continue;
        const int sequence = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        found.append({m_folder + u'/' + name, made, sequence});
    }
    std::sort(found.begin(), found.end(), [](const Copy& a, const Copy& b) {
        return a.made != b.made ? a.made > b.made : a.sequence > b.sequence;
    });
    return found;
}

void Backups::createFolder() const
{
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
    const QStringList names = folder.entryList({u'.' + m_base + u"-*" + kTemporaryEnd + u'*'},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        folder.remove(name);
}

void Backups::removeOldest() const
{
    const QList<Copy> all = copies();
    for (qsizetype i = kKept; i < all.size(); ++i)
        QFile::remove(all.at(i).path);
}

QString Backups::makeCopy(const std::function<void(const QString& temporary)>& write)
{
    createFolder();
    removeTemporaries();
    const QDateTime made = m_clock();
    const QString temporary = m_folder + u"/." + nameFor(made, 1) + kTemporaryEnd;
    try {
        write(temporary);
    } catch (const StoreError& failure) {
        removeTemporaries();
        throw BackupError(failure.description());
    }
    const QList<Copy> existing = copies();
    if (!existing.isEmpty() && sameBytes(temporary, existing.constFirst().path)) {
        QFile::remove(temporary);
        return existing.constFirst().path;
    }
    int sequence = 1;
    for (const Copy& copy : existing)
        if (copy.made.toString(kStampFormat) == made.toString(kStampFormat))
            sequence = std::max(sequence, copy.sequence + 1);
    while (QFileInfo::exists(m_folder + u'/' + nameFor(made, sequence)))
        ++sequence;
    const QString path = m_folder + u'/' + nameFor(made, sequence);
    renameOrThrow(temporary, path);
    removeOldest();
    return path;
}

QString Backups::copyOf(JournalStore& store)
{
    return makeCopy([&](const QString& temporary) { store.backupTo(temporary); });
}

QString Backups::copyOfFile()
{
    return makeCopy([&](const QString& temporary) { copyBytes(m_databasePath, temporary); });
}

QString Backups::restore(const QString& copyPath)
{
    if (!QFileInfo(copyPath).isFile())
        throw BackupError(QStringLiteral("%1 not found.").arg(copyPath));
    const QString problem = JournalSchema::check(copyPath);
    if (!problem.isEmpty())
        throw BackupError(problem);
    // The copy's bytes first: making the copy of the current file may remove
    // the oldest copy, which may be this one.
    const QFileInfo current(m_databasePath);
    const QString temporary =
        current.absolutePath() + u'/' + u'.' + current.fileName() + QStringLiteral(".restoring");
    QFile::remove(temporary);
    QString aside;
    try {
        // The journal file keeps its mode; a new one is 0600.
        struct stat status { };
        const bool exists = ::stat(nativePath(m_databasePath).constData(), &status) == 0;
        copyBytes(copyPath, temporary, exists ? status.st_mode & 07777 : 0600);
        if (current.exists()) {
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
        QFile::remove(temporary);
        throw;
    }
    // A rollback journal left by a crash belongs to the file being replaced
    // (opening it for the copy above rolled it back already).
    QFile::remove(m_databasePath + u"-journal");
    renameOrThrow(temporary, m_databasePath);
    return aside;
}

Backups::Counts Backups::countsOf(const QString& copyPath)
{
    try {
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
        Backups(store.path()).copyOf(store);
        return {};
    } catch (const StoreError& failure) {
        return u"No backup copy could be made, so nothing was deleted: " + failure.description();
    }
}

void Backups::openStore(JournalStore& store, const QString& path)
{
    store.setBeforeUpgrade([](JournalStore& old) { Backups(old.path()).copyOf(old); });
    try {
        store.open(path);
    } catch (const BackupError&) {
        store.open(path, JournalStore::Upgrade::No);
    }
}

/*
 * Stores packs as files under one root folder through POSIX calls. absolute keeps every path
 * inside the root. writeNew never replaces a file: it fsyncs the bytes into a hidden temporary
 * file, links that file to the real name, and fails if the name is taken. read refuses links and
 * anything that is not a plain file, and caps the size it reads. remove treats a file already gone
 * as removed.
 */
#include "core/sync/folder/foldertarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void makeFolders(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw TargetError(QStringLiteral("Cannot create the folder %1.").arg(folder));
}

// Writes all bytes to a new file and syncs them; throws with what failed.
void writeSynced(const QString& path, const QByteArray& bytes)
{
    // O_EXCL makes open fail when the file exists, and 0600 leaves it readable only by its owner.
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0)
        throw TargetError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(errno)));
    qsizetype written = 0;
    // write may store fewer bytes than asked, so the loop goes on from where it stopped. EINTR
    // retries, and a zero return is a failure so the loop cannot spin.
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(handle, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(handle);
            throw TargetError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(error)));
        }
        written += n;
    }
    const bool synced = ::fsync(handle) == 0;
    // errno is saved before close, which may change it, so the message names the fsync failure.
    const int error = errno;
    ::close(handle);
    if (!synced)
        throw TargetError(QStringLiteral("Cannot write %1: %2").arg(path, systemError(error)));
}

} // namespace

FolderTarget::FolderTarget(QString root)
    : m_root(std::move(root))
{
}

QString FolderTarget::absolute(const QString& path) const
{
    // Paths come from this program, never from the target: still, nothing
    // may leave the root.
    if (path.contains(QStringLiteral("..")) || path.startsWith(u'/'))
        throw TargetError(QStringLiteral("%1 is not a path inside the sync folder.").arg(path));
    return path.isEmpty() ? m_root : m_root + u'/' + path;
}

std::vector<SyncTarget::File> FolderTarget::list(const QString& folder)
{
    const QDir dir(absolute(folder));
    std::vector<File> files;
    // A folder that does not exist yet lists as empty, not as an error.
    if (!dir.exists())
        return files;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (!isLeftover(entry.fileName()))
            files.push_back({entry.fileName(), entry.isDir() ? 0 : entry.size(), entry.isDir()});
    return files;
}

QByteArray FolderTarget::read(const QString& path)
{
    const QString file = absolute(path);
    // Never through a link, and never blocking on a pipe or a device.
    const int handle =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        throw TargetError(
            QStringLiteral("Cannot read %1: %2")
                .arg(file, errno == ELOOP ? QStringLiteral("it is a link") : systemError(errno)));
    const auto closeIt = qScopeGuard([handle] { ::close(handle); });
    // fstat checks the file that was opened, not the path again, so the checks apply to the bytes
    // read.
    struct stat status { };
    if (::fstat(handle, &status) != 0)
        throw TargetError(QStringLiteral("Cannot read %1: %2").arg(file, systemError(errno)));
    if (!S_ISREG(status.st_mode))
        throw TargetError(QStringLiteral("Cannot read %1: it is not a plain file.").arg(file));
    if (status.st_size > kMostBytesRead)
        throw TargetError(QStringLiteral("Cannot read %1: at %2 bytes it is larger than any "
                                         "pack.")
                              .arg(file)
                              .arg(qint64(status.st_size)));
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(handle, bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw TargetError(QStringLiteral("Cannot read %1: %2").arg(file, systemError(errno)));
        if (got == 0)
            break; // shortened meanwhile: what is there is read
        done += got;
    }
    // If the file shrank while it was read, only the bytes actually read are kept.
    bytes.truncate(done);
    return bytes;
}

void FolderTarget::writeNew(const QString& path, const QByteArray& bytes)
{
    const QString target = absolute(path);
    const QFileInfo info(target);
    makeFolders(info.absolutePath());
    const QString temporary = info.absolutePath() + u"/." + info.fileName() + u".partial";
    ::unlink(QFile::encodeName(temporary).constData()); // left by a crash
    writeSynced(temporary, bytes);
    // link fails with EEXIST when the name exists, which is what makes the write never replace a
    // file. The temporary name is unlinked whether or not the link worked.
    const int linked =
        ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData());
    const int error = errno;
    ::unlink(QFile::encodeName(temporary).constData());
    if (linked != 0)
        throw TargetError(
            error == EEXIST
                ? QStringLiteral("%1 exists already; it was left as it is.").arg(target)
                : QStringLiteral("Cannot write %1: %2").arg(target, systemError(error)));
    // Syncing the folder makes the new name durable as well as the bytes. If the folder cannot be
    // opened, this step is skipped silently.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void FolderTarget::remove(const QString& path)
{
    const QString target = absolute(path);
    // ENOENT is not an error, so removing a file twice succeeds.
    if (::unlink(QFile::encodeName(target).constData()) != 0 && errno != ENOENT)
        throw TargetError(QStringLiteral("Cannot remove %1: %2").arg(target, systemError(errno)));
}

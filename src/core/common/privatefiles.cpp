/*
 * Creates files and folders that only their owner may open, using POSIX calls so that a new file
 * never exists with wider bits. createNew is the base the file functions build on: createEmpty
 * closes its descriptor again, and replaceWith writes a temporary file through it and renames that
 * over the target. makeFolder creates each missing folder at 0700, then narrows the final one with
 * keepToOwner.
 */
#include "core/common/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

int createNew(const QString& path)
{
    // O_EXCL makes an existing path fail instead of reusing a file with other permissions,
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int handle = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0)
        return -1;
    // The umask may have taken bits off 0600, never added any.
    if (::fchmod(handle, 0600) != 0) {
        // close and unlink may overwrite errno, so the reason fchmod failed is saved and restored
        // for the caller.
        const int error = errno;
        ::close(handle);
        ::unlink(QFile::encodeName(path).constData());
        errno = error;
        return -1;
    }
    return handle;
}

QString createEmpty(const QString& path)
{
    const int handle = createNew(path);
    if (handle < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(handle);
    return {};
}

bool keepToOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    // stat follows a symbolic link, so the target's owner is checked; a path owned by another user
    // is refused.
    if (::stat(name.constData(), &status) != 0 || status.st_uid != ::geteuid())
        return false;
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions; only the group
    // and other bits are cleared, so 0755 becomes 0700 and 02770 becomes 02700.
    const mode_t mode = status.st_mode & 07777;
    return (mode & 077) == 0 || ::chmod(name.constData(), mode & ~mode_t(077)) == 0;
}

bool replaceWith(const QString& path, QByteArrayView bytes)
{
    const QString temporary = path + u".new";
    // A temporary file left by an earlier failed call would make createNew fail, because of
    // O_EXCL.
    QFile::remove(temporary);
    const int descriptor = createNew(temporary);
    // A short write counts as failure, and fsync runs before the rename so that the renamed file
    // already holds its bytes on disk.
    bool written = descriptor >= 0
        && ::write(descriptor, bytes.data(), std::size_t(bytes.size())) == ssize_t(bytes.size())
        && ::fsync(descriptor) == 0;
    if (descriptor >= 0)
        written = ::close(descriptor) == 0 && written;
    // rename replaces the target in one step; on any failure the temporary file is removed and the
    // target is left as it was.
    if (!written
        || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData())
            != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool makeFolder(const QString& path)
{
    QStringList missing;
    // Walks up from the cleaned path and prepends each missing folder, so the list is outermost
    // first; at the root, path() returns the folder itself and the walk stops. For "/a/b/c" with
    // only "/a" present, the list is "/a/b", "/a/b/c".
    for (QString folder = QDir::cleanPath(path); !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(folder);
        // chmod follows mkdir because the umask may have taken bits off 0700; EEXIST is accepted
        // for a folder that appeared meanwhile.
        if (::mkdir(name.constData(), 0700) == 0)
            ::chmod(name.constData(), 0700);
        else if (errno != EEXIST)
            return false;
    }
    // This also fails for an existing path that is a file or belongs to another user.
    return QFileInfo(path).isDir() && keepToOwner(path);
}

} // namespace PrivateFiles

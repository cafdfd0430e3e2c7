#pragma once

#include <QByteArrayView>
#include <QString>

// Files and folders that only their owner may open, whatever the umask: a
// file is 0600 from the moment it exists, before any byte is written.
namespace PrivateFiles {

// A new file of mode 0600, open for writing; fails when the path exists. The
// descriptor, or -1 with errno set.
int createNew(const QString& path);
// The same, closed again: an empty file for SQLite to fill. Empty text when
// it was created, else the system's reason.
QString createEmpty(const QString& path);
// Takes the group's and others' permissions off an existing folder or file
// of the user's own (0755 becomes 0700). False when it cannot.
bool keepToOwner(const QString& path);
// Puts a file of mode 0600 holding the bytes in place of the path, whole or
// not at all: written and synced under a temporary name beside it, then
// renamed. False when it cannot.
bool replaceWith(const QString& path, QByteArrayView bytes);
// A folder of mode 0700: made when missing (missing parents too, each 0700),
// narrowed with keepToOwner when it exists. False when it is not a folder of
// the user's own afterwards.
bool makeFolder(const QString& path);

} // namespace PrivateFiles

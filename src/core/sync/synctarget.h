#pragma once

#include "core/common/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// A target that could not be listed, read or written; the description says
// why. Sync tells it in its status and tries again later.
class TargetError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// Where packs are kept for the other computers: a folder that a sync tool
// carries, or a WebDAV server. Paths are relative, with '/' between folders.
// Nothing is ever rewritten in place: a file is written once under a new name
// and later, maybe, removed.
class SyncTarget {
public:
    struct File {
        QString name;
        qint64 size = 0;
        bool isFolder = false;
    };

    virtual ~SyncTarget() = default;
    // What a folder holds, without the leftovers of sync tools (temporary and
    // partial files, conflict copies of other files); nothing when it does not
    // exist. A sync tool's conflict copy of a pack is listed: it may be the
    // pack of a twin, another file that syncs under this device's id.
    virtual std::vector<File> list(const QString& folder) = 0;
    // Never more than kMostBytesRead: a file larger than the largest pack is
    // refused unread, and so is anything but a plain file (a link, a device).
    virtual QByteArray read(const QString& path) = 0;
    static constexpr qint64 kMostBytesRead = qint64(16) << 20;
    // Refuses (TargetError) when the path exists: a file is never replaced.
    virtual void writeNew(const QString& path, const QByteArray& bytes) = 0;
    virtual void remove(const QString& path) = 0;

    // Whether a name is a sync tool's leftover rather than a file of ours:
    // hidden and temporary files, partial downloads, conflict copies of files
    // other than packs.
    static bool isLeftover(const QString& name);
    // The sequence of a pack named "<sequence>.qvp"; nothing for another name.
    static std::optional<quint64> packSequenceOf(const QString& name);
    // The sequence of a sync tool's conflict copy of a pack; nothing for a
    // pack or another name.
    static std::optional<quint64> conflictCopySequenceOf(const QString& name);
};

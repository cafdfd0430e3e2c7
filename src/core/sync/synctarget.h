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
    // partial files, conflict copies); nothing when it does not exist.
    virtual std::vector<File> list(const QString& folder) = 0;
    virtual QByteArray read(const QString& path) = 0;
    // Refuses (TargetError) when the path exists: a file is never replaced.
    virtual void writeNew(const QString& path, const QByteArray& bytes) = 0;
    virtual void remove(const QString& path) = 0;

    // Whether a name is a sync tool's leftover rather than a file of ours:
    // hidden and temporary files, partial downloads, conflict copies.
    static bool isLeftover(const QString& name);
    // The sequence of a pack named "<sequence>.qvp"; nothing for another name.
    static std::optional<quint64> packSequenceOf(const QString& name);
};

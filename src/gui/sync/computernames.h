#pragma once

#include "core/sync/syncid.h"

#include <QString>

// The names of a vault's computers as this user calls them: this computer's
// own (its host name until renamed) and each other's ("Computer 1a2b3c4d",
// the start of its id, until renamed). They are kept for the user, in
// quillvane/computers.ini in the user's configuration folder, not in the
// journal file: the other computers do not see them.
class ComputerNames {
public:
    explicit ComputerNames(const SyncId& self);

    QString nameOf(const SyncId& device) const;
    // An empty or blank name gives the computer its first name back.
    void rename(const SyncId& device, const QString& name);

    // "Computer 1a2b3c4d".
    static QString idName(const SyncId& device);

private:
    QString defaultNameOf(const SyncId& device) const;

    SyncId m_self;
};

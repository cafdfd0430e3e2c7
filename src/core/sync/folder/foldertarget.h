#pragma once

#include "core/sync/synctarget.h"

// A target in a local folder that a sync tool (Syncthing, a Nextcloud or
// Dropbox client) carries to the other computers. A new file is written under
// a hidden temporary name, synced, and linked to its name, which fails when
// the name exists: a file is never replaced, and a tool never sees half of
// one under its real name.
class FolderTarget : public SyncTarget {
public:
    explicit FolderTarget(QString root);

    std::vector<File> list(const QString& folder) override;
    QByteArray read(const QString& path) override;
    void writeNew(const QString& path, const QByteArray& bytes) override;
    void remove(const QString& path) override;

private:
    QString absolute(const QString& path) const;
    QString m_root;
};

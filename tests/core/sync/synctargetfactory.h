#pragma once

// Where the computers of a sync test meet: a local folder, or a folder on a
// WebDAV server on 127.0.0.1 that the factory starts, as the environment
// variable QUILLVANE_SYNC_TARGET says ("folder", the default; "apache-http";
// "rclone"). A scenario that handles pack files itself does so on the disk
// behind the target, where the server keeps its files.
#include "core/sync/folder/foldertarget.h"
#include "net/webdav/webdavtarget.h"

#include "support/webdavservers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class SyncTargetFactory {
public:
    struct Place {
        QString location; // what a journal file keeps as its target
        QString disk; // the folder behind it
    };

    SyncTargetFactory()
        : m_kind(qEnvironmentVariable("QUILLVANE_SYNC_TARGET", QStringLiteral("folder")))
    {
    }

    const QString& kind() const { return m_kind; }
    bool isWebDav() const { return m_kind != u"folder"; }

    // Starts the server the kind names; false, with lastError(), when it cannot.
    bool start()
    {
        if (!isWebDav())
            return true;
        m_servers = std::make_unique<WebDavServers>(m_scratch.path());
        return m_servers->start({m_kind});
    }
    QString lastError() const { return m_servers ? m_servers->lastError() : QString(); }

    // A new, empty place; `scratch` is the folder a folder target uses.
    Place newPlace(const QString& scratch)
    {
        if (!isWebDav()) {
            QDir().mkpath(scratch);
            return {scratch, scratch};
        }
        const QString name = QStringLiteral("place%1").arg(++m_places);
        return {m_servers->url(m_kind).resolved(QUrl(name + u'/')).toString(),
                m_servers->dataFolder(m_kind) + u'/' + name};
    }

    std::unique_ptr<SyncTarget> open(const Place& place) const
    {
        if (!isWebDav())
            return std::make_unique<FolderTarget>(place.location);
        return std::make_unique<WebDavTarget>(QUrl(place.location), WebDavServers::password());
    }

private:
    QString m_kind;
    QTemporaryDir m_scratch;
    std::unique_ptr<WebDavServers> m_servers;
    int m_places = 0;
};

/*
 * Sorts a typed location into a WebDAV address, another kind of address or a folder path, and
 * opens the matching target. Whatever refusalOfLocation refuses is never opened.
 */
#include "net/targets.h"

#include "core/sync/folder/foldertarget.h"
#include "net/webdav/webdavtarget.h"

#include <QUrl>

namespace {

// "scheme://": a web address of any scheme, which is never taken for a folder.
bool looksLikeAddress(const QString& location)
{
    const qsizetype separator = location.indexOf(QStringLiteral("://"));
    return separator > 0 && !location.left(separator).contains(u'/');
}

} // namespace

bool isWebDavLocation(const QString& location)
{
    return location.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)
        || location.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive);
}

QString refusalOfLocation(const QString& location)
{
    // Anything not shaped like an address is a folder path and is never refused here.
    if (!looksLikeAddress(location))
        return {};
    return WebDavTarget::refusalOf(QUrl(location, QUrl::StrictMode));
}

std::unique_ptr<SyncTarget> openSyncTarget(const QString& location, const QString& serverPassword)
{
    const QString refusal = refusalOfLocation(location);
    if (!refusal.isEmpty())
        throw TargetError(refusal);
    if (isWebDavLocation(location))
        return std::make_unique<WebDavTarget>(QUrl(location, QUrl::StrictMode), serverPassword);
    return std::make_unique<FolderTarget>(location);
}

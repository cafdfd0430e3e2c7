#pragma once

#include "core/sync/synctarget.h"

#include <QString>

#include <memory>

// The target a journal file syncs through, from what SyncEngine::Settings
// keeps: a local folder's path, or the http(s):// address of a WebDAV folder
// (with the user name, never a password).

// Whether the location is a web address rather than a folder.
bool isWebDavLocation(const QString& location);
// Why a location cannot be a target, for the user; empty when it can: an
// address that is not http or https, holds a password, or is http to
// another computer.
QString refusalOfLocation(const QString& location);
// Opens the target; the password is the WebDAV server's. Throws TargetError
// for a location refusalOfLocation() refuses.
std::unique_ptr<SyncTarget> openSyncTarget(const QString& location,
                                           const QString& serverPassword = {});

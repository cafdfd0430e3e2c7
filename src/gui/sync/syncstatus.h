#pragma once

#include "core/sync/syncengine.h"
#include "gui/sync/computernames.h"
#include "gui/sync/syncservice.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// The sync status in words, as the tray icon and the Sync dialog show it.
namespace SyncStatus {

// "Syncing…", "Sync problem: <words>", "Synced 2 minutes ago with 2 other
// computers" (counted from `now`), or "Not synced yet".
QString summary(const SyncService::State& state,
                const QDateTime& now = QDateTime::currentDateTime());
// How long ago, in words: "just now", "1 minute ago", "3 hours ago"; older
// than a day, "on 3/5/26 at 2:05 PM".
QString agoText(const QDateTime& when, const QDateTime& now);
// "3 changes waiting to be sent"; empty when none wait or a sync runs.
QString waitingLine(const SyncService::State& state);
// The conflicts not yet seen: "1 entry was changed on two computers at once:
// both texts are kept"; empty when there are none.
QString conflictLine(const SyncService::State& state);
// The tray tip: the program's name, then the lines above that apply. Only the
// name when the file does not sync and nothing went wrong.
QString trayTip(const SyncService::State& state, bool active);

// What the dialog lists: the last successful sync, the problems, and every
// other computer by its name with when its changes last came.
QStringList details(const SyncService::State& state, const SyncEngine::Status& status,
                    const ComputerNames& names);
// The file's status as the engine reads it; nothing when the file does not
// sync or its key is not here.
std::optional<SyncEngine::Status> read(const QString& journalPath);

// Removes the computer of that id from the vault of the file (whose key is
// here, syncing through a folder): its changes are no longer applied here,
// and the others learn it at their next sync. False when the file knows no
// such computer. Throws what the engine throws.
bool removeComputer(const QString& journalPath, const SyncId& device);

// A failure of sync in words for the user.
QString problemOf(const std::exception& failure);

} // namespace SyncStatus

/*
 * Puts the sync service's state and the engine's status into the words of the tray tip and the
 * Sync dialog, and opens a short-lived engine in the window's thread to read the status or remove
 * a computer. summary, waitingLine and conflictLine each give one line or an empty string, and
 * trayTip keeps the non-empty ones under the product name. withEngine gives nothing for a WebDAV
 * target or a key that is not held, so read and removeComputer never reach a server from this
 * thread. problemOf turns a failure caught during a sync into the words kept in the state's
 * problems.
 */
#include "gui/sync/syncstatus.h"

#include "core/common/appinfo.h"
#include "core/sync/synctarget.h"
#include "net/syncsetup.h"
#include "net/targets.h"

#include <QLocale>

#include <functional>

#include <SQLiteCpp/Exception.h>

namespace SyncStatus {

namespace {

// A time of today gets "at <time>" alone, any other day "on <date> at <time>", both in the system
// locale's short format; both prefixes are three characters long, which details relies on when it
// cuts them off.
QString whenText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    const QString time = locale.toString(when.time(), QLocale::ShortFormat);
    if (when.date() == QDate::currentDate())
        return u"at " + time;
    return u"on " + locale.toString(when.date(), QLocale::ShortFormat) + u" at " + time;
}

// A removed computer gets only its name and that word; otherwise the time of its last pack, turned
// to local time, then one note each when waitingAt is not zero and when it is silent.
QString deviceLine(const SyncEngine::DeviceStatus& device, const ComputerNames& names)
{
    QString line = names.nameOf(device.device);
    if (device.removed)
        return line + u": removed from the vault";
    line += device.lastPack.isValid()
        ? u": its changes last came " + whenText(device.lastPack.toLocalTime())
        : QStringLiteral(": no changes from it yet");
    if (device.waitingAt != 0)
        line += QStringLiteral("; some of its changes have not arrived yet");
    if (device.silent)
        line += u"; silent for more than " + QString::number(SyncEngine::SilentDays) + u" days";
    return line;
}

} // namespace

// Whole minutes, rounded down: 59 seconds is "just now", 119 seconds "1 minute ago", 150 minutes
// "2 hours ago", 24 hours or more a date and time. A `when` after `now` gives a count below one
// and so "just now".
QString agoText(const QDateTime& when, const QDateTime& now)
{
    const qint64 minutes = when.secsTo(now) / 60;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return minutes == 1 ? QStringLiteral("1 minute ago")
                            : QStringLiteral("%1 minutes ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return hours == 1 ? QStringLiteral("1 hour ago")
                          : QStringLiteral("%1 hours ago").arg(hours);
    const QLocale locale = QLocale::system();
    return u"on " + locale.toString(when.date(), QLocale::ShortFormat) + u" at "
        + locale.toString(when.time(), QLocale::ShortFormat);
}

// The order decides what shows: a running sync hides a problem, and a problem of the latest sync
// hides an older success; of several problems only the first is named.
QString summary(const SyncService::State& state, const QDateTime& now)
{
    if (state.syncing)
        return QStringLiteral("Syncing…");
    if (!state.last.problems.isEmpty())
        return u"Sync problem: " + state.last.problems.constFirst();
    if (!state.lastSuccess.isValid())
        return QStringLiteral("Not synced yet");
    const QString synced = u"Synced " + agoText(state.lastSuccess, now);
    // A count of zero, the state's default before any sync without problems, leaves the line
    // without "with …".
    if (state.otherComputers <= 0)
        return synced;
    return synced
        + (state.otherComputers == 1
               ? QStringLiteral(" with 1 other computer")
               : QStringLiteral(" with %1 other computers").arg(state.otherComputers));
}

// Empty while a sync runs or when nothing waits, so that trayTip drops the line.
QString waitingLine(const SyncService::State& state)
{
    if (state.syncing || state.changesWaiting <= 0)
        return {};
    return QString::number(state.changesWaiting)
        + (state.changesWaiting == 1 ? u" change waiting to be sent"
                                     : u" changes waiting to be sent");
}

QString conflictLine(const SyncService::State& state)
{
    if (state.conflictCopies <= 0)
        return {};
    if (state.conflictCopies == 1)
        return QStringLiteral("1 entry was changed on two computers at once: both texts are kept");
    return QString::number(state.conflictCopies)
        + u" entries were changed on two computers at once: both texts of each are kept";
}

// A file that does not sync still gets the status lines when its latest sync left a problem.
QString trayTip(const SyncService::State& state, bool active)
{
    QStringList lines{QString::fromUtf16(kProductName)};
    if (!active && state.last.problems.isEmpty())
        return lines.constFirst();
    // summary counts from the current time here; the empty strings of the lines that do not apply
    // are then removed.
    lines << summary(state) << waitingLine(state) << conflictLine(state);
    lines.removeAll(QString());
    return lines.join(u'\n');
}

// The waiting count comes from the status read by the engine, not from the state's last count.
QStringList details(const SyncService::State& state, const SyncEngine::Status& status,
                    const ComputerNames& names)
{
    QStringList lines;
    // mid(3) cuts the leading "at " or "on " of whenText, so "on 3/5/26 at 2:05 PM" becomes
    // "3/5/26 at 2:05 PM".
    lines << u"Last successful sync: "
            + (state.lastSuccess.isValid() ? whenText(state.lastSuccess).mid(3)
                                           : QStringLiteral("none since the program started"));
    lines << u"Changes waiting to be sent: " + QString::number(status.changesWaiting);
    for (const QString& problem : state.last.problems)
        lines << u"Problem: " + problem;
    if (status.devices.empty())
        lines << QStringLiteral("No other computer has sent anything yet.");
    for (const SyncEngine::DeviceStatus& device : status.devices)
        lines << deviceLine(device, names);
    return lines;
}

namespace {

// An engine on the file in the window's thread; nothing when the file does
// not sync through a folder or its key is not here. A server is never asked
// from the window's thread: its details come with the syncs of the sync
// thread.
template <typename Result>
std::optional<Result> withEngine(const QString& journalPath,
                                 const std::function<Result(SyncEngine&)>& work)
{
    // Each call reads the settings and the key again and builds its own target and engine, which
    // go when the function returns.
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(journalPath);
    if (!settings || isWebDavLocation(settings->target))
        return std::nullopt;
    std::optional<JournalCrypto::SecretBytes> key = SyncVault::loadKey(settings->vault);
    if (!key)
        return std::nullopt;
    // No password is passed, since only folder targets get this far.
    const std::unique_ptr<SyncTarget> target = SyncSetup::openTarget(settings->target, {});
    SyncEngine engine(journalPath, *target, std::move(*key));
    return work(engine);
}

} // namespace

std::optional<SyncEngine::Status> read(const QString& journalPath)
{
    return withEngine<SyncEngine::Status>(journalPath,
                                          [](SyncEngine& engine) { return engine.status(); });
}

// An id the status does not list, or lists as removed already, gives false without a change; a
// file that does not sync here gives false through value_or.
bool removeComputer(const QString& journalPath, const SyncId& device)
{
    return withEngine<bool>(journalPath,
                            [&](SyncEngine& engine) {
                                for (const SyncEngine::DeviceStatus& known :
                                     engine.status().devices) {
                                    if (known.device == device && !known.removed) {
                                        engine.removeDevice(device);
                                        return true;
                                    }
                                }
                                return false;
                            })
        .value_or(false);
}

// A ProcedureFailure brings its own words, an SQLite error is wrapped with the library's message,
// and anything else falls back to what(), read as local 8-bit text.
QString problemOf(const std::exception& failure)
{
    if (const auto* procedure = dynamic_cast<const ProcedureFailure*>(&failure))
        return procedure->description();
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure))
        return QStringLiteral("The journal file could not be read or written: %1")
            .arg(QString::fromUtf8(sqlite->getErrorStr()));
    return QString::fromLocal8Bit(failure.what());
}

} // namespace SyncStatus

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

QString whenText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    const QString time = locale.toString(when.time(), QLocale::ShortFormat);
    if (when.date() == QDate::currentDate())
        return u"at " + time;
    return u"on " + locale.toString(when.date(), QLocale::ShortFormat) + u" at " + time;
}

QString deviceLine(const SyncEngine::DeviceStatus& device)
{
    QString line = computerName(device.device) + u": " + QString::number(device.appliedPacks)
        + (device.appliedPacks == 1 ? u" pack applied" : u" packs applied");
    if (device.lastPack.isValid())
        line += u", the last " + whenText(device.lastPack.toLocalTime());
    if (device.waitingAt != 0)
        line += u"; waiting for its pack " + QString::number(device.waitingAt)
            + u", which has not arrived";
    if (device.removed)
        line += u"; removed from the vault";
    else if (device.silent)
        line += u"; silent for more than " + QString::number(SyncEngine::SilentDays) + u" days";
    return line;
}

} // namespace

QString summary(const SyncService::State& state)
{
    if (state.syncing)
        return QStringLiteral("Syncing…");
    if (!state.last.problems.isEmpty())
        return u"Sync problem: " + state.last.problems.constFirst();
    if (state.lastSuccess.isValid())
        return u"Synced " + whenText(state.lastSuccess);
    return QStringLiteral("Not synced yet");
}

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

QString trayTip(const SyncService::State& state, bool active)
{
    QStringList lines{QString::fromUtf16(kProductName)};
    if (!active && state.last.problems.isEmpty())
        return lines.constFirst();
    lines << summary(state) << waitingLine(state) << conflictLine(state);
    lines.removeAll(QString());
    return lines.join(u'\n');
}

QStringList details(const SyncService::State& state, const SyncEngine::Status& status)
{
    QStringList lines;
    lines << u"Last successful sync: "
            + (state.lastSuccess.isValid() ? whenText(state.lastSuccess).mid(3)
                                           : QStringLiteral("none since the program started"));
    lines << u"Changes waiting to be sent: " + QString::number(status.changesWaiting);
    for (const QString& problem : state.last.problems)
        lines << u"Problem: " + problem;
    if (status.devices.empty())
        lines << QStringLiteral("No other computer has sent anything yet.");
    for (const SyncEngine::DeviceStatus& device : status.devices)
        lines << deviceLine(device);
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
    const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(journalPath);
    if (!settings || isWebDavLocation(settings->target))
        return std::nullopt;
    std::optional<JournalCrypto::SecretBytes> key = SyncVault::loadKey(settings->vault);
    if (!key)
        return std::nullopt;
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

QString computerName(const SyncId& device)
{
    return u"Computer " + device.hex().left(8);
}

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

/*
 * Gives each sync device a name as this user calls it. A name the user has set is read from a
 * per-user INI settings file; otherwise this computer gets its host name and any other device gets
 * a name from the start of its id. Renaming stores the trimmed name, and a blank name removes the
 * entry.
 */
#include "gui/sync/computernames.h"

#include <QSettings>
#include <QSysInfo>

namespace {

QString keyOf(const SyncId& device)
{
    return u"names/" + device.hex();
}

} // namespace

#define COMPUTER_NAMES(name)                                                                       \
    QSettings name(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillvane"),        \
                   QStringLiteral("computers"))

ComputerNames::ComputerNames(const SyncId& self)
    : m_self(self)
{
}

QString ComputerNames::nameOf(const SyncId& device) const
{
    COMPUTER_NAMES(settings);
    const QString name = settings.value(keyOf(device)).toString();
    // A missing key reads as an empty string, so it falls back like an empty value.
    return name.isEmpty() ? defaultNameOf(device) : name;
}

void ComputerNames::rename(const SyncId& device, const QString& name)
{
    COMPUTER_NAMES(settings);
    if (name.trimmed().isEmpty())
        settings.remove(keyOf(device));
    else
        settings.setValue(keyOf(device), name.trimmed());
}

QString ComputerNames::idName(const SyncId& device)
{
    return u"Computer " + device.hex().left(8);
}

QString ComputerNames::defaultNameOf(const SyncId& device) const
{
    if (device == m_self) {
        const QString host = QSysInfo::machineHostName();
        // A blank host name falls through to the id name, the same as for any other device.
        if (!host.isEmpty())
            return host;
    }
    return idName(device);
}

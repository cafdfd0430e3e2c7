#pragma once

#include <QSettings>

// The user's settings of writing, quillvane/writing.ini in the configuration
// folder: the entry dialog's size, the spelling language, the lock's idle
// time, the daily reminder and the entry templates.
inline QSettings writingSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillvane"),
                     QStringLiteral("writing"));
}
